// The desktop's pointer on the overlay: clicks on elements reach the library at their places,
// and wherever no element takes the pointer, also where elements were before they were hidden,
// deleted or cleared, the click reaches the window beneath, of this program or of another, on
// Wayland or on X11. Written once, run on every desktop (KAVELO_TEST_DESKTOP); what the library
// makes of the events is the mouse router's unit tests' to check.
#include "onscreensupport.h"

#include "library.h"

#include <QStyleHints>
#include <QTest>

using namespace onscreen;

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
    return kavelo::store().find(id)->points.at(0);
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

// Out of the way of every element of the tests: the primary screen's bottom-right corner.
QPoint aside()
{
    return kavelo::store().renderer().primaryScreen().bottomRight();
}

} // namespace

class TestScreenPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickPostsDownUpClick();
    void positionIsPacked_data();
    void positionIsPacked();
    void topmostElementGetsTheClick();
    void noDoubleClickAcrossElements();
    void movesOverElementAreReported();
    void outsideElementsReachesWindowBeneath();
    void emptiedPlacesReachWindowsBeneath_data();
    void emptiedPlacesReachWindowsBeneath();
    void clickThroughReachesWindowBeneath();
    void autoHideHidesAndShows();
    void dragMovesElement();
    void noDragWithoutDraggable();
    void touchActsAsLeftButton();
    void windowMappedAfterDrawing_data();
    void windowMappedAfterDrawing();

private:
    void click(QPoint p) { desktop().click(p); }
    // Two clicks of different steps must not make a double click.
    static void waitOutDoubleClick()
    {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
    void forgetClicks()
    {
        waitOutDoubleClick();
        desktop().settle();
        m_background.notifications.clear();
        m_background.presses = 0;
    }

    BackgroundWindow m_background;
};

void TestScreenPointer::initTestCase()
{
    startBackground(m_background);
}

void TestScreenPointer::init()
{
    Kavelo_Clear();
    desktop().movePointer(aside());
    forgetClicks();
}

void TestScreenPointer::clickPostsDownUpClick()
{
    const ElementID id = filledRectangle(100, 100, 200, 200, 255);
    desktop().settle();
    m_background.notifications.clear();
    desktop().movePointer({ 150, 160 });
    desktop().setButton(1, true);
    desktop().setButton(1, false);
    QTRY_COMPARE(messages(m_background.mouse(id)).size(), size_t(4));
    const auto n = m_background.mouse(id);
    QCOMPARE(messages(n),
        (std::vector<int> { WM_OVERLAYELEMENT_MOUSEMOVE, WM_OVERLAYELEMENT_MOUSEDOWN,
            WM_OVERLAYELEMENT_MOUSEUP, WM_OVERLAYELEMENT_CLICK }));
    for (const Notification &each : n)
        QCOMPARE(QPoint(each.x(), each.y()), QPoint(150, 160));
    QCOMPARE(m_background.presses, 0);
}

void TestScreenPointer::positionIsPacked_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::newRow("near origin") << QPoint(3, 5);
    QTest::newRow("far corner") << QPoint(636, 476);
    QTest::newRow("x beyond 255") << QPoint(400, 20);
}

void TestScreenPointer::positionIsPacked()
{
    QFETCH(QPoint, position);
    const ElementID id = filledRectangle(
        position.x() - 2, position.y() - 2, position.x() + 2, position.y() + 2, 255);
    desktop().settle();
    click(position);
    QTRY_VERIFY(clicked(m_background, id));
    QCOMPARE(m_background.mouse(id).back().lParam,
        uint32_t(position.x()) | (uint32_t(position.y()) << 16));
}

void TestScreenPointer::topmostElementGetsTheClick()
{
    const ElementID below = filledRectangle(400, 100, 500, 200, 255);
    const ElementID above = filledRectangle(450, 150, 550, 250, 65280);
    desktop().settle();
    click({ 475, 175 });
    QTRY_VERIFY(clicked(m_background, above));
    QVERIFY(m_background.mouse(below).empty());
    forgetClicks();
    click({ 420, 120 });
    QTRY_VERIFY(clicked(m_background, below));
}

// Two clicks in quick succession on two neighbouring elements are two clicks, no double click.
void TestScreenPointer::noDoubleClickAcrossElements()
{
    const ElementID left = filledRectangle(100, 300, 150, 350, 255);
    const ElementID right = filledRectangle(152, 300, 200, 350, 65280);
    desktop().settle();
    click({ 148, 320 });
    click({ 154, 320 });
    QTRY_VERIFY(clicked(m_background, right));
    QVERIFY(clicked(m_background, left));
    for (const Notification &n : m_background.notifications)
        QVERIFY(n.message != WM_OVERLAYELEMENT_DBLCLK);
}

