// The spatial grid: which elements a point or rectangle may touch.
#include "hitgrid.h"

#include <QTest>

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

// Inserted with what its pen reaches, an element is listed only in the cells whose part of its
// bounds that takes, and is told apart there from the others; each cell is asked about the part
// of the bounds within it, once.
void TestHitGrid::listedOnlyWhereItReaches()
{
    HitGrid grid;
    grid.reset(QRect(-64, 0, 640, 480)); // cells from x -64 on
    const QRect bounds(-40, 10, 300, 200); // columns 0 to 5, rows 0 to 3
    // Holds two cells' whole parts: x 64 to 191, y 64 to 127.
    const QRect inside(QPoint(60, 60), QPoint(200, 135));
    std::vector<QRect> asked;
    grid.insert(4, QRect(-64, 0, 640, 480));
    grid.insert(5, bounds, [&](const QRect &part) {
        asked.push_back(part);
        return !inside.contains(part); // an outline: not inside its inner edge
    });
    QCOMPARE(asked.size(), size_t(6 * 4));
    for (const QRect &part : asked)
        QVERIFY(bounds.contains(part));
    QCOMPARE(asked.front(), QRect(QPoint(-40, 10), QPoint(-1, 63)));
    QCOMPARE(grid.at(QPoint(100, 100)), std::vector<ElementID> { 4 });
    QCOMPARE(grid.at(QPoint(150, 100)), std::vector<ElementID> { 4 });
    QCOMPARE(grid.at(QPoint(-30, 20)), (std::vector<ElementID> { 4, 5 }));
    QCOMPARE(grid.at(QPoint(250, 200)), (std::vector<ElementID> { 4, 5 }));
    int cells = 0, listed = 0;
    grid.forEachCell(bounds, [&](const QRect &part, size_t cell, bool) {
        ++cells;
        listed += grid.lists(cell, 5);
        QCOMPARE(grid.lists(cell, 5), !inside.contains(part));
        QVERIFY(grid.lists(cell, 4));
    });
    QCOMPARE(cells, 24);
    QCOMPARE(listed, 22);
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
