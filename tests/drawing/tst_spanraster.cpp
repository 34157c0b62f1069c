// Elements drawn opaque straight into an image, row by row, give QPainter's own pixels: each
// kind is painted on a 32-bit and an 8-bit image (drawn by rows) and on a 24-bit one (which only
// QPainter draws on), within a clip and through a translation, and the three must agree pixel for
// pixel. Hit tests, which paint one pixel, agree with the painted image.
#include "elementpainter.h"
#include "elements.h"
#include "pointprobe.h"
#include "spanraster.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;

namespace {

constexpr QSize Canvas(160, 120);
const QRect Clip(7, 5, 140, 104); // device pixels
const QPoint Shift(-3, 4); // library coordinates to device pixels

// The element painted in red, within the clip, through the translation.
QImage paintedOn(QImage::Format format, const Element &e)
{
    QImage image(Canvas, format);
    image.fill(0);
    ElementPainter painter;
    QPainter p(&image);
    p.setClipRect(Clip);
    p.translate(Shift);
    painter.paint(p, e);
    return image;
}

// Which pixels an image has painted within the clip, whatever its format. (QPainter's thin
// ellipses can set a pixel just beyond the clip, where the rows set none.)
QImage coverage(const QImage &image)
{
    QImage mask(image.size(), QImage::Format_Alpha8);
    mask.fill(0);
    for (int y = Clip.top(); y <= Clip.bottom(); ++y) {
        for (int x = Clip.left(); x <= Clip.right(); ++x) {
            const bool set = image.format() == QImage::Format_Alpha8
                ? image.constScanLine(y)[x] != 0
                : (image.pixel(x, y) & 0xFFFFFFu) != 0;
            mask.scanLine(y)[x] = set ? 0xFF : 0;
        }
    }
    return mask;
}

int differing(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            n += a.constScanLine(y)[x] != b.constScanLine(y)[x];
    }
    return n;
}

int count(const QImage &mask)
{
    int n = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x)
            n += mask.constScanLine(y)[x] != 0;
    }
    return n;
}

// Random elements of one kind, inside the image (QPainter moves what leaves the image).
Element make(QRandomGenerator &random, ElementKind kind, int width, bool filled, int points)
{
    auto point = [&] {
        return QPoint(random.bounded(Canvas.width()), random.bounded(Canvas.height())) - Shift;
    };
    std::vector<QPoint> made { point() };
    for (int i = 1; i < points; ++i) {
        // Now and then a step of a pixel or two, or back the same way: where thin polylines
        // turn sharply.
        const int pick = random.bounded(4);
        if (pick == 0)
            made.push_back(made.back() + QPoint(random.bounded(-2, 3), random.bounded(-2, 3)));
        else if (pick == 1 && i >= 2)
            made.push_back(made[i - 2]);
        else
            made.push_back(point());
    }
    return elementtest::element(
        kind, std::move(made), { .colour = 0x0000FF, .width = width, .filled = filled });
}

} // namespace

class TestSpanRaster : public QObject
{
    Q_OBJECT

private slots:
    void sameAsPainter_data();
    void sameAsPainter();
    void hitsAgreeWithPaint();
    void ellipseRowsInBands();
    void wideLinesInBands_data();
    void wideLinesInBands();
    void downwardChains();
    void farLineIsCutToTheClip();
    void onlyUnblendedImages();
    void recolourSetsOnlyTheOldColour_data();
    void recolourSetsOnlyTheOldColour();
};

void TestSpanRaster::sameAsPainter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("points");
    const int line = int(ElementKind::Line), rect = int(ElementKind::Rectangle);
    const int ellipse = int(ElementKind::Ellipse), polyline = int(ElementKind::Polyline);
    QTest::newRow("line 1") << line << 1 << false << 2;
    QTest::newRow("line 2") << line << 2 << false << 2;
    QTest::newRow("line 3") << line << 3 << false << 2;
    QTest::newRow("line 6") << line << 6 << false << 2;
    QTest::newRow("rectangle 1") << rect << 1 << false << 2;
    QTest::newRow("rectangle 4") << rect << 4 << false << 2;
    QTest::newRow("rectangle filled") << rect << 2 << true << 2;
    QTest::newRow("ellipse 1") << ellipse << 1 << false << 2;
    QTest::newRow("ellipse 2") << ellipse << 2 << false << 2;
    QTest::newRow("ellipse 3") << ellipse << 3 << false << 2;
    QTest::newRow("ellipse 9") << ellipse << 9 << false << 2;
    QTest::newRow("ellipse filled") << ellipse << 1 << true << 2;
    QTest::newRow("polyline of 2") << polyline << 1 << false << 2;
    QTest::newRow("polyline of 3") << polyline << 1 << false << 3;
    QTest::newRow("polyline of 6") << polyline << 1 << false << 6;
}

