// The test element generators: values drawn, their ranges and order, the library calls and
// operations, smooth transparency and refused elements.
#include "clockrandom.h"
#include "doublecalls.h"
#include "elementgenerator.h"
#include "fixedscreen.h"
#include "scriptedrandom.h"

#include <QtTest>

using kavelodemo::ElementGenerator;

namespace {

using Batch = void (*)(ElementGenerator &, int, bool, const ElementGenerator::RegisterElement &);

// Turns a kind from the data tables into a call of the matching generator method, so one test body
// serves all kinds. The lambdas capture nothing, which is what lets them convert to the plain
// function pointer Batch.
Batch batchOf(const QString &kind)
{
    if (kind == "point")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.points(n, s, r);
        };
    if (kind == "rectangle")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.rectangles(n, s, r);
        };
    if (kind == "ellipse")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.ellipses(n, s, r);
        };
    if (kind == "text")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.texts(n, s, r);
        };
    if (kind == "line")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.lines(n, s, r);
        };
    if (kind == "polyline")
        return [](ElementGenerator &g, int n, bool s, const ElementGenerator::RegisterElement &r) {
            g.polylines(n, s, r);
        };
    // The bitmap method takes no count, so the number asked for is dropped. A kind not named above
    // ends up here too, so a new kind needs its own branch.
    return [](ElementGenerator &g, int, bool s, const ElementGenerator::RegisterElement &r) {
        g.bitmap(s, r);
    };
}

// The library function each kind calls.
QString callOf(const QString &kind)
{
    // The opening bracket is part of each prefix, so that a name cannot match a longer one that
    // begins the same way. A kind missing here gives an empty prefix, which every logged call
    // starts with.
    static const QHash<QString, QString> names { { "point", "Kavelo_Point(" },
        { "rectangle", "Kavelo_Rectangle(" }, { "ellipse", "Kavelo_Ellipse(" },
        { "text", "Kavelo_Text(" }, { "line", "Kavelo_Line(" }, { "polyline", "Kavelo_Polyline(" },
        { "bitmap", "Kavelo_BitmapByFile(" } };
    return names.value(kind);
}

} // namespace

class TestElementGenerator : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The reset empties the call log and starts the ids
    // at 0 again, which the expected calls below rely on.
    void init() { KaveloDouble::reset(); }

    void oneElement_data();
    void oneElement();
    void batchOfTen_data();
    void batchOfTen();
    void textFlagsCountRepetitions();
    void refusedElementsAreSkipped_data();
    void refusedElementsAreSkipped();
    void clockRandomRanges();
    void fixedClockRepeatsTheBatch();
};

