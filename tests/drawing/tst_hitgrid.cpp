// The spatial grid: which elements a point or rectangle may touch.
#include "hitgrid.h"

#include <QTest>

#include <functional>

using kavelo::HitGrid;
namespace limits = kavelo::limits;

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
    void wideElementsFoundByTheirBounds_data();
    void wideElementsFoundByTheirBounds();
    void shareFollowsTheElementsPresent();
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
    // Inserted as 3, 1, 2 while the rows expect ascending ids, so a result in insertion order
    // would fail.
    grid.insert(3, QRect(300, 300, 11, 11));
    grid.insert(1, QRect(10, 10, 11, 11));
    // Covers -100 to 899 both ways, well past the area. The "outside" row at (700,700) still
    // expects nothing, although this rectangle contains that point.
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
    // Inside the area, which runs from x = -1280 to 1279, but right of the element, whose last
    // column is -51.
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
    // The query runs from -1000 to 1073740823, so it encloses both rectangles, the second at x =
    // 536870912. An empty answer therefore means that neither was listed, not that the query
    // missed them.
    QVERIFY(grid.within(QRect(-1000, -1000, 1 << 30, 1 << 30)).empty());
}

void TestHitGrid::removeInAnyOrder_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("step"); // every step-th id stays
    // As wide as the area (2040 cells, kept as wide elements), or listed in 64 cells.
    QTest::addColumn<QRect>("bounds");
    const QRect all(0, 0, 1920, 1080), listed(0, 0, 256, 256);
    for (const QRect &bounds : { all, listed }) {
        const char *kind = bounds == all ? "wide" : "listed";
        QTest::addRow("%s, oldest first, all", kind) << true << 0 << bounds;
        QTest::addRow("%s, newest first, all", kind) << false << 0 << bounds;
        QTest::addRow("%s, oldest first, every third stays", kind) << true << 3 << bounds;
        QTest::addRow("%s, newest first, every seventh stays", kind) << false << 7 << bounds;
    }
}

void TestHitGrid::removeInAnyOrder()
{
    QFETCH(bool, ascending);
    QFETCH(int, step);
    QFETCH(QRect, bounds);
    const QRect all(0, 0, 1920, 1080);
    HitGrid grid;
    grid.reset(all);
    constexpr int n = 200;
    for (ElementID id = 0; id < n; ++id)
        grid.insert(id, bounds);
    QCOMPARE(grid.wideElements(), size_t(bounds == all ? n : 0));
    std::vector<ElementID> kept;
    for (int i = 0; i < n; ++i) {
        const ElementID id = ascending ? i : n - 1 - i;
        if (step && id % step == 0)
            continue;
        grid.remove(id, bounds);
        grid.remove(id, bounds); // a second time changes nothing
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

// Elements listed in more cells than a grid lists, or beyond the cells' pool, are kept by their
// bounds: every look-up finds them in order among the listed ones, where their bounds reach, and
// the cells list no more than the pool and each element's share.
void TestHitGrid::wideElementsFoundByTheirBounds_data()
{
    QTest::addColumn<size_t>("pool");
    QTest::addColumn<QRect>("large"); // ids 2 and 4, over the small ones
    QTest::addColumn<size_t>("wide");
    const QRect screen(0, 0, 1920, 1080), band(0, 80, 1920, 100); // 2040 and 240 cells
    QTest::newRow("wider than a grid lists")
        << size_t(limits::GridPoolCells) << screen << size_t(2);
    QTest::newRow("a band, within the pool") << size_t(limits::GridPoolCells) << band << size_t(0);
    QTest::newRow("a band, beyond the pool") << size_t(0) << band << size_t(2);
}

void TestHitGrid::wideElementsFoundByTheirBounds()
{
    QFETCH(size_t, pool);
    QFETCH(QRect, large);
    QFETCH(size_t, wide);
    HitGrid grid;
    grid.setPoolCells(pool);
    grid.reset(QRect(0, 0, 1920, 1080));
    const QRect small(100, 100, 20, 20);
    grid.insert(1, small);
    grid.insert(2, large);
    grid.insert(3, small);
    grid.insert(4, large);
    QCOMPARE(grid.wideElements(), wide);
    QVERIFY(grid.listedCells() <= pool + size_t(limits::GridCellsPerElement) * 4);
    const std::vector<ElementID> all { 1, 2, 3, 4 };
    QCOMPARE(grid.at(QPoint(110, 110)), all);
    QCOMPARE(grid.within(QRect(105, 150, 4, 4)), (std::vector<ElementID> { 2, 4 }));
    QCOMPARE(grid.within(small), all);
    std::vector<ElementID> visited;
    grid.forEachAt(QPoint(110, 110), [&](ElementID id) { visited.push_back(id); });
    QCOMPARE(visited, all);
    QCOMPARE(grid.topmost(QPoint(110, 110), [](ElementID) { return true; }), 4);
    QCOMPARE(grid.topmost(QPoint(110, 110), [](ElementID id) { return id % 2 == 1; }), 3);
    QCOMPARE(grid.topmost(QPoint(110, 110), [](ElementID id) { return id == 2; }), 2);
    const bool reachesCorner = large.contains(QPoint(1900, 1070));
    const std::vector<ElementID> atCorner
        = reachesCorner ? std::vector<ElementID> { 2, 4 } : std::vector<ElementID> {};
    QCOMPARE(grid.at(QPoint(1900, 1070)), atCorner);
    // Listed in every cell its bounds touch, and in no other.
    size_t cell = 0;
    grid.forEachCell(grid.area(), [&](const QRect &part, size_t index, bool) {
        QCOMPARE(grid.lists(index, 2), part.intersects(large));
        ++cell;
    });
    QCOMPARE(cell, size_t(60 * 34));
    grid.remove(2, large);
    grid.remove(2, large); // a second time changes nothing, the shares neither
    QCOMPARE(grid.at(QPoint(110, 110)), (std::vector<ElementID> { 1, 3, 4 }));
    grid.insert(2, small.translated(500, 0));
    QCOMPARE(grid.at(QPoint(110, 110)), (std::vector<ElementID> { 1, 3, 4 }));
    QCOMPARE(grid.at(QPoint(610, 110)), (std::vector<ElementID> { 2, 4 }));
}

// Without a pool each element brings its share of cells: one listed in three cells fits that of
// the elements present, whatever was removed before, once or twice.
void TestHitGrid::shareFollowsTheElementsPresent()
{
    HitGrid grid;
    grid.setPoolCells(0);
    grid.reset(QRect(0, 0, 640, 480));
    const QRect oneCell(40, 40, 10, 10), threeCells(40, 40, 70, 10);
    grid.insert(1, oneCell);
    grid.remove(1, oneCell);
    grid.remove(1, oneCell);
    grid.insert(2, oneCell);
    grid.insert(3, threeCells); // 1 + 3 cells within the share of two elements
    QCOMPARE(grid.wideElements(), size_t(0));
    QCOMPARE(grid.listedCells(), size_t(4));
    grid.insert(4, QRect(0, 0, 320, 32)); // 10 cells beyond it
    QCOMPARE(grid.wideElements(), size_t(1));
    QCOMPARE(grid.at(QPoint(300, 10)), std::vector<ElementID> { 4 });
}

QTEST_MAIN(TestHitGrid)
#include "tst_hitgrid.moc"
