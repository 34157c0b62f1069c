// Pointer input on the overlay under a bare X server: moves and clicks made through XTest, and
// the notifications the registered window receives for them.
#include "x11testsupport.h"

#include "overlaycore.h"
#include "x11/overlaywindow.h"
#include "x11/x11renderer.h"

#include <QStyleHints>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace x11test;

namespace {

std::vector<int> messages(const std::vector<Notification> &notifications)
{
    std::vector<int> out;
    for (const Notification &n : notifications)
        out.push_back(n.message);
    return out;
}

QPoint origin(ElementID id)
{
    return kavelo::OverlayCore::instance().find(id)->points.at(0);
}

} // namespace

class TestOverlayPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickPostsDownUpClick();
    void clickTakesNoFocus();
    void positionIsPacked_data();
    void positionIsPacked();
    void doubleClickOnSameElement();
    void noDoubleClickAcrossElements();
    void topmostElementGetsTheClick();
    void moveOverElement();
    void outsideElementsReachesWindowBeneath();
    void clickThroughReachesWindowBeneath();
    void clickThroughAboveClickableElement();
    void hiddenElementTakesNoInput();
    void autoHideHidesAndShows();
    void dragMovesElement();
    void noDragWithoutDraggable();

private:
    BackgroundWindow m_background;
};

void TestOverlayPointer::initTestCase()
{
    QVERIFY2(renderer(), "the library does not use the X11 renderer");
    m_background.start();
}

void TestOverlayPointer::init()
{
    Kavelo_Clear();
    movePointer(1200, 1000);
    // Two clicks of different tests must not make a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    settle();
    m_background.notifications.clear();
    m_background.presses = 0;
}

void TestOverlayPointer::clickPostsDownUpClick()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    m_background.notifications.clear();
    movePointer(150, 160);
    pressButton();
    releaseButton();
    QTRY_COMPARE(messages(m_background.mouse(id)).size(), size_t(4));
    const auto n = m_background.mouse(id);
    QCOMPARE(messages(n),
        (std::vector<int> { WM_OVERLAYELEMENT_MOUSEMOVE, WM_OVERLAYELEMENT_MOUSEDOWN,
            WM_OVERLAYELEMENT_MOUSEUP, WM_OVERLAYELEMENT_CLICK }));
    for (const Notification &each : n) {
        QCOMPARE(each.x(), 150);
        QCOMPARE(each.y(), 160);
    }
    QCOMPARE(m_background.presses, 0);
}

void TestOverlayPointer::clickTakesNoFocus()
{
    m_background.activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    click(150, 150);
    QTRY_VERIFY(!m_background.mouse(id).empty());
    settle();
    QCOMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    for (const auto &window : renderer()->windows())
        QVERIFY(!window->owns(focused));
}

void TestOverlayPointer::positionIsPacked_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::newRow("near origin") << QPoint(3, 5);
    QTest::newRow("far corner") << QPoint(1270, 1015);
    QTest::newRow("x beyond 255") << QPoint(700, 20);
}

void TestOverlayPointer::positionIsPacked()
{
    QFETCH(QPoint, position);
    const ElementID id = Kavelo_Rectangle(
        position.x() - 2, position.y() - 2, position.x() + 2, position.y() + 2, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    click(position.x(), position.y());
    QTRY_VERIFY(!m_background.mouse(id).empty());
    const Notification last = m_background.mouse(id).back();
    QCOMPARE(last.message, WM_OVERLAYELEMENT_CLICK);
    QCOMPARE(last.lParam, uint32_t(position.x()) | (uint32_t(position.y()) << 16));
}

void TestOverlayPointer::doubleClickOnSameElement()
{
    const ElementID id = Kavelo_Ellipse(300, 300, 400, 380, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    click(350, 340);
    click(350, 340);
    QTRY_COMPARE(m_background.mouse(id).size(), size_t(7));
    QCOMPARE(messages(m_background.mouse(id)),
        (std::vector<int> { WM_OVERLAYELEMENT_MOUSEMOVE, WM_OVERLAYELEMENT_MOUSEDOWN,
            WM_OVERLAYELEMENT_MOUSEUP, WM_OVERLAYELEMENT_CLICK, WM_OVERLAYELEMENT_MOUSEDOWN,
            WM_OVERLAYELEMENT_DBLCLK, WM_OVERLAYELEMENT_MOUSEUP }));
}

void TestOverlayPointer::noDoubleClickAcrossElements()
{
    const ElementID left = Kavelo_Rectangle(100, 300, 150, 350, 255);
    const ElementID right = Kavelo_Rectangle(152, 300, 200, 350, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, left, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, right, 1, 0, 0);
    settle();
    click(148, 320);
    click(154, 320);
    QTRY_VERIFY(!m_background.mouse(right).empty()
        && m_background.mouse(right).back().message == WM_OVERLAYELEMENT_CLICK);
    for (const Notification &n : m_background.notifications)
        QVERIFY(n.message != WM_OVERLAYELEMENT_DBLCLK);
}

void TestOverlayPointer::topmostElementGetsTheClick()
{
    const ElementID below = Kavelo_Rectangle(500, 500, 600, 600, 255);
    const ElementID above = Kavelo_Rectangle(550, 550, 650, 650, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, below, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, above, 1, 0, 0);
    settle();
    click(575, 575);
    QTRY_VERIFY(!m_background.mouse(above).empty()
        && m_background.mouse(above).back().message == WM_OVERLAYELEMENT_CLICK);
    QVERIFY(m_background.mouse(below).empty());
    click(520, 520);
    QTRY_VERIFY(!m_background.mouse(below).empty()
        && m_background.mouse(below).back().message == WM_OVERLAYELEMENT_CLICK);
}

void TestOverlayPointer::moveOverElement()
{
    const ElementID id = Kavelo_Line(100, 700, 400, 700, 255);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 5, 0, 0);
    settle();
    movePointer(200, 700);
    movePointer(250, 701);
    movePointer(250, 720); // off the line: nothing
    QTRY_COMPARE(m_background.mouse(id).size(), size_t(2));
    const auto n = m_background.mouse(id);
    QCOMPARE(n[0].message, WM_OVERLAYELEMENT_MOUSEMOVE);
    QCOMPARE(n[0].x(), 200);
    QCOMPARE(n[1].x(), 250);
    QCOMPARE(n[1].y(), 701);
}

void TestOverlayPointer::outsideElementsReachesWindowBeneath()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    settle();
    click(150, 150); // inside an unfilled rectangle: not on the element
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
}