// One repetition with smooth transparency on and off: values drawn from the queue, in order.
// Colour values 10, 20, 30 are blue, green and red: 30 | 20 << 8 | 10 << 16 = 660510.
void TestElementGenerator::oneElement_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QList<int>>("ranges");
    QTest::addColumn<QStringList>("expected");

    // Three colour draws of Random(255), each giving 0..254. They come first for every kind but
    // the polyline, which draws its points before them, and the bitmap, which has no colour.
    const QList<int> colour { 255, 255, 255 };
    struct Row
    {
        const char *kind;
        QList<int> values;
        QList<int> ranges;
        QStringList calls;
    };
    // Values stand in draw order, not argument order. The rectangle draws bottom 590, right 790,
    // top 100 and left 50, and the call gets 50, 100, 790, 590; single points draw y before x,
    // polyline points x before y. Operation 3 gets its draw plus 1 (2 gives 3), operation 9 gets
    // 20 plus its draw (25 gives 45), and the text size is 8 plus its draw (29 gives 37).
    const Row rows[] = {
        { "point", { 10, 20, 30, 2, 500, 700, 25 }, colour + QList<int> { 3, 600, 800, 60 },
            { "Kavelo_Point(700, 500, 2, 660510)", "Kavelo_Operation(9, 0, 45, 0, 0)" } },
        { "rectangle", { 10, 20, 30, 590, 790, 100, 50, 2, 59 },
            colour + QList<int> { 600, 800, 600, 800, 3, 60 },
            { "Kavelo_Rectangle(50, 100, 790, 590, 660510)", "Kavelo_Operation(3, 0, 3, 0, 0)",
                "Kavelo_Operation(9, 0, 79, 0, 0)" } },
        // Corners are passed as drawn, even when left lies right of right and top below bottom.
        { "ellipse", { 1, 2, 3, 10, 20, 500, 700, 0, 0 },
            colour + QList<int> { 600, 800, 600, 800, 3, 60 },
            { "Kavelo_Ellipse(700, 500, 20, 10, 66051)", "Kavelo_Operation(3, 0, 1, 0, 0)",
                "Kavelo_Operation(9, 0, 20, 0, 0)" } },
        { "text", { 10, 20, 30, 29, 500, 700, 5 }, colour + QList<int> { 30, 600, 800, 60 },
            { "Kavelo_Text(700, 500, \"Test\", \"Arial\", 37, 0, 0, 660510)",
                "Kavelo_Operation(9, 0, 25, 0, 0)" } },
        { "line", { 10, 20, 30, 590, 790, 100, 50, 3, 0 },
            colour + QList<int> { 600, 800, 600, 800, 4, 60 },
            { "Kavelo_Line(50, 100, 790, 590, 660510)", "Kavelo_Operation(3, 0, 4, 0, 0)",
                "Kavelo_Operation(9, 0, 20, 0, 0)" } },
        { "polyline", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 20, 30, 3, 59 },
            QList<int> { 800, 600, 800, 600, 800, 600, 800, 600, 800, 600 } + colour
                + QList<int> { 4, 60 },
            { "Kavelo_Polyline([1 2; 3 4; 5 6; 7 8; 9 10], 5, 660510)",
                "Kavelo_Operation(3, 0, 4, 0, 0)", "Kavelo_Operation(9, 0, 79, 0, 0)" } },
        { "bitmap", { 500, 700, 0 }, { 600, 800, 60 },
            { "Kavelo_BitmapByFile(700, 500, \"ruler.bmp\", 16711935)",
                "Kavelo_Operation(8, 0, -1, 0, 0)", "Kavelo_Operation(9, 0, 20, 0, 0)" } },
    };
    for (const Row &row : rows) {
        // Each row gives two tests. Cutting one entry off the end of values, ranges and calls
        // works only because the transparency draw and its operation come last in every row; keep
        // that order in new rows.
        QTest::addRow("%s smooth", row.kind)
            << QString(row.kind) << true << row.values << row.ranges << row.calls;
        // Without smooth transparency the last draw (20 + Random(60)) and operation 9 go.
        QTest::addRow("%s", row.kind)
            << QString(row.kind) << false << row.values.mid(0, row.values.size() - 1)
            << row.ranges.mid(0, row.ranges.size() - 1) << row.calls.mid(0, row.calls.size() - 1);
    }
}

void TestElementGenerator::oneElement()
{
    QFETCH(QString, kind);
    QFETCH(bool, smooth);
    QFETCH(QList<int>, values);
    QFETCH(QList<int>, ranges);
    QFETCH(QStringList, expected);

    ScriptedRandom random;
    random.values = values;
    FixedScreen screen(800, 600);
    ElementGenerator generator(random, screen);
    QList<ElementID> registered;
    // The id is listed right after the library made the element, before its operations.
    qsizetype callsAtRegistration = -1;
    // calls() leaves the log as it is, so counting here does not take anything away from the
    // comparison of all calls below.
    batchOf(kind)(generator, 1, smooth, [&](ElementID id) {
        registered.append(id);
        callsAtRegistration = static_cast<qsizetype>(KaveloDouble::calls().size());
    });

    QCOMPARE(takeDoubleCalls(), expected);
    // A surplus draw would get 0 from the empty queue and might not show in the calls. It does add
    // a range, so comparing the ranges catches it.
    QCOMPARE(random.ranges, ranges);
    QVERIFY(!random.outOfRange);
    // The reseed has to come before the first draw and must not be repeated within the batch, or
    // the values would start over.
    QCOMPARE(random.events.first(), QStringLiteral("reseed"));
    QCOMPARE(random.events.count(QStringLiteral("reseed")), 1);
    QCOMPARE(registered, QList<ElementID> { 0 });
    // Exactly 1 means the element call had been made and no operation yet; the starting value of
    // -1 would mean the callback never ran.
    QCOMPARE(callsAtRegistration, 1);
}

void TestElementGenerator::batchOfTen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("drawsPerElement");
    QTest::addColumn<int>("screenReadsPerElement");
    QTest::addColumn<int>("ownOperation");
    QTest::addColumn<int>("elements");

    // Draws per element are counted without the transparency draw: a point takes 3 for the colour,
    // 1 for its size and 2 for the position, so 6; a polyline takes 10 + 3 + 1 = 14. An
    // ownOperation of 0 means the kind has none.
    QTest::newRow("point") << "point" << 6 << 1 << 0 << 10;
    QTest::newRow("rectangle") << "rectangle" << 8 << 2 << 3 << 10;
    QTest::newRow("ellipse") << "ellipse" << 8 << 2 << 3 << 10;
    QTest::newRow("text") << "text" << 6 << 1 << 0 << 10;
    QTest::newRow("line") << "line" << 8 << 2 << 3 << 10;
    QTest::newRow("polyline") << "polyline" << 14 << 5 << 3 << 10;
    QTest::newRow("bitmap, always one") << "bitmap" << 2 << 1 << 8 << 1;
}

