// The overlay with a compositing manager (xcompmgr) started and stopped under a bare X server:
// translucent elements blend with the window beneath, and the overlay follows the manager.
#include "onscreensupport.h"

#include "scenerenderer.h"
#include "x11display.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace onscreen;

namespace {

// The colour a translucent colour gives over the background.
QColor blend(const QColor &colour, double opacity)
{
    // Adding 0.5 before the cut to int rounds to the nearest value: a channel of 100 over 0 at
    // opacity 127/255 is 49.8, and 50.3 is cut to 50.
    const QColor b = BackgroundWindow::colour();
    return QColor(int(colour.red() * opacity + b.red() * (1 - opacity) + 0.5),
        int(colour.green() * opacity + b.green() * (1 - opacity) + 0.5),
        int(colour.blue() * opacity + b.blue() * (1 - opacity) + 0.5));
}

} // namespace

// Qt Test runs the functions in the order declared, and these depend on it: the red element of the
// first stays on the screen for the other two, and the manager started in the second is stopped in
// the third. Nothing clears the overlay in between.
class TestOverlayCompositor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opaqueWithoutCompositor();
    void translucentWithCompositor();
    void backToOpaqueWhenCompositorStops();

private:
    void startCompositor();
    void stopCompositor();

    BackgroundWindow m_background;
    QProcess m_compositor;
    ElementID m_translucent = -1;
};

void TestOverlayCompositor::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
        QSKIP("xcompmgr is not installed");
    startBackground(m_background);
}

void TestOverlayCompositor::cleanupTestCase()
{
    // After a full run the last test has stopped the manager already; this covers a run that ends
    // earlier.
    stopCompositor();
}

void TestOverlayCompositor::startCompositor()
{
    m_compositor.start("xcompmgr", {});
    // Tells only that the process runs. The library notices the manager later, so the caller still
    // has to wait for translucent().
    QVERIFY(m_compositor.waitForStarted());
}

void TestOverlayCompositor::stopCompositor()
{
    stopProcess(m_compositor);
}

void TestOverlayCompositor::opaqueWithoutCompositor()
{
    QVERIFY(!x11Backend()->translucent());
    m_translucent = Kavelo_Rectangle(200, 200, 300, 300, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, m_translucent, 1, 0, 0);
    // With a manager running, the 50 set here is expected as an opacity of 127/255, about half.
    Kavelo_Operation(KAVELO_OP_SETTRANSPARENT, m_translucent, 50, 0, 0);
    desktop().settle();
    // Without a compositing manager a translucent element stays drawn, in its colour.
    const QImage image = desktop().frame();
    QVERIFY(near(image.pixel(250, 250), Qt::red));
    QVERIFY(near(image.pixel(310, 250), BackgroundWindow::colour()));
}

void TestOverlayCompositor::translucentWithCompositor()
{
    startCompositor();
    // Blending can be checked only after the library has noticed the manager.
    QTRY_VERIFY_WITH_TIMEOUT(x11Backend()->translucent(), 5000);
    const ElementID opaque = Kavelo_Rectangle(400, 200, 500, 300, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, opaque, 1, 0, 0);
    desktop().settle();
    // The manager paints on its own time.
    QTRY_VERIFY_WITH_TIMEOUT(near(desktop().frame().pixel(450, 250), Qt::green), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        near(desktop().frame().pixel(250, 250), blend(Qt::red, 127 / 255.0), 6), 5000);
    const QImage image = desktop().frame();
    QVERIFY(near(image.pixel(310, 250), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(520, 250), BackgroundWindow::colour()));
    QCOMPARE(count(image, image.rect(), Qt::black), 0);
}

void TestOverlayCompositor::backToOpaqueWhenCompositorStops()
{
    stopCompositor();
    QTRY_VERIFY_WITH_TIMEOUT(!x11Backend()->translucent(), 5000);
    desktop().settle(100);
    const QImage image = desktop().frame();
    // The element's transparency was never set back, so full red here shows that the library
    // itself returned to opaque drawing, without the elements being made again.
    QVERIFY(near(image.pixel(250, 250), Qt::red));
    QVERIFY(near(image.pixel(450, 250), Qt::green));
    QVERIFY(near(image.pixel(310, 250), BackgroundWindow::colour()));
    QCOMPARE(count(image, image.rect(), Qt::black), 0);
}

QTEST_MAIN(TestOverlayCompositor)
#include "tst_overlaycompositor.moc"
