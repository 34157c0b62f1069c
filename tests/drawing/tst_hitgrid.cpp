// The spatial grid: which elements a point or rectangle may touch.
#include "hitgrid.h"

#include <QTest>

#include <functional>

using kavelo::HitGrid;

class TestHitGrid : public QObject
{
    Q_OBJECT

private slots:
    void within_data();
    void within();
    void atPoint();
    void removeLeavesOthers();
    void outsideAreaIsNotKept();
    void removeInAnyOrder_data();
    void removeInAnyOrder();
    void listedOnlyWhereItReaches();
};

void TestHitGrid::within_data()
{
    QTest::addColumn<QRect>("query");
    QTest::addColumn<std::vector<ElementID>>("ids");
    // Elements: 1 at (10,10)-(20,20), 2 spanning the whole area, 3 at (300,300)-(310,310).
    QTest::newRow("first cell") << QRect(0, 0, 30, 30) << std::vector<ElementID> { 1, 2 };
    QTest::newRow("far cell") << QRect(300, 300, 5, 5) << std::vector<ElementID> { 2, 3 };
    QTest::newRow("empty cell") << QRect(200, 10, 5, 5) << std::vector<ElementID> { 2 };
    QTest::newRow("everything") << QRect(0, 0, 640, 480) << std::vector<ElementID> { 1, 2, 3 };
    QTest::newRow("outside") << QRect(700, 700, 5, 5) << std::vector<ElementID> {};
}

void TestHitGrid::within()
{
    QFETCH(QRect, query);
    QFETCH(std::vector<ElementID>, ids);
    HitGrid grid;
    grid.reset(QRect(0, 0, 640, 480));
    grid.insert(3, QRect(300, 300, 11, 11));
    grid.insert(1, QRect(10, 10, 11, 11));
    grid.insert(2, QRect(-100, -100, 1000, 1000));
    QCOMPARE(grid.within(query), ids);
}

// Inserted with what its pen reaches, an element is listed only in the cells that the ranges of
// columns cover given for each row of cells (asked with that row's part of its bounds), and is
// told apart there from the others.
void TestHitGrid::listedOnlyWhereItReaches()
{
    constexpr int c = HitGrid::CellSize;
    HitGrid grid;
    grid.reset(QRect(-2 * c, 0, 20 * c, 15 * c)); // cells from x -2c on
    const QRect bounds(-2 * c + 8, 10, 9 * c, 6 * c); // columns 0 to 9, rows 0 to 6
    const QRect hole(QPoint(c, 2 * c), QPoint(3 * c - 1, 3 * c - 1)); // columns 3 and 4, row 2
    std::vector<std::pair<int, int>> asked;
    grid.insert(4, grid.area());
    grid.insert(5, bounds, [&](int top, int bottom, const std::function<void(int, int)> &range) {
        asked.emplace_back(top, bottom);
        if (top == hole.top()) { // an outline: nothing within its inner edge
            range(-1000, hole.left() - 1);
            range(hole.right() + 1, 1000);
        } else {
            range(-1000, 1000);
        }
    });
    std::vector<std::pair<int, int>> rows { { 10, c - 1 } };
    for (int row = 1; row < 6; ++row)
        rows.emplace_back(row * c, row * c + c - 1);
    rows.emplace_back(6 * c, 6 * c + 9);
    QCOMPARE(asked, rows);
    QCOMPARE(grid.at(hole.center()), std::vector<ElementID> { 4 });
    QCOMPARE(grid.at(hole.topLeft()), std::vector<ElementID> { 4 });
    QCOMPARE(grid.at(hole.topLeft() - QPoint(1, 0)), (std::vector<ElementID> { 4, 5 }));
    QCOMPARE(grid.at(bounds.bottomRight()), (std::vector<ElementID> { 4, 5 }));
    QCOMPARE(grid.at(bounds.bottomRight() + QPoint(c, 0)), std::vector<ElementID> { 4 });
    int cells = 0, listed = 0;
    grid.forEachCell(bounds, [&](const QRect &part, size_t cell, bool) {
        ++cells;
        listed += grid.lists(cell, 5);
        QCOMPARE(grid.lists(cell, 5), !hole.contains(part));
        QVERIFY(grid.lists(cell, 4));
    });
    QCOMPARE(cells, 70);
    QCOMPARE(listed, 68);
    // Removed with its bounds, as any element.
    grid.remove(5, bounds);
    QCOMPARE(grid.within(bounds), std::vector<ElementID> { 4 });
}