void TestOverlayPointer::clickThroughReachesWindowBeneath()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 1, 0, 0);
    settle();
    click(150, 150);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
    // Drawn all the same.
    QVERIFY(near(grabScreen().pixel(150, 150), Qt::red));

    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 0, 0, 0);
    settle();
    click(150, 150);
    QTRY_VERIFY(!m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 1);
}

void TestOverlayPointer::clickThroughAboveClickableElement()
{
    const ElementID below = Kavelo_Rectangle(100, 100, 200, 200, 255);
    const ElementID above = Kavelo_Rectangle(150, 150, 250, 250, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, below, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, above, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, above, 1, 0, 0);
    settle();
    click(175, 175);
    QTRY_VERIFY(!m_background.mouse(below).empty());
    click(225, 225);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(above).empty());
}

void TestOverlayPointer::hiddenElementTakesNoInput()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0);
    settle();
    click(150, 150);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
}

void TestOverlayPointer::autoHideHidesAndShows()
{
    const ElementID id = Kavelo_Rectangle(300, 100, 400, 200, 16711680);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0);
    settle();
    QVERIFY(near(grabScreen().pixel(350, 150), Qt::blue));
    m_background.notifications.clear();

    movePointer(350, 150);
    QTRY_COMPARE(m_background.statuses(id), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    settle();
    QVERIFY(near(grabScreen().pixel(350, 150), BackgroundWindow::colour()));
    // Hidden: pointer actions on its place reach the window beneath and post nothing.
    movePointer(360, 160);
    pressButton();
    releaseButton();
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());

    movePointer(500, 150);
    QTRY_COMPARE(m_background.statuses(id),
        (std::vector<int> { KAVELO_STATUS_AUTOHIDE, KAVELO_STATUS_AUTOSHOW }));
    settle();
    QVERIFY(near(grabScreen().pixel(350, 150), Qt::blue));
}

void TestOverlayPointer::dragMovesElement()
{
    const ElementID id = Kavelo_Rectangle(100, 400, 160, 440, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
    settle();
    movePointer(120, 420);
    pressButton();
    movePointer(150, 430);
    movePointer(200, 450);
    releaseButton();
    settle();
    QCOMPARE(origin(id), QPoint(180, 430));
    const QImage image = grabScreen();
    QVERIFY(near(image.pixel(190, 440), Qt::red));
    QVERIFY(near(image.pixel(110, 410), BackgroundWindow::colour()));
    const auto n = messages(m_background.mouse(id));
    QCOMPARE(n.back(), WM_OVERLAYELEMENT_MOUSEUP); // a drag is no click
    QVERIFY(std::count(n.begin(), n.end(), WM_OVERLAYELEMENT_CLICK) == 0);
}

void TestOverlayPointer::noDragWithoutDraggable()
{
    const ElementID id = Kavelo_Rectangle(100, 400, 160, 440, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    movePointer(120, 420);
    pressButton();
    movePointer(150, 430);
    releaseButton();
    settle();
    QCOMPARE(origin(id), QPoint(100, 400));
}

QTEST_MAIN(TestOverlayPointer)
#include "tst_overlaypointer.moc"
