// The overlay on a desktop of two monitors whose primary one is not at the desktop's top-left
// (tests/support/twomonitors.sh makes it): the library's coordinates start at the primary
// monitor's top-left corner, and other monitors lie at negative or larger coordinates.
#include "onscreensupport.h"

#include "library.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace onscreen;

namespace {

// A COLORREF keeps red in its lowest byte and green in the next: 255 is 0x0000FF, pure red, and
// 65280 is 0x00FF00, pure green.
constexpr COLORREF Red = 255;
constexpr COLORREF Green = 65280;

// The whole desktop as the X server shows it, in desktop coordinates (the root window's).
QImage grabDesktop()
{
    desktop().settle();
    return desktop().frame();
}

// Asked of Qt afresh at each call, since two tests change the layout. A caller that needs the area
// from before a change has to keep a copy.
QRect primary()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// Takes desktop coordinates, not the library's. Gives null where no monitor covers the point.
QScreen *screenAt(QPoint desktop)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(desktop))
            return screen;
    }
    return nullptr;
}

// Coordinates are the library's, from the primary monitor's corner. A failed creation comes back
// as a negative id, which callers check.
ElementID filledRectangle(int left, int top, int right, int bottom, COLORREF colour)
{
    const ElementID id = Kavelo_Rectangle(left, top, right, bottom, colour);
    if (id >= 0)
        Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    return id;
}

QPoint firstPoint(ElementID id)
{
    const kavelo::Element *e = kavelo::store().find(id);
    // An id the store does not hold gives a point no test expects, so a failed command shows up as
    // a mismatch instead of a null access.
    return e ? e->points.at(0) : QPoint(-99999, -99999);
}

// Runs xrandr on the test's display and waits until Qt has taken the change in.
bool xrandr(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    // Also false when xrandr cannot be started, not only when it fails or takes over 20 seconds.
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return false;
    desktop().settle(300);
    return true;
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so a row starts with no
// elements and the original layout.
class TestOverlayMonitors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void screenVariablesDescribePrimary_data();
    void screenVariablesDescribePrimary();
    void rectangleShowsOnPrimary();
    void cornerToCornerLineCrossesPrimary();
    void clickReportsPositionOnPrimary_data();
    void clickReportsPositionOnPrimary();
    void negativeXShowsOnMonitorToTheLeft();
    void followsPrimaryMadeElsewhere();
    void followsPrimaryMoved();
    void cleanup();

private:
    // Set before xrandr is run, so that cleanup() restores the layout even when the test fails
    // halfway.
    bool m_layoutChanged = false;
    // The primary monitor's area at the start, which cleanup() goes back to.
    QRect m_primaryArea;
    BackgroundWindow m_background;
    QString m_primaryOutput;
    QString m_sideOutput;
};

void TestOverlayMonitors::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    m_primaryOutput = qEnvironmentVariable("KAVELO_TEST_PRIMARY_OUTPUT");
    m_sideOutput = qEnvironmentVariable("KAVELO_TEST_SIDE_OUTPUT");
    QVERIFY2(!m_primaryOutput.isEmpty() && !m_sideOutput.isEmpty(),
        "run under tests/support/twomonitors.sh");
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QVERIFY2(primary().left() > 0 && primary().top() > 0, "the primary monitor is at the corner");
    // The pixel just left of the primary monitor's corner must lie on the other monitor: later
    // tests look that monitor up the same way and use the result.
    QVERIFY2(screenAt(primary().topLeft() - QPoint(1, 0)), "no monitor left of the primary one");
    m_primaryArea = primary();
    startBackground(m_background);
}

void TestOverlayMonitors::init()
{
    Kavelo_Clear();
    // movePointer() takes the library's coordinates, so the desktop's offset is subtracted: with
    // the primary monitor at (800, 100) this passes (-795, -95).
    desktop().movePointer(QPoint(5, 5) - primary().topLeft()); // the desktop's (5, 5)
    desktop().settle();
    // Cleared after settling, so that what the clearing and the pointer's move caused is not
    // counted for the test.
    m_background.notifications.clear();
}