void TestHitGrid::atPoint()
{
    HitGrid grid;
    grid.reset(QRect(-1280, 0, 2560, 1024)); // a screen left of the primary one
    grid.insert(7, QRect(-100, 10, 50, 50));
    QCOMPARE(grid.at(QPoint(-80, 20)), std::vector<ElementID> { 7 });
    QVERIFY(grid.at(QPoint(80, 20)).empty());
    QVERIFY(grid.at(QPoint(5000, 20)).empty());
}

void TestHitGrid::removeLeavesOthers()
{
    HitGrid grid;
    grid.reset(QRect(0, 0, 640, 480));
    grid.insert(1, QRect(0, 0, 200, 200));
    grid.insert(2, QRect(0, 0, 200, 200));
    grid.remove(1, QRect(0, 0, 200, 200));
    QCOMPARE(grid.within(QRect(0, 0, 640, 480)), std::vector<ElementID> { 2 });
    grid.insert(1, QRect(300, 300, 10, 10)); // moved
    QCOMPARE(grid.within(QRect(0, 0, 100, 100)), std::vector<ElementID> { 2 });
    QCOMPARE(grid.within(QRect(300, 300, 1, 1)), std::vector<ElementID> { 1 });
    grid.clear();
    QVERIFY(grid.within(QRect(0, 0, 640, 480)).empty());
}

void TestHitGrid::outsideAreaIsNotKept()
{
    HitGrid grid;
    grid.reset(QRect(0, 0, 640, 480));
    grid.insert(1, QRect(-500, -500, 10, 10));
    grid.insert(2, QRect(1 << 29, 0, 10, 10));
    QVERIFY(grid.within(QRect(-1000, -1000, 1 << 30, 1 << 30)).empty());
}

void TestHitGrid::removeInAnyOrder_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("step"); // every step-th id stays
    QTest::newRow("oldest first, all") << true << 0;
    QTest::newRow("newest first, all") << false << 0;
    QTest::newRow("oldest first, every third stays") << true << 3;
    QTest::newRow("newest first, every seventh stays") << false << 7;
}

void TestHitGrid::removeInAnyOrder()
{
    QFETCH(bool, ascending);
    QFETCH(int, step);
    const QRect all(0, 0, 640, 480);
    HitGrid grid;
    grid.reset(all);
    constexpr int n = 200;
    for (ElementID id = 0; id < n; ++id)
        grid.insert(id, all);
    std::vector<ElementID> kept;
    for (int i = 0; i < n; ++i) {
        const ElementID id = ascending ? i : n - 1 - i;
        if (step && id % step == 0)
            continue;
        grid.remove(id, all);
        grid.remove(id, all); // a second time changes nothing
    }
    for (ElementID id = 0; step && id < n; id += step)
        kept.push_back(id);
    QCOMPARE(grid.within(all), kept);
    QCOMPARE(grid.at(QPoint(100, 100)), kept);
    QCOMPARE(grid.topmost(QPoint(5, 5), [](ElementID) { return true; }),
        kept.empty() ? -1 : kept.back());
    // An id removed and listed again, elsewhere and out of order, is found once, in order.
    grid.insert(1, QRect(0, 0, 10, 10));
    grid.insert(n, all);
    std::vector<ElementID> expected = kept;
    expected.push_back(1);
    expected.push_back(n);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QCOMPARE(grid.at(QPoint(5, 5)), expected);
    QCOMPARE(grid.within(QRect(0, 0, 5, 5)), expected);
}

QTEST_MAIN(TestHitGrid)
#include "tst_hitgrid.moc"
