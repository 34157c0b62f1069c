// The screen grid: line positions, colours and operations, the rebuild, unchecking, forgetting,
// and removal of exactly the lines the grid made whatever ids they received.
#include "doublecalls.h"
#include "fixedscreen.h"
#include "screengrid.h"
#include "scriptedrandom.h"

#include <QtTest>

using kavelodemo::ScreenGrid;

class TestScreenGrid : public QObject
{
    Q_OBJECT

private slots:
    void init() { KaveloDouble::reset(); }

    void linePositions_data();
    void linePositions();
    void darkColoursFromThreeDraws();
    void rebuildFromThreeToFour();
    void uncheckingDeletesAgainOnEveryRebuild();
    void gridStartingAtIdZeroIsRemoved();
    void refusedLineDeletesNothingElse();
    void forgetDeletesNothing();
    void lineCountIsClamped_data();
    void lineCountIsClamped();
};

void TestScreenGrid::linePositions_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("ys");
    QTest::addColumn<QList<int>>("xs");

    QTest::newRow("1") << 1 << QList<int> { 300 } << QList<int> { 400 };
    QTest::newRow("10") << 10 << QList<int> { 54, 109, 163, 218, 272, 327, 381, 436, 490, 545 }
                        << QList<int> { 72, 145, 218, 290, 363, 436, 509, 581, 654, 727 };
}

// On an 800 x 600 screen: N horizontal lines across, then N vertical lines down, each made
// click-through (6) and not auto-hiding (7); the ids of the first and the last line are kept.
void TestScreenGrid::linePositions()
{
    QFETCH(int, n);
    QFETCH(QList<int>, ys);
    QFETCH(QList<int>, xs);

    KaveloDouble::setNextId(40);
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, n);

    QStringList expected;
    int id = 40;
    auto line = [&](int x1, int y1, int x2, int y2) {
        expected << QString("Kavelo_Line(%1, %2, %3, %4, 0)").arg(x1).arg(y1).arg(x2).arg(y2)
                 << QString("Kavelo_Operation(6, %1, 1, 0, 0)").arg(id)
                 << QString("Kavelo_Operation(7, %1, 0, 0, 0)").arg(id);
        ++id;
    };
    for (int y : ys)
        line(0, y, 800, y);
    for (int x : xs)
        line(x, 0, x, 600);
    QCOMPARE(takeDoubleCalls(), expected);
    QCOMPARE(grid.firstId(), 40);
    QCOMPARE(grid.lastId(), 40 + 2 * n - 1);
    QCOMPARE(random.ranges, QList<int>(6 * n, 32));
    QVERIFY(!random.events.contains("reseed"));
}

// Blue, green and red from three draws of Random(32).
void TestScreenGrid::darkColoursFromThreeDraws()
{
    ScriptedRandom random;
    random.values = { 31, 0, 1, 0, 31, 0 };
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 1);
    const QStringList lines = callsStartingWith(takeDoubleCalls(), "Kavelo_Line(");
    QCOMPARE(lines,
        (QStringList {
            "Kavelo_Line(0, 300, 800, 300, 2031617)", "Kavelo_Line(400, 0, 400, 600, 7936)" }));
}

// From 3 to 4: six deletions of the old lines, in order, then eight new lines with 16
// operations 6 and 7.
void TestScreenGrid::rebuildFromThreeToFour()
{
    KaveloDouble::setNextId(10);
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 3);
    takeDoubleCalls();

    grid.rebuild(true, 4);
    const QStringList calls = takeDoubleCalls();
    QStringList deletions;
    for (int id = 10; id <= 15; ++id)
        deletions << QString("Kavelo_Operation(1, %1, 0, 0, 0)").arg(id);
    QCOMPARE(calls.mid(0, 6), deletions);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(1,").size(), 6);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 8);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(6,").size()
            + callsStartingWith(calls, "Kavelo_Operation(7,").size(),
        16);
    QCOMPARE(calls.size(), 6 + 8 * 3);
    QCOMPARE(grid.firstId(), 16);
    QCOMPARE(grid.lastId(), 23);
}

// Unchecking removes the lines and keeps the ids; every later rebuild deletes them once more
// before it draws.
void TestScreenGrid::uncheckingDeletesAgainOnEveryRebuild()
{
    KaveloDouble::setNextId(5);
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 1);
    takeDoubleCalls();

    const QStringList deletions { "Kavelo_Operation(1, 5, 0, 0, 0)",
        "Kavelo_Operation(1, 6, 0, 0, 0)" };
    grid.rebuild(false, 1);
    QCOMPARE(takeDoubleCalls(), deletions);
    QCOMPARE(grid.firstId(), 5);
    QCOMPARE(grid.lastId(), 6);
    grid.rebuild(false, 7);
    QCOMPARE(takeDoubleCalls(), deletions);

    grid.rebuild(true, 1);
    const QStringList calls = takeDoubleCalls();
    QCOMPARE(calls.mid(0, 2), deletions);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 2);
    QCOMPARE(grid.firstId(), 7);
}

// The first element of a process has id 0; a grid made first is still removed.
void TestScreenGrid::gridStartingAtIdZeroIsRemoved()
{
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 2);
    QCOMPARE(grid.firstId(), 0);
    QCOMPARE(grid.lastId(), 3);
    takeDoubleCalls();

    grid.rebuild(false, 2);
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Operation(1, 0, 0, 0, 0)", "Kavelo_Operation(1, 1, 0, 0, 0)",
            "Kavelo_Operation(1, 2, 0, 0, 0)", "Kavelo_Operation(1, 3, 0, 0, 0)" }));
}

// Elements 0..4 belong to others. The grid's first line is refused (-1) and its second gets 5:
// only 5 is deleted, not the range -1..5.
void TestScreenGrid::refusedLineDeletesNothingElse()
{
    KaveloDouble::setNextId(5);
    KaveloDouble::queueResult(-1);
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 1);
    QCOMPARE(grid.firstId(), -1);
    QCOMPARE(grid.lastId(), 5);
    takeDoubleCalls();

    grid.rebuild(false, 1);
    QCOMPARE(takeDoubleCalls(), QStringList { "Kavelo_Operation(1, 5, 0, 0, 0)" });
}

// After the overlay was cleared, the old grid is forgotten: no deletions, the first id back to
// 0, the last id as it was.
void TestScreenGrid::forgetDeletesNothing()
{
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, 3);
    grid.forget();
    QCOMPARE(grid.firstId(), 0);
    QCOMPARE(grid.lastId(), 5);
    takeDoubleCalls();

    grid.rebuild(false, 3);
    QCOMPARE(takeDoubleCalls(), QStringList {});
    grid.rebuild(true, 1);
    const QStringList calls = takeDoubleCalls();
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(1,").size(), 0);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 2);
}

void TestScreenGrid::lineCountIsClamped_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("lines");
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("-3") << -3 << 2;
    QTest::newRow("11") << 11 << 20;
}

void TestScreenGrid::lineCountIsClamped()
{
    QFETCH(int, asked);
    QFETCH(int, lines);
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ScreenGrid grid(random, screen);
    grid.rebuild(true, asked);
    QCOMPARE(callsStartingWith(takeDoubleCalls(), "Kavelo_Line(").size(), lines);
}

QTEST_GUILESS_MAIN(TestScreenGrid)
#include "tst_screengrid.moc"
