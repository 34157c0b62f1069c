// Screenshots of the overlay without a compositing manager: every kind of element where it was
// asked for and in its colour, the window beneath showing around it, and the operations that
// change what is drawn.
#include "x11testsupport.h"

#include "overlaycore.h"
#include "x11/overlaywindow.h"
#include "x11/x11renderer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <QTest>
#include <cstdlib>

using namespace x11test;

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
        out.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return out;
}

} // namespace

class TestOverlayDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void drawsEachKind_data();
    void drawsEachKind();
    void hideShowDeleteClear();
    void fillAndLineWidth();
    void setColor();
    void bitmapKeyColourIsTransparent();
    void textWithLineBreaksStaysOnOneLine();
    void staysAboveWindowShownLater();
    void staysAboveOtherProgramRaised();
    void farAwayGeometry_data();
    void farAwayGeometry();
    void overlayBypassesWindowManager();

private:
    QImage drawn()
    {
        settle();
        return grabScreen();
    }

    BackgroundWindow m_background;
    QTemporaryDir m_dir;
    QString m_bitmap;
};

void TestOverlayDrawing::initTestCase()
{
    QVERIFY2(renderer(), "the library does not use the X11 renderer");
    QVERIFY(!renderer()->translucent());
    // A ruler-like picture: magenta left half, red right half.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    }
    m_bitmap = m_dir.filePath("ruler.bmp");
    QVERIFY(image.save(m_bitmap, "BMP"));
    m_background.start();
}

void TestOverlayDrawing::init()
{
    Kavelo_Clear();
    settle();
}

void TestOverlayDrawing::drawsEachKind_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<COLORREF>("colour");
    QTest::addColumn<QList<QPoint>>("on"); // the colour within a pixel of each
    QTest::addColumn<QList<QPoint>>("off"); // the background exactly at each
    QTest::addColumn<QRect>("textArea"); // texts: many pixels of the colour inside, none outside

    QTest::newRow("dot") << QByteArray("POINT 300 300 0 255") << COLORREF(255)
                         << QList<QPoint> { { 300, 300 }, { 301, 301 }, { 299, 299 } }
                         << QList<QPoint> { { 310, 300 }, { 300, 310 } } << QRect();
    QTest::newRow("cross") << QByteArray("POINT 340 300 1 65280") << COLORREF(65280)
                           << QList<QPoint> { { 340, 300 }, { 344, 300 }, { 340, 296 } }
                           << QList<QPoint> { { 343, 303 }, { 337, 297 }, { 350, 300 } } << QRect();
    QTest::newRow("ring") << QByteArray("POINT 380 300 2 16711680") << COLORREF(16711680)
                          << QList<QPoint> { { 385, 300 }, { 375, 300 }, { 380, 295 } }
                          << QList<QPoint> { { 380, 300 }, { 381, 301 }, { 392, 300 } } << QRect();
    QTest::newRow("line") << QByteArray("LINE 100 400 300 400 255") << COLORREF(255)
                          << QList<QPoint> { { 100, 400 }, { 200, 400 }, { 300, 400 } }
                          << QList<QPoint> { { 200, 403 }, { 200, 397 }, { 305, 400 } } << QRect();
    QTest::newRow("diagonal") << QByteArray("LINE 100 600 200 700 65535") << COLORREF(65535)
                              << QList<QPoint> { { 150, 650 }, { 120, 620 } }
                              << QList<QPoint> { { 180, 620 }, { 120, 680 } } << QRect();
    QTest::newRow("rectangle") << QByteArray("RECTANGLE 100 450 200 520 65535") << COLORREF(65535)
                               << QList<QPoint> { { 100, 480 }, { 150, 450 }, { 200, 480 },
                                      { 150, 520 } }
                               << QList<QPoint> { { 150, 480 }, { 95, 480 }, { 205, 480 } }
                               << QRect();
    QTest::newRow("rectangle corners reversed")
        << QByteArray("RECTANGLE 200 520 100 450 65535") << COLORREF(65535)
        << QList<QPoint> { { 100, 480 }, { 150, 450 }, { 200, 480 }, { 150, 520 } }
        << QList<QPoint> { { 150, 480 }, { 95, 480 }, { 205, 480 } } << QRect();
    QTest::newRow("ellipse") << QByteArray("ELLIPSE 350 520 250 450 65280") << COLORREF(65280)
                             << QList<QPoint> { { 250, 485 }, { 350, 485 }, { 300, 450 },
                                    { 300, 520 } }
                             << QList<QPoint> { { 300, 485 }, { 252, 452 }, { 348, 518 } }
                             << QRect();
    QTest::newRow("polyline") << QByteArray("POLYLINE 3 400 450 500 450 500 520 255")
                              << COLORREF(255)
                              << QList<QPoint> { { 450, 450 }, { 500, 485 }, { 400, 450 } }
                              << QList<QPoint> { { 450, 485 }, { 420, 500 } } << QRect();
    QTest::newRow("text") << QByteArray("TEXT 600 450 ''WWWW'' ''Liberation Sans'' 40 1 0 16711680")
                          << COLORREF(16711680) << QList<QPoint>() << QList<QPoint>()
                          << QRect(600, 450, 200, 50);
    QTest::newRow("text italic") << QByteArray(
        "TEXT 600 550 ''Let's DANCE'' ''Liberation Serif'' 24 0 1 255")
                                 << COLORREF(255) << QList<QPoint>() << QList<QPoint>()
                                 << QRect(598, 550, 200, 32);
}