void TestOverlayMonitors::screenVariablesDescribePrimary_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QPoint>("expected");
    const QSize size = primary().size();
    // Only the stored coordinates are compared. On a monitor 800 wide, x is 800, one beyond its
    // last pixel.
    QTest::newRow("width and height")
        << "POINT SCREENWIDTH SCREENHEIGHT 0 255" << QPoint(size.width(), size.height());
    QTest::newRow("centre") << "POINT SCREENCENTERX SCREENCENTERY 0 255"
                            << QPoint(size.width() / 2, size.height() / 2);
}

void TestOverlayMonitors::screenVariablesDescribePrimary()
{
    QFETCH(QString, line);
    QFETCH(QPoint, expected);
    const ElementID id = Kavelo_ScriptCommand(line.toLatin1().constData());
    QVERIFY(id >= 0);
    QCOMPARE(firstPoint(id), expected);
}

void TestOverlayMonitors::rectangleShowsOnPrimary()
{
    QVERIFY(filledRectangle(10, 10, 50, 50, Red) >= 0);
    const QImage desktop = grabDesktop();
    QVERIFY(!desktop.isNull());
    // A QRect made of two points includes both corners: 10 to 50 is 41 pixels wide, and the
    // inside, two less on each side, 37.
    const QRect onPrimary = QRect(QPoint(10, 10), QPoint(50, 50)).translated(primary().topLeft());
    const QRect inside = onPrimary.adjusted(2, 2, -2, -2);
    // The inside is red on the primary monitor, nothing around it is, and the same place at the
    // desktop's corner is not either.
    QCOMPARE(count(desktop, inside, colorOf(Red)), inside.width() * inside.height());
    // Equal counts mean that the ring of 6 pixels around the rectangle holds no red.
    QCOMPARE(count(desktop, onPrimary.adjusted(-6, -6, 6, 6), colorOf(Red)),
        count(desktop, onPrimary, colorOf(Red)));
    QCOMPARE(count(desktop, QRect(QPoint(10, 10), QPoint(50, 50)), colorOf(Red)), 0);
}

void TestOverlayMonitors::cornerToCornerLineCrossesPrimary()
{
    QVERIFY(Kavelo_ScriptCommand("LINE 0 0 SCREENWIDTH SCREENHEIGHT 65280") >= 0);
    const QImage desktop = grabDesktop();
    QVERIFY(!desktop.isNull());
    const QRect p = primary();
    QVERIFY(nearby(desktop, p.left() + 1, p.top() + 1, 2, colorOf(Green)));
    QVERIFY(nearby(desktop, p.center().x(), p.center().y(), 2, colorOf(Green)));
    QVERIFY(nearby(desktop, p.right() - 1, p.bottom() - 1, 2, colorOf(Green)));
    // Nothing of it on the other monitor.
    const QScreen *side = screenAt(p.topLeft() - QPoint(1, 0));
    QCOMPARE(count(desktop, side->geometry(), colorOf(Green)), 0);
}

void TestOverlayMonitors::clickReportsPositionOnPrimary_data()
{
    // Both element and at are in the library's coordinates. For the second row x = -80 is expected
    // back as 65536 - 80 = 65456, while y stays 30.
    QTest::addColumn<QRect>("element");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("reportedX");
    QTest::addColumn<int>("reportedY");
    QTest::newRow("on the primary monitor")
        << QRect(QPoint(10, 10), QPoint(50, 50)) << QPoint(30, 40) << 30 << 40;
    // Left of the primary monitor x is negative; it is packed as unsigned 16 bits.
    QTest::newRow("left of it") << QRect(QPoint(-100, 20), QPoint(-60, 60)) << QPoint(-80, 30)
                                << 65536 - 80 << 30;
}

void TestOverlayMonitors::clickReportsPositionOnPrimary()
{
    QFETCH(QRect, element);
    QFETCH(QPoint, at);
    QFETCH(int, reportedX);
    QFETCH(int, reportedY);
    const ElementID id
        = filledRectangle(element.left(), element.top(), element.right(), element.bottom(), Red);
    QVERIFY(id >= 0);
    desktop().settle();
    desktop().click(at);
    // Waits for the click to be the latest notification, so the loop below also checks those that
    // came before it.
    QTRY_VERIFY(!m_background.mouse(id).empty()
        && m_background.mouse(id).back().message == WM_OVERLAYELEMENT_CLICK);
    for (const Notification &n : m_background.mouse(id)) {
        QCOMPARE(n.x(), reportedX);
        QCOMPARE(n.y(), reportedY);
    }
}

