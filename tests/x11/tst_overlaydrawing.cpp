// Screenshots of the overlay without a compositing manager: every kind of element where it was
// asked for and in its colour, the window beneath showing around it, and the operations that
// change what is drawn.
#include "onscreensupport.h"

#include "overlaycore.h"
#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <QTest>
#include <cstdlib>

using namespace onscreen;

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The top-level windows from bottom to top.
std::vector<xcb_window_t> stacking()
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    std::vector<xcb_window_t> out;
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        // The children lie inside the reply, so they are copied out before it is freed. The server
        // lists them bottom first, which makes the last one the topmost.
        out.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return out;
}

} // namespace

// The window beneath is set up once and stays for all tests, while init() empties the overlay
// before each function and each data row, so no test sees another's elements.
class TestOverlayDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void setColor();
    void textWithLineBreaksStaysOnOneLine();
    void staysAboveWindowShownLater();
    void staysAboveOtherProgramRaised();
    void farAwayGeometry_data();
    void farAwayGeometry();
    void overlayBypassesWindowManager();

private:
    // Settles first, so that a change asked for just before is in the picture. For windows of
    // other programs this is not enough; those are polled for.
    QImage drawn()
    {
        desktop().settle();
        return desktop().frame();
    }

    BackgroundWindow m_background;
};

void TestOverlayDrawing::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    QVERIFY(!x11Backend()->translucent());
    startBackground(m_background);
}

void TestOverlayDrawing::init()
{
    Kavelo_Clear();
    desktop().settle();
}

void TestOverlayDrawing::setColor()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 160, 255);
    QVERIFY(near(drawn().pixel(100, 130), Qt::red));
    // Red is the lowest byte of a colour and green the next: 65535 is 255 + 255 * 256, full red
    // and full green, hence yellow.
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETCOLOR, id, 65535, 0, 0), KAVELO_OK);
    QVERIFY(near(drawn().pixel(100, 130), Qt::yellow));
}

// Control characters show as blanks; the drawing stays where the element's box says, so that
// removing the element leaves nothing behind.
void TestOverlayDrawing::textWithLineBreaksStaysOnOneLine()
{
    const ElementID id
        = Kavelo_Text(600, 700, "AB\nCD\r\nEF\tGH", "Liberation Sans", 30, 0, 0, 255);
    QVERIFY(id >= 0);
    QImage image = drawn();
    const int onLine = count(image, QRect(590, 690, 600, 50), Qt::red);
    QVERIFY(onLine > 100);
    // Equal counts mean that no red lies outside the strip from y 690 to 739. Glyphs moved to
    // further lines would raise the count over the whole image.
    QCOMPARE(count(image, image.rect(), Qt::red), onLine);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0), KAVELO_OK);
    QCOMPARE(count(drawn(), QRect(0, 0, 1280, 1024), Qt::red), 0);
}

void TestOverlayDrawing::staysAboveWindowShownLater()
{
    QVERIFY(Kavelo_Rectangle(400, 400, 500, 500, 255) >= 0);
    QVERIFY(near(drawn().pixel(400, 450), Qt::red));

    QWidget later;
    later.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    later.setAutoFillBackground(true);
    QPalette p = later.palette();
    p.setColor(QPalette::Window, Qt::white);
    later.setPalette(p);
    // Covers 350 to 549 both ways, so the whole rectangle from 400 to 500 lies over this window.
    later.setGeometry(350, 350, 200, 200);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    QImage image = drawn();
    QVERIFY(near(image.pixel(400, 450), Qt::red));
    // The rectangle is not filled, so the window must show through inside its outline.
    QVERIFY(near(image.pixel(450, 450), Qt::white));

    later.raise();
    image = drawn();
    QVERIFY(near(image.pixel(400, 450), Qt::red));
    QVERIFY(near(image.pixel(360, 450), Qt::white));
    const std::vector<xcb_window_t> order = stacking();
    // Compares the server's own order as well as the pixels: the topmost window of all must belong
    // to the overlay.
    QVERIFY(x11Display()->windows().back()->owns(order.back()));
}