// Each move over an element is reported at its place; a move off it is not.
void TestScreenPointer::movesOverElementAreReported()
{
    const ElementID id = Kavelo_Line(100, 400, 400, 400, 255);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 5, 0, 0);
    desktop().settle();
    m_background.notifications.clear();
    desktop().movePointer({ 200, 400 });
    desktop().movePointer({ 250, 401 });
    desktop().movePointer({ 250, 420 }); // off the line: nothing
    QTRY_COMPARE(m_background.mouse(id).size(), size_t(2));
    const auto n = m_background.mouse(id);
    QCOMPARE(messages(n),
        (std::vector<int> { WM_OVERLAYELEMENT_MOUSEMOVE, WM_OVERLAYELEMENT_MOUSEMOVE }));
    QCOMPARE(QPoint(n[0].x(), n[0].y()), QPoint(200, 400));
    QCOMPARE(QPoint(n[1].x(), n[1].y()), QPoint(250, 401));
    desktop().settle(100);
    QCOMPARE(m_background.mouse(id).size(), size_t(2));
}

// The pointer is taken where elements have pixels: inside an unfilled rectangle it reaches the
// window beneath.
void TestScreenPointer::outsideElementsReachesWindowBeneath()
{
    if (!passesThroughEmptyPlaces())
        QSKIP("the overlay's windows take every click on this desktop");
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    desktop().settle();
    click({ 150, 150 });
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
    forgetClicks();
    click({ 100, 150 }); // on its edge: the element's
    QTRY_VERIFY(!m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 0);
}

// Places that held elements, and the gap between two elements of one tile, take no pointer once
// the elements are hidden, deleted or cleared: a click there reaches the window beneath, whether
// that is this program's window or another program's, on each platform the desktop offers.
void TestScreenPointer::emptiedPlacesReachWindowsBeneath_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("platform"); // -1: this program's window
    for (const char *how : { "hide", "delete", "clear" }) {
        QTest::addRow("%s, this program's window", how) << QString(how) << -1;
        for (OtherWindow::Platform platform : OtherWindow::platforms())
            QTest::addRow("%s, a %s window", how, qPrintable(OtherWindow::nameOf(platform)))
                << QString(how) << int(platform);
    }
}

void TestScreenPointer::emptiedPlacesReachWindowsBeneath()
{
    QFETCH(QString, how);
    QFETCH(int, platform);
    if (!passesThroughEmptyPlaces())
        QSKIP("the overlay's windows take every click on this desktop");
    OtherWindow other;
    if (platform >= 0)
        QVERIFY(other.start(OtherWindow::Platform(platform), QColor(0x99, 0x33, 0x66)));
    auto reachedBeneath
        = [&] { return platform < 0 ? m_background.presses : int(other.presses().size()); };

    // Two elements in one tile with a gap between them, and one alone in another tile.
    const ElementID left = filledRectangle(100, 100, 200, 200, 255);
    const ElementID right = filledRectangle(260, 100, 360, 200, 65280);
    const ElementID far = filledRectangle(540, 380, 620, 440, 16711680);
    desktop().settle();
    forgetClicks();
    click({ 230, 150 }); // the gap
    QTRY_COMPARE(reachedBeneath(), 1);
    QCOMPARE(m_background.notifications.size(), size_t(0));
    click({ 150, 150 });
    QTRY_VERIFY(clicked(m_background, left));
    // The pointer comes back to the emptied places from elsewhere (see README on mutter).
    desktop().movePointer(aside());
    forgetClicks();

    QVERIFY(takeOff(how, { left, far }));
    // A compositing manager may hold the old input shapes until they are stated again, 100 ms
    // after a change and more on a busy machine (see README on mutter).
    desktop().settle(600);
    const int before = reachedBeneath();
    int expected = before;
    for (QPoint p : { QPoint(150, 150), QPoint(580, 410), QPoint(230, 150) }) {
        click(p);
        ++expected;
        QTRY_COMPARE(reachedBeneath(), expected);
        waitOutDoubleClick();
    }
    QCOMPARE(messages(m_background.mouse(left)), std::vector<int>());
    QCOMPARE(messages(m_background.mouse(far)), std::vector<int>());
    if (how != "clear") {
        click({ 310, 150 }); // the element that stays still takes the pointer
        QTRY_VERIFY(clicked(m_background, right));
        QCOMPARE(reachedBeneath(), expected);
    }
}

