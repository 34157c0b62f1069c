// Pointer input on the overlay on a headless sway: moves and clicks of a virtual pointer that the
// compositor delivers to whichever surface takes them, and the notifications the registered
// window receives for them.
#include "waylandtestsupport.h"

#include "overlaycore.h"
#include "wayland/waylandrenderer.h"

#include <QStyleHints>
#include <QTest>

#include <algorithm>

using namespace wltest;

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

// Whether the last mouse notification of an element is a click.
bool clicked(const BackgroundWindow &window, ElementID id)
{
    const auto n = window.mouse(id);
    return !n.empty() && n.back().message == WM_OVERLAYELEMENT_CLICK;
}

ElementID filledRectangle(int left, int top, int right, int bottom, COLORREF colour)
{
    const ElementID id = Kavelo_Rectangle(left, top, right, bottom, colour);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    return id;
}

} // namespace

class TestWaylandPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickPostsDownUpClick();
    void positionIsPacked_data();
    void positionIsPacked();
    void doubleClickOnSameElement();
    void topmostElementGetsTheClick();
    void outsideElementsReachesWindowBeneath();
    void clickThroughReachesWindowBeneath();
    void hiddenElementTakesNoInput();
    void autoHideHidesAndShows();
    void dragMovesElement();
    void noDragWithoutDraggable();

private:
    BackgroundWindow m_background;
};

void TestWaylandPointer::initTestCase()
{
    QVERIFY2(renderer(), "the library does not use the Wayland renderer");
    startBackground(m_background);
}

void TestWaylandPointer::init()
{
    Kavelo_Clear();
    movePointer(630, 470);
    // Two clicks of different tests must not make a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    settle();
    m_background.notifications.clear();
    m_background.presses = 0;
}

void TestWaylandPointer::clickPostsDownUpClick()
{
    const ElementID id = filledRectangle(100, 100, 200, 200, 255);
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

void TestWaylandPointer::positionIsPacked_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::newRow("near origin") << QPoint(3, 5);
    QTest::newRow("far corner") << QPoint(636, 476);
    QTest::newRow("x beyond 255") << QPoint(400, 20);
}

void TestWaylandPointer::positionIsPacked()
{
    QFETCH(QPoint, position);
    const ElementID id = filledRectangle(
        position.x() - 2, position.y() - 2, position.x() + 2, position.y() + 2, 255);
    settle();
    click(position.x(), position.y());
    QTRY_VERIFY(clicked(m_background, id));
    QCOMPARE(m_background.mouse(id).back().lParam,
        uint32_t(position.x()) | (uint32_t(position.y()) << 16));
}

void TestWaylandPointer::doubleClickOnSameElement()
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

void TestWaylandPointer::topmostElementGetsTheClick()
{
    const ElementID below = filledRectangle(400, 100, 500, 200, 255);
    const ElementID above = filledRectangle(450, 150, 550, 250, 65280);
    settle();
    click(475, 175);
    QTRY_VERIFY(clicked(m_background, above));
    QVERIFY(m_background.mouse(below).empty());
    click(420, 120);
    QTRY_VERIFY(clicked(m_background, below));
}

// The input region is the elements' pixels: inside an unfilled rectangle the pointer reaches
// the window beneath.
void TestWaylandPointer::outsideElementsReachesWindowBeneath()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    settle();
    click(150, 150);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
    click(100, 150); // on its edge: the element's
    QTRY_VERIFY(!m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 1);
}

void TestWaylandPointer::clickThroughReachesWindowBeneath()
{
    const ElementID below = filledRectangle(100, 100, 200, 200, 255);
    const ElementID id = filledRectangle(150, 150, 250, 250, 65280);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 1, 0, 0);
    settle();
    click(225, 225);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
    // Drawn all the same (the compositor draws its cursor down and right of the pointer), and
    // the element beneath it takes the pointer through it.
    QCOMPARE(count(grabScreen(), QRect(151, 151, 70, 99), Qt::green), 70 * 99);
    click(175, 175);
    QTRY_VERIFY(!m_background.mouse(below).empty());
    QCOMPARE(m_background.presses, 1);

    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 0, 0, 0);
    settle();
    click(225, 225);
    QTRY_VERIFY(!m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 1);
}

void TestWaylandPointer::hiddenElementTakesNoInput()
{
    const ElementID id = filledRectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0);
    settle();
    click(150, 150);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
}

// The library sees the pointer only over its own surfaces: an auto-hidden element keeps its
// place in the input region while hidden, so that the pointer leaving it brings it back. Presses
// there post nothing and reach no window.
void TestWaylandPointer::autoHideHidesAndShows()
{
    const ElementID id = filledRectangle(300, 100, 400, 200, 16711680);
    Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0);
    settle();
    QVERIFY(near(grabScreen().pixel(350, 150), Qt::blue));
    m_background.notifications.clear();

    movePointer(350, 150);
    QTRY_COMPARE(m_background.statuses(id), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    settle();
    // The compositor draws its cursor down and right of the pointer.
    QCOMPARE(count(grabScreen(), QRect(300, 100, 101, 45), BackgroundWindow::colour()), 101 * 45);
    // Moving over its place keeps it hidden.
    movePointer(360, 160);
    movePointer(390, 190);
    pressButton();
    releaseButton();
    settle(100);
    QCOMPARE(m_background.statuses(id), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    QVERIFY(m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 0);

    movePointer(500, 150);
    QTRY_COMPARE(m_background.statuses(id),
        (std::vector<int> { KAVELO_STATUS_AUTOHIDE, KAVELO_STATUS_AUTOSHOW }));
    settle();
    QVERIFY(near(grabScreen().pixel(350, 150), Qt::blue));
    // Back where it was, clicks reach the window beneath again.
    click(450, 150);
    QTRY_COMPARE(m_background.presses, 1);
}

void TestWaylandPointer::dragMovesElement()
{
    const ElementID id = filledRectangle(100, 300, 160, 340, 255);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
    settle();
    movePointer(120, 320);
    pressButton();
    movePointer(150, 330);
    movePointer(200, 350);
    releaseButton();
    settle();
    QCOMPARE(origin(id), QPoint(180, 330));
    movePointer(630, 470); // the compositor's cursor out of the way
    const QImage image = grabScreen();
    QCOMPARE(count(image, QRect(181, 331, 59, 39), Qt::red), 59 * 39);
    QCOMPARE(count(image, QRect(100, 300, 80, 30), BackgroundWindow::colour()), 80 * 30);
    const auto n = messages(m_background.mouse(id));
    QCOMPARE(n.back(), WM_OVERLAYELEMENT_MOUSEUP); // a drag is no click
    QVERIFY(std::count(n.begin(), n.end(), WM_OVERLAYELEMENT_CLICK) == 0);
    // It takes the pointer where it is now, and no longer where it was.
    click(120, 320);
    QTRY_COMPARE(m_background.presses, 1);
    m_background.notifications.clear();
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    click(230, 360);
    QTRY_VERIFY(clicked(m_background, id));
}

void TestWaylandPointer::noDragWithoutDraggable()
{
    const ElementID id = filledRectangle(100, 300, 160, 340, 255);
    settle();
    movePointer(120, 320);
    pressButton();
    movePointer(150, 330);
    releaseButton();
    settle();
    QCOMPARE(origin(id), QPoint(100, 300));
}

QTEST_MAIN(TestWaylandPointer)
#include "tst_waylandpointer.moc"