// Without smooth transparency: ten elements (the bitmap: one), each listed and given its own
// operation, no operation 9; the screen is read afresh for every coordinate.
void TestElementGenerator::batchOfTen()
{
    QFETCH(QString, kind);
    QFETCH(int, drawsPerElement);
    QFETCH(int, screenReadsPerElement);
    QFETCH(int, ownOperation);
    QFETCH(int, elements);

    // No values are queued, so every draw gives 0. That is enough here, as this test looks at
    // counts and ids, not at arguments.
    ScriptedRandom random;
    FixedScreen screen(800, 600);
    ElementGenerator generator(random, screen);
    QList<ElementID> registered;
    batchOf(kind)(generator, 10, false, [&](ElementID id) { registered.append(id); });

    const QStringList calls = takeDoubleCalls();
    QCOMPARE(callsStartingWith(calls, callOf(kind)).size(), elements);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(9,").size(), 0);
    QCOMPARE(callsStartingWith(calls, QString("Kavelo_Operation(%1,").arg(ownOperation)).size(),
        ownOperation ? elements : 0);
    // The total leaves no room for calls the prefixes above did not look for: ten rectangles make
    // 10 element calls and 10 operations, 20 in all.
    QCOMPARE(calls.size(), ownOperation ? 2 * elements : elements);
    QList<ElementID> ids;
    // The ids run without gaps because the double hands out ids for elements, not for the
    // operations made between them.
    for (int i = 0; i < elements; ++i)
        ids.append(i);
    QCOMPARE(registered, ids);
    QCOMPARE(random.ranges.size(), drawsPerElement * elements);
    QCOMPARE(random.events.count(QStringLiteral("reseed")), 1);
    QCOMPARE(random.events.first(), QStringLiteral("reseed"));
    // Each coordinate pair reads width and height once. A polyline has five points, so a batch of
    // ten reads each side 50 times; a size kept from an earlier read would give fewer.
    QCOMPARE(screen.widthReads, screenReadsPerElement * elements);
    QCOMPARE(screen.heightReads, screenReadsPerElement * elements);
}

// Flag A is 1 in the 4th and 8th repetition, flag B in the 3rd, 6th and 9th, also when
// elements of the batch were refused.
void TestElementGenerator::textFlagsCountRepetitions()
{
    // The first three texts are refused. If the flags counted accepted elements instead of
    // repetitions, they would shift by three places.
    KaveloDouble::queueResult(-1);
    KaveloDouble::queueResult(-1);
    KaveloDouble::queueResult(-1);
    ScriptedRandom random;
    FixedScreen screen;
    ElementGenerator generator(random, screen);
    QList<ElementID> registered;
    generator.texts(10, false, [&](ElementID id) { registered.append(id); });

    const QStringList texts = callsStartingWith(takeDoubleCalls(), "Kavelo_Text(");
    QCOMPARE(texts.size(), 10);
    // Entry i belongs to repetition i + 1, so "0, 1" at index 2 is the third text and "1, 0" at
    // index 3 the fourth.
    const char *flags[]
        = { "0, 0", "0, 0", "0, 1", "1, 0", "0, 0", "0, 1", "0, 0", "1, 0", "0, 1", "0, 0" };
    // The 8 is the smallest text size, as the empty queue makes the size draw 0.
    for (int i = 0; i < 10; ++i)
        QVERIFY2(texts[i].endsWith(QString(", 8, %1, 0)").arg(flags[i])), qPrintable(texts[i]));
    // Seven texts were accepted. Refused calls use up no id, so the numbering starts at 0 with the
    // fourth text.
    QCOMPARE(registered, (QList<ElementID> { 0, 1, 2, 3, 4, 5, 6 }));
}

void TestElementGenerator::refusedElementsAreSkipped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QList<ElementID>>("registered");
    QTest::addColumn<int>("operations");

    // The queued results go to the calls in order, element calls and operations alike; later
    // elements get the double's ids from 1 on.
    QTest::newRow("first point") << "point" << false << QList<int> { -1 }
                                 << QList<ElementID> { 1, 2, 3, 4, 5, 6, 7, 8, 9 } << 0;
    // The first 0 is the first rectangle's id, the second 0 the result of its operation, and -5
    // refuses the second rectangle. The other eight get ids 1 to 8, so nine elements each bring
    // one operation. It also shows that 0 is a valid id.
    QTest::newRow("second rectangle") << "rectangle" << false << QList<int> { 0, 0, -5 }
                                      << QList<ElementID> { 0, 1, 2, 3, 4, 5, 6, 7, 8 } << 9;
    QTest::newRow("every line") << "line" << false << QList<int>(10, -2) << QList<ElementID> {}
                                << 0;
    QTest::newRow("smooth ellipse")
        << "ellipse" << true << QList<int> { -1 } << QList<ElementID> {} << 0;
    QTest::newRow("bitmap") << "bitmap" << true << QList<int> { -6 } << QList<ElementID> {} << 0;
}