void TestScreenPointer::clickThroughReachesWindowBeneath()
{
    if (!passesThroughEmptyPlaces())
        QSKIP("the overlay's windows take every click on this desktop");
    const ElementID below = filledRectangle(100, 100, 200, 200, 255);
    const ElementID id = filledRectangle(150, 150, 250, 250, 65280);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 1, 0, 0);
    desktop().settle();
    click({ 225, 225 });
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(id).empty());
    // Drawn all the same (a compositor draws its cursor down and right of the pointer), and the
    // element beneath it takes the pointer through it.
    desktop().movePointer(aside());
    if (desktop().framesShown())
        QCOMPARE(count(desktop().primaryFrame(), QRect(151, 151, 99, 99), Qt::green), 99 * 99);
    forgetClicks();
    click({ 175, 175 });
    QTRY_VERIFY(!m_background.mouse(below).empty());
    QCOMPARE(m_background.presses, 0);

    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 0, 0, 0);
    desktop().settle(100);
    forgetClicks();
    click({ 225, 225 });
    QTRY_VERIFY(!m_background.mouse(id).empty());
    QCOMPARE(m_background.presses, 0);
}

// On X11 the library follows the pointer over the whole desktop: an auto-hidden element gives
// its place up while hidden. On Wayland, and on Xwayland, it sees the pointer only over its own
// surfaces or windows, so the element keeps its place in the input region while hidden, and
// presses there reach nothing; the pointer leaving it for a window of any kind brings it back.
void TestScreenPointer::autoHideHidesAndShows()
{
    const ElementID id = filledRectangle(300, 100, 400, 200, 16711680);
    Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0);
    desktop().settle();
    const bool frames = desktop().framesShown();
    QVERIFY(!frames || near(desktop().primaryFrame().pixel(350, 150), Qt::blue));
    m_background.notifications.clear();

    desktop().movePointer({ 350, 150 });
    QTRY_COMPARE(m_background.statuses(id), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    desktop().settle(100);
    // A compositor draws its cursor down and right of the pointer.
    if (frames)
        QCOMPARE(
            count(desktop().primaryFrame(), QRect(300, 100, 101, 45), BackgroundWindow::colour()),
            101 * 45);
    desktop().movePointer({ 360, 160 });
    desktop().movePointer({ 390, 190 });
    desktop().setButton(1, true);
    desktop().setButton(1, false);
    desktop().settle(100);
    QCOMPARE(m_background.statuses(id), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    QVERIFY(m_background.mouse(id).empty());
    QTRY_COMPARE(m_background.presses, autoHiddenKeepsItsPlace() ? 0 : 1);

    desktop().movePointer({ 500, 150 });
    QTRY_COMPARE(m_background.statuses(id),
        (std::vector<int> { KAVELO_STATUS_AUTOHIDE, KAVELO_STATUS_AUTOSHOW }));
    desktop().movePointer(aside());
    QVERIFY(!frames || near(desktop().primaryFrame().pixel(350, 150), Qt::blue));
}

void TestScreenPointer::dragMovesElement()
{
    const ElementID id = filledRectangle(100, 300, 160, 340, 255);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
    desktop().settle();
    desktop().movePointer({ 120, 320 });
    desktop().setButton(1, true);
    desktop().movePointer({ 150, 330 });
    desktop().movePointer({ 200, 350 });
    desktop().setButton(1, false);
    desktop().settle();
    QCOMPARE(origin(id), QPoint(180, 330));
    desktop().movePointer(aside());
    if (desktop().framesShown()) {
        const QImage image = desktop().primaryFrame();
        QCOMPARE(count(image, QRect(181, 331, 59, 39), Qt::red), 59 * 39);
        QCOMPARE(count(image, QRect(100, 300, 80, 30), BackgroundWindow::colour()), 80 * 30);
    }
    const auto n = messages(m_background.mouse(id));
    QCOMPARE(n.back(), WM_OVERLAYELEMENT_MOUSEUP); // a drag is no click
    QVERIFY(std::count(n.begin(), n.end(), WM_OVERLAYELEMENT_CLICK) == 0);
    // It takes the pointer where it is now, and no longer where it was.
    if (!passesThroughEmptyPlaces())
        QSKIP("the overlay's windows take every click on this desktop");
    forgetClicks();
    click({ 120, 320 });
    QTRY_COMPARE(m_background.presses, 1);
    forgetClicks();
    click({ 230, 360 });
    QTRY_VERIFY(clicked(m_background, id));
}

void TestScreenPointer::noDragWithoutDraggable()
{
    const ElementID id = filledRectangle(100, 300, 160, 340, 255);
    desktop().settle();
    desktop().movePointer({ 120, 320 });
    desktop().setButton(1, true);
    desktop().movePointer({ 150, 330 });
    desktop().setButton(1, false);
    desktop().settle();
    QCOMPARE(origin(id), QPoint(100, 300));
}

// A finger on the touchscreen acts as the left button: a tap is a click, two taps a double click,
// a finger drags a draggable element, an auto-hide element hides under it; a tap where nothing is
// drawn reaches the window beneath; a second finger beside the first is not heard. On X11
// (through Xwayland on GNOME and KWin) the server turns the first finger into the pointer.
void TestScreenPointer::touchActsAsLeftButton()
{
    if (!desktop().touchMissing().isEmpty())
        QSKIP(qPrintable(desktop().touchMissing()));
    const ElementID id = filledRectangle(100, 100, 200, 200, 255);
    const ElementID other = filledRectangle(400, 100, 500, 200, 65280);
    const ElementID dragged = filledRectangle(100, 300, 160, 340, 16711680);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, dragged, 1, 0, 0);
    const ElementID hiding = filledRectangle(300, 300, 360, 360, 65535);
    Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, hiding, 1, 0, 0);
    desktop().settle();
    m_background.notifications.clear();
    // Xwayland may put the pointer it makes of a touch a pixel beside it.
    auto atTap = [](const Notification &n, QPoint p) {
        return std::abs(n.x() - p.x()) <= 1 && std::abs(n.y() - p.y()) <= 1;
    };

    const QPoint tap(150, 160);
    desktop().tap(tap);
    QTRY_VERIFY(clicked(m_background, id));
    std::vector<Notification> n = m_background.mouse(id);
    std::vector<int> m = messages(n);
    // A pointer brought there moves over it first.
    m.erase(std::remove(m.begin(), m.end(), WM_OVERLAYELEMENT_MOUSEMOVE), m.end());
    QCOMPARE(m,
        (std::vector<int> {
            WM_OVERLAYELEMENT_MOUSEDOWN, WM_OVERLAYELEMENT_MOUSEUP, WM_OVERLAYELEMENT_CLICK }));
    for (const Notification &each : n)
        QVERIFY2(atTap(each, tap), qPrintable(QString("at %1,%2").arg(each.x()).arg(each.y())));
    QCOMPARE(m_background.presses, 0);

    forgetClicks();
    desktop().tap(tap);
    desktop().tap(tap);
    QTRY_VERIFY(std::count_if(m_background.notifications.begin(), m_background.notifications.end(),
                    [](const Notification &x) { return x.message == WM_OVERLAYELEMENT_DBLCLK; })
        == 1);
    m = messages(m_background.mouse(id));
    m.erase(std::remove(m.begin(), m.end(), WM_OVERLAYELEMENT_MOUSEMOVE), m.end());
    QCOMPARE(m,
        (std::vector<int> { WM_OVERLAYELEMENT_MOUSEDOWN, WM_OVERLAYELEMENT_MOUSEUP,
            WM_OVERLAYELEMENT_CLICK, WM_OVERLAYELEMENT_MOUSEDOWN, WM_OVERLAYELEMENT_DBLCLK,
            WM_OVERLAYELEMENT_MOUSEUP }));

    // A second finger on another element while the first touches: the first's tap alone.
    forgetClicks();
    desktop().touchDown(tap, 0);
    desktop().touchDown({ 450, 150 }, 1);
    desktop().touchMove({ 460, 160 }, 1);
    desktop().touchUp(1);
    desktop().touchUp(0);
    QTRY_VERIFY(clicked(m_background, id));
    desktop().settle(100);
    for (const Notification &each : m_background.mouse(other))
        QCOMPARE(each.message, WM_OVERLAYELEMENT_MOUSEMOVE); // the pointer may pass over it
    QVERIFY(clicked(m_background, id));

    // A drag: the element follows the finger, and it is no click.
    forgetClicks();
    desktop().touchDown({ 120, 320 });
    desktop().touchMove({ 150, 330 });
    desktop().touchMove({ 200, 350 });
    desktop().touchUp();
    desktop().settle();
    QCOMPARE(origin(dragged), QPoint(180, 330));
    m = messages(m_background.mouse(dragged));
    QCOMPARE(std::count(m.begin(), m.end(), WM_OVERLAYELEMENT_CLICK), 0);
    QCOMPARE(m.back(), WM_OVERLAYELEMENT_MOUSEUP);

    // An auto-hide element hides under a finger.
    forgetClicks();
    desktop().touchDown({ 330, 330 });
    QTRY_COMPARE(m_background.statuses(hiding), std::vector<int> { KAVELO_STATUS_AUTOHIDE });
    desktop().touchUp();
    // On X11 the server's pointer stays where the finger was lifted, until the pointer moves on
    // the overlay; on Wayland the finger is gone once lifted.
    if (!libraryOnWayland()) {
        desktop().movePointer(tap);
        desktop().movePointer(aside());
    }
    QTRY_COMPARE(m_background.statuses(hiding),
        (std::vector<int> { KAVELO_STATUS_AUTOHIDE, KAVELO_STATUS_AUTOSHOW }));

    // Where nothing is drawn, the tap reaches the window beneath.
    if (!passesThroughEmptyPlaces())
        QSKIP("the overlay's windows take every touch on this desktop");
    forgetClicks();
    desktop().tap({ 250, 150 });
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.notifications.empty());
}