void TestOverlayMonitors::negativeXShowsOnMonitorToTheLeft()
{
    QVERIFY(filledRectangle(-100, 20, -60, 60, Red) >= 0);
    const QImage desktop = grabDesktop();
    QVERIFY(!desktop.isNull());
    // The rectangle's middle: (-100 - 60) / 2 = -80 and (20 + 60) / 2 = 40, moved into desktop
    // coordinates.
    const QPoint centre = QPoint(-80, 40) + primary().topLeft();
    const QScreen *side = screenAt(centre);
    QVERIFY(side && side != QGuiApplication::primaryScreen());
    QVERIFY(nearby(desktop, centre.x(), centre.y(), 0, colorOf(Red)));
    QCOMPARE(count(desktop, primary(), colorOf(Red)), 0);
}

void TestOverlayMonitors::followsPrimaryMadeElsewhere()
{
    QVERIFY(filledRectangle(10, 10, 50, 50, Red) >= 0);
    desktop().settle();
    const QRect oldPrimary = primary();
    QScreen *side = screenAt(oldPrimary.topLeft() - QPoint(1, 0));
    m_layoutChanged = true;
    QVERIFY(xrandr({ "--output", m_sideOutput, "--primary" }));
    // Retried, because Qt learns of the new primary monitor through events that may come after
    // xrandr has ended.
    QTRY_COMPARE(QGuiApplication::primaryScreen(), side);

    const ElementID id = Kavelo_ScriptCommand("POINT SCREENWIDTH SCREENHEIGHT 0 255");
    QCOMPARE(firstPoint(id), QPoint(side->size().width(), side->size().height()));
    // The point is red too and lies just beyond the side monitor's far corner, possibly on the old
    // primary one, where no red may be found below.
    Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
    const QImage desktop = grabDesktop();
    QVERIFY(!desktop.isNull());
    const QRect inside = QRect(QPoint(12, 12), QPoint(48, 48));
    QCOMPARE(count(desktop, inside.translated(side->geometry().topLeft()), colorOf(Red)),
        inside.width() * inside.height());
    QCOMPARE(count(desktop, oldPrimary, colorOf(Red)), 0);
}

void TestOverlayMonitors::followsPrimaryMoved()
{
    QVERIFY(filledRectangle(10, 10, 50, 50, Red) >= 0);
    desktop().settle();
    const QRect before = primary();
    m_layoutChanged = true;
    // Keeps x and moves the monitor up to y = 0, so only the vertical offset changes.
    QVERIFY(xrandr(
        { "--output", m_primaryOutput, "--pos", QStringLiteral("%1x0").arg(before.left()) }));
    QTRY_COMPARE(primary().topLeft(), QPoint(before.left(), 0));

    const QImage desktop = grabDesktop();
    QVERIFY(!desktop.isNull());
    const QRect inside = QRect(QPoint(12, 12), QPoint(48, 48));
    QCOMPARE(count(desktop, inside.translated(primary().topLeft()), colorOf(Red)),
        inside.width() * inside.height());
    // Holds only if the old and new places do not overlap: with an old top of 39 or more, the old
    // inside starts at row 51, below the moved rectangle's last row, 50.
    QCOMPARE(count(desktop, inside.translated(before.topLeft()), colorOf(Red)), 0);
}

void TestOverlayMonitors::cleanup()
{
    if (!m_layoutChanged)
        return;
    m_layoutChanged = false;
    // One call places both outputs and makes the first one primary again, which undoes either
    // test's change.
    QVERIFY(xrandr({ "--output", m_sideOutput, "--pos", "0x0", "--output", m_primaryOutput, "--pos",
        QStringLiteral("%1x%2").arg(m_primaryArea.left()).arg(m_primaryArea.top()), "--primary" }));
    QTRY_COMPARE(primary(), m_primaryArea);
    desktop().settle();
}

QTEST_MAIN(TestOverlayMonitors)
#include "tst_overlaymonitors.moc"
