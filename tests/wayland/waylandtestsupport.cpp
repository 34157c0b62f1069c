#include "waylandtestsupport.h"

#include "overlaycore.h"
#include "virtualpointer.h"
#include "wayland/layersurface.h"
#include "wayland/waylandrenderer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <linux/input-event-codes.h>

namespace wltest {

namespace {

VirtualPointer &pointer()
{
    static std::unique_ptr<VirtualPointer> device = VirtualPointer::create();
    if (!device)
        qFatal("the compositor offers no virtual pointer");
    return *device;
}

void sync()
{
    if (kavelo::WaylandRenderer *overlay = renderer())
        overlay->sync();
}

void afterInput()
{
    pointer().sync();
    settle(20);
}

uint32_t codeOf(int button)
{
    switch (button) {
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        return BTN_LEFT;
    }
}

} // namespace

kavelo::WaylandRenderer *renderer()
{
    return dynamic_cast<kavelo::WaylandRenderer *>(&kavelo::OverlayCore::instance().renderer());
}

void settle(int milliseconds)
{
    QCoreApplication::processEvents();
    sync();
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
    sync();
}

QImage grabScreen()
{
    sync();
    QProcess grim;
    grim.start("grim", { "-s", "1", "-t", "ppm", "-" });
    if (!grim.waitForFinished(20000) || grim.exitCode() != 0) {
        qWarning("grim failed: %s", grim.readAllStandardError().constData());
        return QImage();
    }
    return QImage::fromData(grim.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

QRect layout()
{
    QRect area;
    if (kavelo::WaylandRenderer *overlay = renderer()) {
        for (const auto &surface : overlay->surfaces())
            area |= QRect(surface->origin(), surface->size());
    }
    return area;
}

void startBackground(BackgroundWindow &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
    Kavelo_Clear();
    settle(50);
    // Exposed is not yet shown: the compositor shows the window once it has its first buffer.
    QTRY_VERIFY(
        x11test::count(grabScreen(), QRect(0, 0, 100000, 100000), BackgroundWindow::colour())
        > 10000);
    window.notifications.clear();
    window.presses = 0;
}

void movePointer(int x, int y)
{
    const QRect area = layout();
    pointer().moveTo(x - area.left(), y - area.top(), area.size());
    afterInput();
}

void pressButton(int button)
{
    pointer().button(codeOf(button), true);
    afterInput();
}

void releaseButton(int button)
{
    pointer().button(codeOf(button), false);
    afterInput();
}

void click(int x, int y, int button)
{
    movePointer(x, y);
    pressButton(button);
    releaseButton(button);
}

} // namespace wltest
