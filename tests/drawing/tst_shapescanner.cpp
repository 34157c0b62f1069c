// The alpha of an image as banded rectangles, covered and uncovered, in the order X shapes take.
#include "shapescanner.h"

#include <QRegion>
#include <QTest>

using kavelo::ShapeRuns;
using kavelo::ShapeScanner;

namespace {

// Rows of '#' (drawn) and '.' (not drawn).
QImage imageOf(const QStringList &rows, QImage::Format format)
{
    // The first row sets the width, so no later row may be longer. value(0) yields an empty string
    // for an empty list, where rows[0] would be out of range.
    QImage image(int(rows.value(0).size()), int(rows.size()), format);
    // A new QImage holds uninitialised memory, and the loop below writes only the drawn pixels.
    image.fill(Qt::transparent);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x) {
            // Drawn pixels get alpha 128, not 255, so the tests also require half transparent
            // pixels to count as covered.
            if (rows[y][x] == QLatin1Char('#'))
                image.setPixelColor(x, y, QColor(255, 0, 0, 128));
        }
    }
    return image;
}

// A region forgets how its rectangles were cut and whether they overlapped. Comparing regions
// therefore checks pixels only; banded() and the rectangle counts check the rest.
QRegion regionOf(const std::vector<QRect> &rects)
{
    QRegion region;
    for (const QRect &r : rects)
        region += r;
    return region;
}

// Rows of rectangles share top and height, bands are sorted top to bottom and left to right.
bool banded(const std::vector<QRect> &rects)
{
    for (size_t i = 1; i < rects.size(); ++i) {
        const QRect &a = rects[i - 1], &b = rects[i];
        const bool sameBand = a.top() == b.top() && a.height() == b.height();
        // right() and bottom() are the last pixels inside a QRect, so equality already means an
        // overlap. Runs ending at x = 1 and starting at x = 2 touch and pass. Rectangles with the
        // same top but different heights are not one band and fail on the second test.
        if (sameBand ? a.right() >= b.left() : a.bottom() >= b.top())
            return false;
    }
    return true;
}

} // namespace

class TestShapeScanner : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void alpha8LikeArgb();
    void areaOutsideImage();
    void changes_data();
    void changes();
};

void TestShapeScanner::scan_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("coveredRects");

    QTest::newRow("empty") << QStringList { "....", "...." } << QRect(0, 0, 4, 2) << 0;
    QTest::newRow("full") << QStringList { "####", "####" } << QRect(0, 0, 4, 2) << 1;
    QTest::newRow("block merges rows")
        << QStringList { "....", ".##.", ".##.", "...." } << QRect(0, 0, 4, 4) << 1;
    // Both rows have the same runs, so each column run spans two rows: 2 rectangles, not 4.
    QTest::newRow("two runs a row") << QStringList { "#.#.", "#.#." } << QRect(0, 0, 4, 2) << 2;
    QTest::newRow("gap row splits bands")
        << QStringList { ".#..", "....", ".#.." } << QRect(0, 0, 4, 3) << 2;
    // One full run above, two single pixels in the middle and one full run below: 1 + 2 + 1 = 4.
    QTest::newRow("ring") << QStringList { "####", "#..#", "####" } << QRect(0, 0, 4, 3) << 4;
    // The area takes columns 1 to 2 of rows 1 to 2, which read ".." and "##", so one rectangle is
    // left. It is expected in image coordinates, not relative to the area.
    QTest::newRow("part of image")
        << QStringList { "####", "#..#", "####" } << QRect(1, 1, 2, 2) << 1;
}

void TestShapeScanner::scan()
{
    QFETCH(QStringList, rows);
    QFETCH(QRect, area);
    QFETCH(int, coveredRects);
    const QImage image = imageOf(rows, QImage::Format_ARGB32_Premultiplied);
    const ShapeRuns runs = ShapeScanner::scan(image, area);

    QRegion drawn;
    // The area must lie within the rows, as they are indexed directly here.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (rows[y][x] == QLatin1Char('#'))
                drawn += QRect(x, y, 1, 1);
        }
    }
    // The symmetric difference is empty only if both regions hold the same pixels.
    QVERIFY((regionOf(runs.covered) ^ drawn).isEmpty());
    QVERIFY((regionOf(runs.uncovered) ^ (QRegion(area) - drawn)).isEmpty());
    QCOMPARE(int(runs.covered.size()), coveredRects);
    QVERIFY(banded(runs.covered));
    QVERIFY(banded(runs.uncovered));
}