void TestOverlayDrawing::drawsEachKind()
{
    QFETCH(QByteArray, line);
    QFETCH(COLORREF, colour);
    QFETCH(QList<QPoint>, on);
    QFETCH(QList<QPoint>, off);
    QFETCH(QRect, textArea);
    const QColor c = colorOf(colour);

    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    QImage image = drawn();
    for (QPoint p : on)
        QVERIFY2(nearby(image, p.x(), p.y(), 1, c),
            qPrintable(QString("no colour at %1,%2").arg(p.x()).arg(p.y())));
    for (QPoint p : off)
        QVERIFY2(near(image.pixel(p), BackgroundWindow::colour()),
            qPrintable(QString("no background at %1,%2").arg(p.x()).arg(p.y())));
    if (!textArea.isNull()) {
        QVERIFY(count(image, textArea, c) > 60);
        QCOMPARE(count(image, textArea.adjusted(-30, -30, 30, 30), c), count(image, textArea, c));
    }
    // Everything else is the window beneath, not black.
    QCOMPARE(count(image, image.rect(), Qt::black), 0);

    Kavelo_Clear();
    image = drawn();
    for (QPoint p : on)
        QVERIFY(near(image.pixel(p), BackgroundWindow::colour()));
    if (!textArea.isNull())
        QCOMPARE(count(image, textArea, c), 0);
}

void TestOverlayDrawing::hideShowDeleteClear()
{
    const ElementID id = Kavelo_Rectangle(500, 100, 600, 180, 255);
    QVERIFY(id >= 0);
    const ElementID other = Kavelo_Rectangle(700, 100, 800, 180, 65280);
    QVERIFY(near(drawn().pixel(500, 140), Qt::red));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0), KAVELO_OK);
    QImage image = drawn();
    QVERIFY(near(image.pixel(500, 140), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(700, 140), Qt::green));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 1, 0, 0), KAVELO_OK);
    QVERIFY(near(drawn().pixel(500, 140), Qt::red));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0), KAVELO_OK);
    image = drawn();
    QVERIFY(near(image.pixel(500, 140), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(700, 140), Qt::green));

    Kavelo_Clear();
    image = drawn();
    QVERIFY(near(image.pixel(700, 140), BackgroundWindow::colour()));
    QCOMPARE(count(image, QRect(690, 90, 120, 100), Qt::green), 0);
    QVERIFY(!kavelo::OverlayCore::instance().find(other));
}

void TestOverlayDrawing::fillAndLineWidth()
{
    const ElementID rect = Kavelo_Rectangle(100, 100, 200, 160, 255);
    const ElementID ellipse = Kavelo_Ellipse(300, 100, 400, 160, 65280);
    const ElementID line = Kavelo_Line(500, 130, 700, 130, 16711680);
    QImage image = drawn();
    QVERIFY(near(image.pixel(150, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(350, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(600, 133), BackgroundWindow::colour()));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 1, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, ellipse, 1, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 7, 0, 0), KAVELO_OK);
    image = drawn();
    QCOMPARE(count(image, QRect(101, 101, 99, 59), Qt::red), 99 * 59);
    QVERIFY(near(image.pixel(350, 130), Qt::green));
    QVERIFY(near(image.pixel(302, 102), BackgroundWindow::colour())); // outside the ellipse
    QVERIFY(near(image.pixel(600, 133), Qt::blue));
    QVERIFY(near(image.pixel(600, 127), Qt::blue));
    QVERIFY(near(image.pixel(600, 136), BackgroundWindow::colour()));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 0, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 1, 0, 0), KAVELO_OK);
    image = drawn();
    QVERIFY(near(image.pixel(150, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(600, 133), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(600, 130), Qt::blue));
}