void TestSpanRaster::sameAsPainter()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(bool, filled);
    QFETCH(int, points);
    QRandomGenerator random(uint(kind * 100 + width * 10 + points + filled));
    int casesWithPixels = 0;
    for (int i = 0; i < 300; ++i) {
        const Element e = make(random, ElementKind(kind), width, filled, points);
        if (e.kind == ElementKind::Polyline && e.points.front() == e.points.back())
            continue; // closed: QPainter draws it
        const QImage expected = coverage(paintedOn(QImage::Format_RGB888, e));
        const QImage wide = coverage(paintedOn(QImage::Format_ARGB32_Premultiplied, e));
        const QImage narrow = coverage(paintedOn(QImage::Format_Alpha8, e));
        const int off = differing(wide, expected), offNarrow = differing(narrow, expected);
        if (off || offNarrow) {
            QString where;
            for (const QPoint &p : e.points)
                where += QStringLiteral(" %1,%2").arg(p.x()).arg(p.y());
            QFAIL(qPrintable(QStringLiteral("%1 and %2 pixels differ; points%3")
                                 .arg(off)
                                 .arg(offNarrow)
                                 .arg(where)));
        }
        casesWithPixels += count(expected) > 0;
    }
    QVERIFY(casesWithPixels > 200);
}

void TestSpanRaster::hitsAgreeWithPaint()
{
    QRandomGenerator random(11);
    ElementPainter painter;
    for (int i = 0; i < 12; ++i) {
        const ElementKind kind
            = std::array { ElementKind::Line, ElementKind::Ellipse, ElementKind::Polyline }[i % 3];
        const int width = kind == ElementKind::Polyline ? 1 : 1 + i % 3;
        const Element e = make(random, kind, width, false, 4);
        if (e.kind == ElementKind::Polyline && e.points.front() == e.points.back())
            continue;
        const QImage image = coverage(paintedOn(QImage::Format_ARGB32_Premultiplied, e));
        for (int y = Clip.top(); y <= Clip.bottom(); y += 3) {
            for (int x = Clip.left(); x <= Clip.right(); ++x) {
                const bool lit = image.constScanLine(y)[x] != 0;
                if (kavelo::PointProbe(painter, QPoint(x, y) - Shift).covers(e) != lit)
                    QFAIL(
                        qPrintable(QStringLiteral("hit test and paint differ at %1,%2, element %3")
                                       .arg(x)
                                       .arg(y)
                                       .arg(i)));
            }
        }
    }
}

// An ellipse painted a band of rows at a time (as a repaint of a few rows paints it, from only the
// edges, or the steps, that reach those rows) has the pixels of the whole ellipse painted at once:
// bands of one to a few rows, across its top and bottom, its widest rows and the rows where its
// outline starts and ends, for sizes that divide the outline from 16 to 1024 edges.
void TestSpanRaster::ellipseRowsInBands()
{
    const QSize canvas(900, 700);
    auto paint = [&](const Element &e, int bandHeight) {
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        ElementPainter painter;
        QPainter p(&image);
        for (int top = 0; top < canvas.height(); top += bandHeight) {
            p.setClipRect(QRect(0, top, canvas.width(), bandHeight));
            painter.paint(p, e);
        }
        return image;
    };
    QRandomGenerator random(17);
    for (const int size : { 6, 23, 70, 200, 420, 640 }) {
        for (int i = 0; i < 6; ++i) {
            const QPoint corner(20 + random.bounded(200), 10 + random.bounded(40));
            const Element e = elementtest::ellipse(corner,
                corner
                    + QPoint(
                        size + random.bounded(size / 2 + 1), size - random.bounded(size / 3 + 1)),
                // Thin ones stepped, only the steps in the band painted.
                { .colour = 0x00FF00, .width = 1 + i % 4, .filled = i == 5 });
            const QImage whole = paint(e, canvas.height());
            for (const int band : { 1, 2, 3, 7 }) {
                const QImage banded = paint(e, band);
                if (banded != whole)
                    QFAIL(qPrintable(QStringLiteral("size %1, width %2%3: bands of %4 rows differ")
                                         .arg(size)
                                         .arg(e.lineWidth)
                                         .arg(e.filled ? ", filled" : "")
                                         .arg(band)));
            }
        }
    }
}