void TestShapeScanner::alpha8LikeArgb()
{
    const QStringList rows { "#..#", ".##.", "#..#" };
    const QImage argb = imageOf(rows, QImage::Format_ARGB32_Premultiplied);
    const QImage alpha = argb.convertToFormat(QImage::Format_Alpha8);
    const QRegion fromAlpha = regionOf(ShapeScanner::scan(alpha, alpha.rect()).covered);
    QVERIFY((fromAlpha ^ regionOf(ShapeScanner::scan(argb, argb.rect()).covered)).isEmpty());
    // Two empty regions would also agree above. The drawn corners make the bounds the whole image,
    // which rules that out.
    QCOMPARE(fromAlpha.boundingRect(), alpha.rect());
}

void TestShapeScanner::areaOutsideImage()
{
    const QImage image = imageOf({ "##", "##" }, QImage::Format_ARGB32_Premultiplied);
    // The area surrounds the image on all sides; pixels beyond the image belong in neither list.
    const ShapeRuns runs = ShapeScanner::scan(image, QRect(-5, -5, 20, 20));
    QCOMPARE(regionOf(runs.covered), QRegion(0, 0, 2, 2));
    QVERIFY(runs.uncovered.empty());
    QVERIFY(ShapeScanner::scan(image, QRect(10, 10, 5, 5)).covered.empty());
}

// What changed between a shape held and an image: applying it to the held shape gives the
// image's, and nothing is sent where nothing changed.
void TestShapeScanner::changes_data()
{
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<int>("covered"); // pixels added
    QTest::addColumn<int>("uncovered"); // pixels removed
    QTest::newRow("nothing changed")
        << QStringList { "..##..", ".####." } << QStringList { "..##..", ".####." } << 0 << 0;
    QTest::newRow("moved right by one") << QStringList { "##....", "##....", "......" }
                                        << QStringList { ".##...", ".##...", "......" } << 2 << 2;
    // Only the last column differs: it is lost in rows 0 and 2 and gained in row 1.
    QTest::newRow("a glyph changed") << QStringList { "#.#.##", "###.#.", "#.#.##" }
                                     << QStringList { "#.#.#.", "###.##", "#.#.#." } << 1 << 2;
    QTest::newRow("all gone") << QStringList { "####", "####" } << QStringList { "....", "...." }
                              << 0 << 8;
    QTest::newRow("all new") << QStringList { "....", "...." } << QStringList { "####", "##.." }
                             << 6 << 0;
}

void TestShapeScanner::changes()
{
    QFETCH(QStringList, held);
    QFETCH(QStringList, now);
    QFETCH(int, covered);
    QFETCH(int, uncovered);
    const QImage image = imageOf(now, QImage::Format_ARGB32_Premultiplied);
    const QImage heldShape
        = imageOf(held, QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_Alpha8);
    // The held alpha is 128 where drawn; the mask passed to scanChanges has 0xFF there and 0
    // elsewhere.
    QImage heldMask(heldShape.size(), QImage::Format_Alpha8);
    for (int y = 0; y < heldShape.height(); ++y) {
        for (int x = 0; x < heldShape.width(); ++x)
            heldMask.scanLine(y)[x] = heldShape.constScanLine(y)[x] ? 0xFF : 0;
    }
    ShapeRuns runs;
    ShapeScanner::scanChanges(image, heldMask, image.rect(), runs);
    QVERIFY(banded(runs.covered));
    QVERIFY(banded(runs.uncovered));
    // The rectangles of a QRegion never overlap, so their areas add up to a pixel count.
    auto area = [](const QRegion &region) {
        int n = 0;
        for (const QRect &r : region)
            n += r.width() * r.height();
        return n;
    };
    QCOMPARE(area(regionOf(runs.covered)), covered);
    QCOMPARE(area(regionOf(runs.uncovered)), uncovered);
    const QRegion before = regionOf(ShapeScanner::scan(heldMask, heldMask.rect()).covered);
    const QRegion after = regionOf(ShapeScanner::scan(image, image.rect()).covered);
    // Removal comes last, so a pixel wrongly listed in both would end up missing.
    QCOMPARE((before + regionOf(runs.covered)) - regionOf(runs.uncovered), after);
}

QTEST_MAIN(TestShapeScanner)
#include "tst_shapescanner.moc"