// Another program's window, mapped and then raised over the element, stays beneath it.
void TestOverlayDrawing::staysAboveOtherProgramRaised()
{
    if (QStandardPaths::findExecutable("xlogo").isEmpty()
        || QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("xlogo and xdotool are needed");
    QVERIFY(Kavelo_Rectangle(600, 300, 700, 400, 255) >= 0);
    QVERIFY(near(drawn().pixel(600, 350), Qt::red));

    QProcess logo;
    // The logo covers x 500 to 799 and y 200 to 499, right around the rectangle. White on white
    // makes it one plain area, so a single pixel at 510, 210 tells whether it is shown.
    logo.start("xlogo",
        { "-geometry", "300x300+500+200", "-bg", "white", "-fg", "white", "-name",
            "kaveloTestLogo" });
    QVERIFY(logo.waitForStarted());
    // Another process maps its window in its own time. Until it is seen, red at 600, 350 would say
    // nothing about which of the two is on top.
    QTRY_VERIFY_WITH_TIMEOUT(near(desktop().frame().pixel(510, 210), Qt::white), 5000);
    desktop().settle();
    QVERIFY(near(desktop().frame().pixel(600, 350), Qt::red));

    QProcess raise;
    // Finds the window by the instance name given to xlogo with -name above.
    raise.start("xdotool", { "search", "--classname", "kaveloTestLogo", "windowraise" });
    QVERIFY(raise.waitForFinished(5000));
    QCOMPARE(raise.exitCode(), 0);
    desktop().settle(100);
    const QImage image = desktop().frame();
    QVERIFY(near(image.pixel(600, 350), Qt::red));
    QVERIFY(near(image.pixel(510, 210), Qt::white));
    logo.kill();
    logo.waitForFinished();
}

void TestOverlayDrawing::farAwayGeometry_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<COLORREF>("colour");
    QTest::addColumn<QList<QPoint>>("on"); // empty: nothing of the colour on the screen

    // Both ends are far off the screen, yet the line crosses its whole width at y 500, so points
    // near the left side and in the middle must both be drawn.
    QTest::newRow("line across from afar")
        << QByteArray("LINE -2000000000 500 2000000000 500 255") << COLORREF(255)
        << QList<QPoint> { { 10, 500 }, { 640, 500 } };
    // The ends are the smallest and largest 32-bit integers. Their distance, 4294967295, does not
    // fit in an int, so a plain int subtraction would overflow.
    QTest::newRow("steep line from afar")
        << QByteArray("LINE 640 -2147483648 640 2147483647 65280") << COLORREF(65280)
        << QList<QPoint> { { 640, 10 }, { 640, 1000 } };
    // One point on each leg: 50, 700 on the horizontal part that comes in from the left, and 100,
    // 900 on the part that goes down from the corner at 100, 700.
    QTest::newRow("polyline from afar")
        << QByteArray("POLYLINE 3 -2000000000 700 100 700 100 2000000000 16711680")
        << COLORREF(16711680) << QList<QPoint> { { 50, 700 }, { 100, 900 } };
    // All four edges are about two billion pixels away, and the rectangle is not filled, so
    // nothing of it may reach the screen although the screen lies inside it.
    QTest::newRow("huge rectangle outline")
        << QByteArray("RECTANGLE -2000000000 -2000000000 2000000000 2000000000 255")
        << COLORREF(255) << QList<QPoint>();
    QTest::newRow("huge ellipse") << QByteArray(
        "ELLIPSE -2147483648 -2147483648 2147483647 2147483647 255")
                                  << COLORREF(255) << QList<QPoint>();
    QTest::newRow("far text") << QByteArray(
        "TEXT 2147483647 2147483647 ''far'' ''Arial'' 40 0 0 255")
                              << COLORREF(255) << QList<QPoint>();
    QTest::newRow("far point") << QByteArray("POINT -2147483648 2147483647 2 255") << COLORREF(255)
                               << QList<QPoint>();
}

// Coordinates at the ends of the integer range draw what reaches the screen, quickly.
void TestOverlayDrawing::farAwayGeometry()
{
    QFETCH(QByteArray, line);
    QFETCH(COLORREF, colour);
    QFETCH(QList<QPoint>, on);
    const ElementID id = Kavelo_ScriptCommand(line.constData());
    QVERIFY(id >= 0);
    // Wide pens and fills take other paths through the painter.
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 9, 0, 0), KAVELO_OK);
    const QImage image = drawn();
    // Rows with points are checked at those points only; for rows without any, the count over the
    // whole screen decides.
    for (QPoint p : on)
        QVERIFY(near(image.pixel(p), colorOf(colour)));
    if (on.isEmpty())
        QCOMPARE(count(image, image.rect(), colorOf(colour)), 0);
    // No row draws in black, so a black pixel would be something that was not asked for.
    QCOMPARE(count(image, image.rect(), Qt::black), 0);
}

void TestOverlayDrawing::overlayBypassesWindowManager()
{
    QVERIFY(Kavelo_Rectangle(10, 10, 20, 20, 255) >= 0);
    desktop().settle();
    // With no windows the loops below would check nothing and pass.
    QVERIFY(!x11Display()->windows().empty());
    xcb_connection_t *c = connection();
    for (const auto &window : x11Display()->windows()) {
        for (const uint32_t id : window->windowIds()) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            QVERIFY(attributes);
            // The values are copied and the reply freed before the checks, because a failing
            // QVERIFY or QCOMPARE returns from the function at once.
            const bool overrideRedirect = attributes->override_redirect;
            const int mapState = attributes->map_state;
            std::free(attributes);
            QVERIFY(overrideRedirect); // no window manager: no task bar, no switcher, no frame
            QCOMPARE(mapState, int(XCB_MAP_STATE_VIEWABLE));
        }
    }
    // The overlay does not take the keyboard focus when it appears.
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    // Asks each overlay window whether it owns the focused id, since one of them can consist of
    // several X windows.
    for (const auto &window : x11Display()->windows())
        QVERIFY(!window->owns(focused));
}

QTEST_MAIN(TestOverlayDrawing)
#include "tst_overlaydrawing.moc"