// A window of another program mapped full screen after the elements were drawn. On X11 the
// overlay is a grid of 512-pixel tiles: places where nothing is drawn are taken in a tile drawn
// in again since the window mapped, in one that was not, and in tiles that hold no element. A
// click there, and a tap where the desktop can touch, reaches the window; on the elements they
// reach the library. Places beyond the primary screen are left out (sway's is 640 x 480).
void TestScreenPointer::windowMappedAfterDrawing_data()
{
    QTest::addColumn<int>("platform");
    for (OtherWindow::Platform platform : OtherWindow::platforms())
        QTest::addRow("a %s window", qPrintable(OtherWindow::nameOf(platform))) << int(platform);
}

void TestScreenPointer::windowMappedAfterDrawing()
{
    QFETCH(int, platform);
    const ElementID inDrawnTile = filledRectangle(100, 100, 200, 200, 255);
    const ElementID inOtherTile = filledRectangle(540, 60, 620, 120, 65280);
    desktop().settle();
    OtherWindow other;
    QVERIFY(other.start(OtherWindow::Platform(platform), QColor(0x33, 0x66, 0x99)));
    const ElementID since = filledRectangle(300, 300, 340, 340, 16711680);
    desktop().movePointer(aside());
    // The overlay states its input shapes again within its bound (0.3 s after the stack's last
    // change, docs/design.md); waited for well beyond it, since on a loaded machine the
    // compositor tells of the window late.
    desktop().settle(1500);
    forgetClicks();

    const QRect screen = kavelo::store().renderer().primaryScreen();
    std::vector<QPoint> empty;
    for (QPoint p : { QPoint(250, 150), QPoint(150, 400), QPoint(580, 200), QPoint(530, 400),
             QPoint(150, 700), QPoint(800, 700), QPoint(1100, 150) }) {
        if (screen.contains(p))
            empty.push_back(p);
    }
    QVERIFY(empty.size() >= 4);
    const bool touch = desktop().touchMissing().isEmpty();
    for (bool tapped : { false, true }) {
        if (tapped && !touch)
            continue;
        const auto press = [&](QPoint p) {
            if (tapped)
                desktop().tap(p);
            else
                click(p);
        };
        const char *way = tapped ? "tap" : "click";
        if (passesThroughEmptyPlaces()) {
            size_t expected = other.presses().size();
            for (QPoint p : empty) {
                press(p);
                ++expected;
                QTRY_VERIFY2(other.presses().size() == expected,
                    qPrintable(QString("a %1 at %2,%3 did not reach the window")
                                   .arg(way)
                                   .arg(p.x())
                                   .arg(p.y())));
                waitOutDoubleClick();
            }
            QVERIFY(m_background.notifications.empty());
        }
        for (ElementID id : { inDrawnTile, inOtherTile, since }) {
            const QRect place(
                kavelo::store().find(id)->points.at(0), kavelo::store().find(id)->points.at(1));
            const size_t before = other.presses().size();
            press(place.center());
            QTRY_VERIFY2(clicked(m_background, id), way);
            const std::vector<int> n = messages(m_background.mouse(id));
            QVERIFY(n.size() >= 3);
            QCOMPARE(std::vector<int>(n.end() - 3, n.end()),
                (std::vector<int> { WM_OVERLAYELEMENT_MOUSEDOWN, WM_OVERLAYELEMENT_MOUSEUP,
                    WM_OVERLAYELEMENT_CLICK }));
            QCOMPARE(other.presses().size(), before);
            forgetClicks();
        }
        desktop().movePointer(aside());
    }
    if (!touch)
        QSKIP(qPrintable("clicks only: " + desktop().touchMissing()));
}

QTEST_MAIN(TestScreenPointer)
#include "tst_screenpointer.moc"
