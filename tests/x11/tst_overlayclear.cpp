// Screenshots around a clear: after many changes made in separate turns of the event loop, with
// outlines dense enough that the window's shape takes tens of thousands of rectangles, the
// screen shows each element while it exists and is exactly as before once they are cleared,
// over the bare root window and over another window.
#include "onscreensupport.h"

#include <QRandomGenerator>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace onscreen;

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// A plain override-redirect window of one colour covering the screen, beneath the overlay.
class PlainWindow
{
public:
    explicit PlainWindow(uint32_t pixel)
    {
        xcb_connection_t *c = connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_id = xcb_generate_id(c);
        const uint32_t values[] = { pixel, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_id, screen->root, 0, 0,
            screen->width_in_pixels, screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, m_id);
        xcb_flush(c);
    }
    ~PlainWindow()
    {
        xcb_destroy_window(connection(), m_id);
        xcb_flush(connection());
    }

private:
    xcb_window_t m_id;
};

} // namespace

class TestOverlayClear : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clearRestoresScreen_data();
    void clearRestoresScreen();
};

void TestOverlayClear::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    Kavelo_Clear();
    desktop().settle();
}

void TestOverlayClear::clearRestoresScreen_data()
{
    QTest::addColumn<bool>("windowBeneath");
    QTest::addColumn<int>("batches"); // of ten rectangles, each batch in its own turn
    QTest::newRow("bare root, 25 batches") << false << 25;
    QTest::newRow("bare root, 26 batches") << false << 26;
    QTest::newRow("window beneath, 25 batches") << true << 25;
    QTest::newRow("window beneath, 26 batches") << true << 26;
}

void TestOverlayClear::clearRestoresScreen()
{
    QFETCH(bool, windowBeneath);
    QFETCH(int, batches);
    std::unique_ptr<PlainWindow> beneath;
    if (windowBeneath)
        beneath = std::make_unique<PlainWindow>(0x336699);
    desktop().settle(100);
    const QImage before = desktop().frame();
    const QRect screen = before.rect();

    QRandomGenerator random(7);
    std::vector<QRect> corners;
    for (int batch = 0; batch < batches; ++batch) {
        for (int i = 0; i < 10; ++i) {
            const QRect r(QPoint(random.bounded(screen.width()), random.bounded(screen.height())),
                QPoint(random.bounded(screen.width()), random.bounded(screen.height())));
            corners.push_back(r.normalized());
            QVERIFY(Kavelo_Rectangle(r.left(), r.top(), r.right(), r.bottom(), 255) >= 0);
        }
        desktop().settle(5);
    }
    desktop().settle(100);
    const QImage drawn = desktop().frame();
    // Every element's corner is in its colour: none lost its pixels on the way.
    int cornersShown = 0;
    for (const QRect &r : corners)
        cornersShown += nearby(drawn, r.left(), r.top(), 1, QColor(255, 0, 0)) ? 1 : 0;
    QCOMPARE(cornersShown, int(corners.size()));

    QCOMPARE(Kavelo_Clear(), KAVELO_OK);
    desktop().settle(100);
    QCOMPARE(differingPixels(desktop().frame(), before), 0);
}

QTEST_MAIN(TestOverlayClear)
#include "tst_overlayclear.moc"
