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