void TestSpanRaster::wideLinesInBands_data()
{
    QTest::addColumn<bool>("smoothed");
    QTest::newRow("opaque") << false;
    QTest::newRow("smoothed") << true;
}

// A wide line painted a band of rows at a time, as a repaint of part of it paints it, has the
// pixels of the line painted whole: lines in every direction, level, upright and at 45 degrees
// among them (where edges pass through pixel centres).
void TestSpanRaster::wideLinesInBands()
{
    QFETCH(bool, smoothed);
    const QSize canvas(300, 240);
    auto paint = [&](const Element &e, int bandHeight) {
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        ElementPainter painter;
        painter.setTranslucent(smoothed);
        QPainter p(&image);
        for (int top = 0; top < canvas.height(); top += bandHeight) {
            p.setClipRect(QRect(0, top, canvas.width(), bandHeight));
            painter.paint(p, e);
        }
        return image;
    };
    QRandomGenerator random(29);
    for (int i = 0; i < 60; ++i) {
        const QPoint a(20 + random.bounded(260), 20 + random.bounded(200));
        const int length = random.bounded(-120, 121);
        const QPoint b
            = std::array { a + QPoint(length, 0), a + QPoint(0, length), a + QPoint(length, length),
                  QPoint(random.bounded(canvas.width()), random.bounded(canvas.height())) }[i % 4];
        const Element e = elementtest::line(a, b, { .colour = 0xFF8000, .width = 2 + i % 5 });
        const QImage whole = paint(e, canvas.height());
        QVERIFY(whole.pixel(a) != 0);
        for (const int band : { 1, 3, 7 }) {
            if (paint(e, band) != whole)
                QFAIL(qPrintable(QStringLiteral("%1,%2 to %3,%4, width %5: bands of %6 rows differ")
                                     .arg(a.x())
                                     .arg(a.y())
                                     .arg(b.x())
                                     .arg(b.y())
                                     .arg(e.lineWidth)
                                     .arg(band)));
        }
    }
}

// An outline given as chains that each run downwards fills as the same closed outline does; a
// chain that turns upwards is refused, painting nothing.
void TestSpanRaster::downwardChains()
{
    auto fill = [](auto draw) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        QPainter p(&image);
        p.setClipRect(QRect(2, 3, 30, 30));
        auto raster = kavelo::SpanRaster::of(p, qRgb(255, 0, 0));
        bool taken = raster && draw(*raster);
        return std::make_pair(taken, image);
    };
    // A quadrilateral split at its top (5.3, 1.2) and bottom (20.5, 36.7) vertices.
    const QPointF outline[] = { { 5.3, 1.2 }, { 30.2, 10.6 }, { 20.5, 36.7 }, { 0.4, 17.5 } };
    const QPointF halves[] = { { 5.3, 1.2 }, { 30.2, 10.6 }, { 20.5, 36.7 }, { 5.3, 1.2 },
        { 0.4, 17.5 }, { 20.5, 36.7 } };
    const int ends[] = { 3, 6 };
    const auto whole = fill([&](kavelo::SpanRaster &r) {
        r.fillPolygon(outline, 4);
        return true;
    });
    const auto chained
        = fill([&](kavelo::SpanRaster &r) { return r.fillMonotone(halves, ends, 2); });
    QVERIFY(chained.first);
    QCOMPARE(chained.second, whole.second);
    QVERIFY(whole.second.pixel(15, 15) != 0);

    const QPointF turning[] = { { 5, 1 }, { 30, 20 }, { 20, 10 }, { 5, 1 }, { 0, 30 } };
    const int turningEnds[] = { 3, 5 };
    const auto refused
        = fill([&](kavelo::SpanRaster &r) { return r.fillMonotone(turning, turningEnds, 2); });
    QVERIFY(!refused.first);
    QImage empty(40, 40, QImage::Format_ARGB32_Premultiplied);
    empty.fill(0);
    QCOMPARE(refused.second, empty);
}

// A line across the whole coordinate range costs only the pixels in the clip, and its pixels
// there are those of the same line painted with a larger clip.
void TestSpanRaster::farLineIsCutToTheClip()
{
    for (const int width : { 1, 5 }) {
        const Element e = elementtest::line(
            QPoint(-ElementPainter::CoordinateLimit, -ElementPainter::CoordinateLimit / 3),
            QPoint(ElementPainter::CoordinateLimit, ElementPainter::CoordinateLimit / 3 + 77),
            { .colour = 0xFF, .width = width });
        ElementPainter painter;
        QImage small(Canvas, QImage::Format_ARGB32_Premultiplied), large = small;
        small.fill(0);
        large.fill(0);
        {
            QPainter p(&small);
            p.setClipRect(QRect(40, 0, 20, Canvas.height()));
            p.translate(-100, 0);
            painter.paint(p, e);
        }
        {
            QPainter p(&large);
            p.translate(-100, 0);
            painter.paint(p, e);
        }
        const QImage a = coverage(small), b = coverage(large);
        int inClip = 0;
        for (int y = 0; y < Canvas.height(); ++y) {
            for (int x = 0; x < Canvas.width(); ++x) {
                const bool expected = x >= 40 && x < 60 && b.constScanLine(y)[x];
                QCOMPARE(a.constScanLine(y)[x] != 0, expected);
                inClip += expected;
            }
        }
        QVERIFY(inClip >= 20 * width);
    }
}