void TestElementGenerator::refusedElementsAreSkipped()
{
    QFETCH(QString, kind);
    QFETCH(bool, smooth);
    QFETCH(QList<int>, results);
    QFETCH(QList<ElementID>, registered);
    QFETCH(int, operations);

    // Starting at 1 keeps the double's own ids apart from a 0 that was queued as a result.
    KaveloDouble::setNextId(1);
    for (int result : results)
        KaveloDouble::queueResult(result);
    ScriptedRandom random;
    FixedScreen screen;
    ElementGenerator generator(random, screen);
    QList<ElementID> listed;
    batchOf(kind)(generator, smooth ? 1 : 10, smooth, [&](ElementID id) { listed.append(id); });

    const QStringList calls = takeDoubleCalls();
    QCOMPARE(listed, registered);
    const QStringList ops = callsStartingWith(calls, "Kavelo_Operation(");
    QCOMPARE(ops.size(), operations);
    // A negative id must not reach an operation. The search finds any negative argument, so a row
    // with an accepted bitmap would fail here, since its operation 8 carries -1.
    for (const QString &op : ops)
        QVERIFY2(!op.contains(", -"), qPrintable(op));
    // A refused element does not end the batch: all ten calls are still made.
    QCOMPARE(callsStartingWith(calls, callOf(kind)).size(), smooth || kind == "bitmap" ? 1 : 10);
}

// The program's generator: values within 0..n-1, every value reached, 0 for n of 0.
void TestElementGenerator::clockRandomRanges()
{
    // The fixed clock makes the run repeatable, so whether all three values turn up does not
    // depend on chance.
    kavelodemo::ClockRandom random([] { return std::uint64_t(42); });
    QSet<int> seen;
    for (int i = 0; i < 3000; ++i) {
        const int value = random.random(3);
        QVERIFY(value >= 0 && value < 3);
        seen.insert(value);
        const int colour = random.random(255);
        QVERIFY(colour >= 0 && colour <= 254);
    }
    QCOMPARE(seen.size(), 3);
    // Zero and negative ranges have no valid value, so 0 is returned for them; a range of 1 leaves
    // only 0.
    QCOMPARE(random.random(0), 0);
    QCOMPARE(random.random(-4), 0);
    QCOMPARE(random.random(1), 0);
}

// With a fixed clock, every batch repeats the same calls (the reseed restarts the sequence).
void TestElementGenerator::fixedClockRepeatsTheBatch()
{
    // The batches in this test pass {} for the callback, as only the logged calls are compared.
    kavelodemo::ClockRandom random([] { return std::uint64_t(0x123456789abcdefULL); });
    FixedScreen screen(1280, 1024);
    ElementGenerator generator(random, screen);
    generator.rectangles(10, true, {});
    const QStringList first = takeDoubleCalls();
    generator.rectangles(10, true, {});
    QStringList second = takeDoubleCalls();
    // Ten rectangles, each with its element call, operation 3 and operation 9.
    QCOMPARE(first.size(), 30);
    QVERIFY(second != first); // new ids
    // Taking the calls empties the log but lets the ids run on, which is why the second batch
    // differed. After a reset the ids start at 0 again and the calls must match word for word.
    KaveloDouble::reset();
    generator.rectangles(10, true, {});
    QCOMPARE(takeDoubleCalls(), first);

    // Without a second clock value, a generator that ignored the clock and always drew the same
    // sequence would pass.
    kavelodemo::ClockRandom other([] { return std::uint64_t(7); });
    ElementGenerator otherGenerator(other, screen);
    KaveloDouble::reset();
    otherGenerator.rectangles(10, true, {});
    QVERIFY(takeDoubleCalls() != first);
}

// Runs without a GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(TestElementGenerator)
#include "tst_elementgenerator.moc"
