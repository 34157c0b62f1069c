// The overlay's windows never keep a program alive: closing its last window ends the event loop
// while elements are shown, and the program then ends cleanly.
#include "onscreensupport.h"

#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace onscreen;

class TestOverlayLifetime : public QObject
{
    Q_OBJECT

private slots:
    void closingLastWindowQuits();
};

void TestOverlayLifetime::closingLastWindowQuits()
{
    QVERIFY(x11Backend());
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Kavelo_Rectangle(100, 100, 300, 300, 255) >= 0);
    desktop().settle();
    // The test means something only if the overlay has a window, and that window is mapped, at the
    // moment the program's own window closes.
    QVERIFY(!x11Display()->windows().empty());
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(c,
        xcb_get_window_attributes(c, x11Display()->windows().front()->windowIds().front()),
        nullptr);
    QVERIFY(attributes);
    const int mapState = attributes->map_state;
    std::free(attributes);
    QCOMPARE(mapState, int(XCB_MAP_STATE_VIEWABLE));

    bool timedOut = false;
    // Both timers need the event loop, so they fire only inside exec(): the first closes the
    // window, the second turns a loop that never ends into a failure after five seconds.
    QTimer::singleShot(100, &window, &QWidget::close);
    QTimer::singleShot(5000, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    // Lets the loop end by itself when the last window closes. exec() then returns 0, while the
    // fallback timer makes it return 1.
    QApplication::setQuitOnLastWindowClosed(true);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
}

QTEST_MAIN(TestOverlayLifetime)
#include "tst_overlaylifetime.moc"