// Blending, partial opacity, scaling and formats it does not know are left to QPainter.
void TestSpanRaster::onlyUnblendedImages()
{
    QImage image(Canvas, QImage::Format_ARGB32_Premultiplied);
    QImage other(Canvas, QImage::Format_RGB888);
    QPainter p(&image);
    QVERIFY(kavelo::SpanRaster::of(p, 0xFF0000).has_value());
    p.setOpacity(0.5);
    QVERIFY(!kavelo::SpanRaster::of(p, 0xFF0000).has_value());
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_Xor);
    QVERIFY(!kavelo::SpanRaster::of(p, 0xFF0000).has_value());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.scale(2, 2);
    QVERIFY(!kavelo::SpanRaster::of(p, 0xFF0000).has_value());
    p.resetTransform();
    p.translate(0.5, 0);
    QVERIFY(!kavelo::SpanRaster::of(p, 0xFF0000).has_value());
    QPainter q(&other);
    QVERIFY(!kavelo::SpanRaster::of(q, 0xFF0000).has_value());
}

void TestSpanRaster::recolourSetsOnlyTheOldColour_data()
{
    sameAsPainter_data();
}

// Recoloured over stripes of two colours, an element changes exactly the pixels it covers that
// show the old colour; the stripes of the other colour, and everything it does not cover, stay.
// What only QPainter draws is not recoloured at all.
void TestSpanRaster::recolourSetsOnlyTheOldColour()
{
    QFETCH(int, kind);
    QFETCH(int, width);
    QFETCH(bool, filled);
    QFETCH(int, points);
    const QRgb old = qRgb(200, 10, 10), other = qRgb(10, 200, 10), now = qRgb(10, 10, 200);
    QImage stripes(Canvas, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < Canvas.height(); ++y) {
        for (int x = 0; x < Canvas.width(); ++x)
            stripes.setPixel(x, y, (x / 3 + y / 5) % 2 ? old : other);
    }
    QRandomGenerator random(uint(kind * 100 + width * 10 + points + filled));
    ElementPainter painter;
    int changedSome = 0;
    for (int i = 0; i < 60; ++i) {
        Element e = make(random, ElementKind(kind), width, filled, points);
        e.colour = 0xC80A0A; // now, as a COLORREF
        if (e.kind == ElementKind::Polyline && e.points.front() == e.points.back())
            continue; // closed: QPainter draws it
        const QImage covered = coverage(paintedOn(QImage::Format_ARGB32_Premultiplied, e));
        QImage image = stripes.copy();
        bool done;
        {
            QPainter p(&image);
            p.setClipRect(Clip);
            p.translate(Shift);
            done = painter.recolour(p, e, old);
        }
        if (!done) {
            // Left to QPainter (a flat thin ellipse): nothing changed.
            QCOMPARE(image, stripes);
            continue;
        }
        int changed = 0;
        for (int y = 0; y < Canvas.height(); ++y) {
            for (int x = 0; x < Canvas.width(); ++x) {
                const QRgb before = stripes.pixel(x, y);
                const bool wanted = covered.constScanLine(y)[x] != 0 && before == old;
                if (image.pixel(x, y) != (wanted ? now : before))
                    QFAIL(
                        qPrintable(QStringLiteral("element %1: pixel %2,%3").arg(i).arg(x).arg(y)));
                changed += wanted;
            }
        }
        changedSome += changed > 0;
    }
    QVERIFY2(changedSome > 20, qPrintable(QString::number(changedSome)));
    // An 8-bit image holds no colours: nothing is recoloured there.
    QImage alpha(Canvas, QImage::Format_Alpha8);
    alpha.fill(0);
    QPainter p(&alpha);
    QVERIFY(!painter.recolour(p, make(random, ElementKind(kind), width, filled, points), old));
}

QTEST_MAIN(TestSpanRaster)
#include "tst_spanraster.moc"