void TestOverlayDrawing::setColor()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 160, 255);
    QVERIFY(near(drawn().pixel(100, 130), Qt::red));
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETCOLOR, id, 65535, 0, 0), KAVELO_OK);
    QVERIFY(near(drawn().pixel(100, 130), Qt::yellow));
}

void TestOverlayDrawing::bitmapKeyColourIsTransparent()
{
    const QByteArray line = "BITMAPBYFILENAME 700 600 ''" + m_bitmap.toLocal8Bit() + "'' 16711935";
    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    const QImage image = drawn();
    QCOMPARE(count(image, QRect(720, 600, 20, 20), Qt::red), 400);
    QCOMPARE(count(image, QRect(700, 600, 20, 20), BackgroundWindow::colour()), 400);
    QCOMPARE(count(image, QRect(690, 590, 60, 40), Qt::magenta), 0);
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
    later.setGeometry(350, 350, 200, 200);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    QImage image = drawn();
    QVERIFY(near(image.pixel(400, 450), Qt::red));
    QVERIFY(near(image.pixel(450, 450), Qt::white));

    later.raise();
    image = drawn();
    QVERIFY(near(image.pixel(400, 450), Qt::red));
    QVERIFY(near(image.pixel(360, 450), Qt::white));
    const std::vector<xcb_window_t> order = stacking();
    QVERIFY(renderer()->windows().back()->owns(order.back()));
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
    logo.start("xlogo",
        { "-geometry", "300x300+500+200", "-bg", "white", "-fg", "white", "-name",
            "kaveloTestLogo" });
    QVERIFY(logo.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(near(grabScreen().pixel(510, 210), Qt::white), 5000);
    settle();
    QVERIFY(near(grabScreen().pixel(600, 350), Qt::red));

    QProcess raise;
    raise.start("xdotool", { "search", "--classname", "kaveloTestLogo", "windowraise" });
    QVERIFY(raise.waitForFinished(5000));
    QCOMPARE(raise.exitCode(), 0);
    settle(100);
    const QImage image = grabScreen();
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

    QTest::newRow("line across from afar")
        << QByteArray("LINE -2000000000 500 2000000000 500 255") << COLORREF(255)
        << QList<QPoint> { { 10, 500 }, { 640, 500 } };
    QTest::newRow("steep line from afar")
        << QByteArray("LINE 640 -2147483648 640 2147483647 65280") << COLORREF(65280)
        << QList<QPoint> { { 640, 10 }, { 640, 1000 } };
    QTest::newRow("polyline from afar")
        << QByteArray("POLYLINE 3 -2000000000 700 100 700 100 2000000000 16711680")
        << COLORREF(16711680) << QList<QPoint> { { 50, 700 }, { 100, 900 } };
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
    for (QPoint p : on)
        QVERIFY(near(image.pixel(p), colorOf(colour)));
    if (on.isEmpty())
        QCOMPARE(count(image, image.rect(), colorOf(colour)), 0);
    QCOMPARE(count(image, image.rect(), Qt::black), 0);
}

void TestOverlayDrawing::overlayBypassesWindowManager()
{
    QVERIFY(Kavelo_Rectangle(10, 10, 20, 20, 255) >= 0);
    settle();
    QVERIFY(!renderer()->windows().empty());
    xcb_connection_t *c = connection();
    for (const auto &window : renderer()->windows()) {
        for (const uint32_t id : window->windowIds()) {
            xcb_get_window_attributes_reply_t *attributes
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
            QVERIFY(attributes);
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
    for (const auto &window : renderer()->windows())
        QVERIFY(!window->owns(focused));
}

QTEST_MAIN(TestOverlayDrawing)
#include "tst_overlaydrawing.moc"
