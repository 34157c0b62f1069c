/*
 * Picks the one desktop driver of the test process from the environment, and holds the behaviour
 * the drivers share. Settling and cropping to the primary screen combine the driver's virtual
 * calls with the library's renderer. The defaults for scale, native frames and touch report that
 * the desktop lacks them, so a driver overrides just what it can do.
 */
#include "desktop.h"

#include "library.h"
#include "reconnection.h"

#include <QCoreApplication>
#include <QTest>

namespace onscreen {

Desktop &Desktop::current()
{
    // Made on the first call and kept until the process exits, so later calls return the same
    // driver.
    static std::unique_ptr<Desktop> desktop = [] {
        const QString name = qEnvironmentVariable("KAVELO_TEST_DESKTOP");
        std::unique_ptr<Desktop> made;
        if (name == "xvfb" || name == "xcompmgr" || name == "xorg" || name == "openbox")
            made = makeX11Desktop(name);
#ifdef KAVELO_HAVE_WAYLAND
        else if (name == "sway")
            made = makeSwayDesktop();
        else if (name == "kwin")
            made = makeKWinDesktop();
        else if (name == "mutter")
            made = makeMutterDesktop();
#endif
        // A Wayland name also ends here in a build without KAVELO_HAVE_WAYLAND; qFatal ends the
        // process, so null is never dereferenced below.
        if (!made)
            qFatal("no desktop for the on-screen tests: KAVELO_TEST_DESKTOP is \"%s\"",
                qPrintable(name));
        return made;
    }();
    return *desktop;
}

void Desktop::syncLibrary()
{
    if (kavelo::SceneRenderer *backend = kavelo::backendOf(kavelo::store().renderer()))
        backend->sync();
}

void Desktop::settle(int milliseconds)
{
    QCoreApplication::processEvents();
    syncLibrary();
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
    syncLibrary();
}

QImage Desktop::primaryFrame()
{
    const QImage whole = frame();
    const QRect primary = kavelo::store().renderer().primaryScreen();
    // With a layout starting at (-1280, 0), a primary screen at (0, 0) is cut from the frame's x =
    // 1280.
    return whole.copy(primary.translated(-layout().topLeft()));
}

QString Desktop::fractionalScaleMissing() const
{
    return QStringLiteral("X11 has no fractional scales: one device pixel is one unit");
}

QImage Desktop::nativeFrame(const QRect &)
{
    qWarning("the %s desktop gives no frames at device pixels", qPrintable(name()));
    return QImage();
}

QString Desktop::setScale(double)
{
    return QString("the %1 desktop's scale cannot be changed from a test").arg(name());
}

void Desktop::click(QPoint library, int button)
{
    movePointer(library);
    setButton(button, true);
    setButton(button, false);
}

QString Desktop::touchMissing() const
{
    return QStringLiteral("the desktop has no touchscreen a test can drive");
}

void Desktop::touchDown(QPoint, int)
{
    qFatal("the %s desktop: %s", qPrintable(name()), qPrintable(touchMissing()));
}

void Desktop::touchMove(QPoint, int)
{
    qFatal("the %s desktop: %s", qPrintable(name()), qPrintable(touchMissing()));
}

void Desktop::touchUp(int)
{
    qFatal("the %s desktop: %s", qPrintable(name()), qPrintable(touchMissing()));
}

void Desktop::tap(QPoint library)
{
    // Both calls default to finger 0, so the lift ends this same touch.
    touchDown(library);
    touchUp();
}

} // namespace onscreen
