// The element painter on images, without a display: every pixel painted lies within the bounds,
// long polylines give the pixels of one stroke, far ellipses their true shape, and what the
// painter keeps for texts stays bounded.
#include "elementpainter.h"
#include "elements.h"
#include "pixelcounts.h"
#include "pointprobe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <map>

#include <cmath>

using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;
using kavelo::TextLayouts;

using drawingtest::differingPixels;
using drawingtest::drawnPixels;

namespace {

constexpr QSize Canvas(400, 300);

QImage blank(QSize size = Canvas)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// An element of two points or more, for a failure's message.
QString described(const Element &e)
{
    return QStringLiteral("kind %1, (%2,%3)-(%4,%5) width %6")
        .arg(int(e.kind))
        .arg(e.points[0].x())
        .arg(e.points[0].y())
        .arg(e.points[1].x())
        .arg(e.points[1].y())
        .arg(e.lineWidth);
}

// A point on an image of the given size or up to beyond pixels off it.
QPoint pointAround(QRandomGenerator &random, QSize size, int beyond)
{
    return QPoint(random.bounded(-beyond, size.width() + beyond),
        random.bounded(-beyond, size.height() + beyond));
}

// The rows of a test run drawn opaque and again smoothed.
void opaqueAndSmoothed()
{
    QTest::addColumn<bool>("translucent");
    QTest::newRow("opaque") << false;
    QTest::newRow("smoothed") << true;
}

Element polyline(int count, int width, quint32 seed, int spread)
{
    QRandomGenerator random(seed);
    const QPoint centre(Canvas.width() / 2, Canvas.height() / 2);
    std::vector<QPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back(centre
            + QPoint(random.bounded(-spread, spread + 1), random.bounded(-spread, spread + 1)));
    return elementtest::polyline(
        std::move(points), { .colour = 0x0000FF /* red */, .width = width });
}

Element text(
    const QString &content, const QString &font = QStringLiteral("DejaVu Sans"), int size = 20)
{
    return elementtest::text(QPoint(10, 10), content, font, size);
}

} // namespace

class TestElementPainter : public QObject
{
    Q_OBJECT

private slots:
    void paintsWithinBounds_data();
    void paintsWithinBounds();
    void skippedAreasStayUntouched_data();
    void skippedAreasStayUntouched();
    void partsPaintAsTheWhole_data();
    void partsPaintAsTheWhole();
    void longPolylineIsOneStroke_data();
    void longPolylineIsOneStroke();
    void farEllipseHasTrueShape_data();
    void farEllipseHasTrueShape();
    void farEllipseHitsAgreeWithPaint_data();
    void farEllipseHitsAgreeWithPaint();
    void textLayoutsStayBounded();
    void singleColourElements();
    void forgottenTextIsDropped();
    void manyFontNamesShareFonts();
    void longTextIsLaidOutAsFarAsVisible();
};

void TestElementPainter::paintsWithinBounds_data()
{
    opaqueAndSmoothed();
}

// What lies outside an element's bounds is never cleared when it changes or goes: such pixels
// would stay on screen. Thin outlines of flat ellipses of an odd height are stepped far beyond
// their corners, left and right; miter joins of sharp turns reach twice the pen's width.
void TestElementPainter::paintsWithinBounds()
{
    QFETCH(bool, translucent);
    ElementPainter painter;
    painter.setTranslucent(translucent);
    const QPoint origin(-200, -100); // the image's first pixel, in the painter's coordinates
    QImage image = blank(QSize(1500, 400));
    QRandomGenerator random(17);
    std::vector<Element> elements;
    for (int height : { 3, 5, 7, 11, 31, 32 }) {
        for (int width : { 80, 297, 1085 }) {
            elements.push_back(elementtest::ellipse(QPoint(0, 150), QPoint(width, 150 + height)));
        }
    }
    for (int i = 0; i < 120; ++i) {
        const ElementKind kind = i % 2 ? ElementKind::Polyline : ElementKind::Line;
        const int width = 1 + random.bounded(12);
        const int count = kind == ElementKind::Line ? 2 : 3 + random.bounded(6);
        // Sharp turns: back and forth across a narrow band.
        std::vector<QPoint> points;
        for (int k = 0; k < count; ++k)
            points.emplace_back(random.bounded(-150, 1250), 100 + random.bounded(k % 2 ? 120 : 40));
        elements.push_back(elementtest::element(kind, std::move(points), { .width = width }));
    }
    for (const Element &e : elements) {
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.translate(-origin);
            painter.paint(p, e);
        }
        const QRect bounds = painter.bounds(e);
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                outside += qAlpha(line[x]) != 0 && !bounds.contains(QPoint(x, y) + origin);
        }
        QVERIFY2(outside == 0,
            qPrintable(QStringLiteral("kind %1, width %2, from (%3, %4) to (%5, %6): %7 pixels "
                                      "outside the bounds")
                           .arg(int(e.kind))
                           .arg(e.lineWidth)
                           .arg(e.points.front().x())
                           .arg(e.points.front().y())
                           .arg(e.points.back().x())
                           .arg(e.points.back().y())
                           .arg(outside)));
    }
}

void TestElementPainter::longPolylineIsOneStroke_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("spread");
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<QPoint>("shift"); // the painter's translation after the clip
    const QRect all(QPoint(0, 0), Canvas);
    const QRect part(150, 100, 90, 70);
    const QPoint none(0, 0), moved(-60, 45);
    QTest::newRow("thin") << 2000 << 1 << 150 << all << none;
    QTest::newRow("thin, part") << 2000 << 1 << 150 << part << none;
    QTest::newRow("width 3") << 700 << 3 << 120 << all << none;
    QTest::newRow("width 9, part") << 600 << 9 << 190 << part << none;
    QTest::newRow("width 9, part, translated") << 600 << 9 << 190 << part << moved;
    QTest::newRow("width 40, whole tiles") << 400 << 40 << 180 << all << none;
    QTest::newRow("width 40, part") << 400 << 40 << 180 << part << none;
    QTest::newRow("width 40, part, translated") << 400 << 40 << 180 << part << moved;
    QTest::newRow("width 200 beyond the canvas") << 300 << 200 << 600 << all << none;
    QTest::newRow("short steps, width 25") << 3000 << 25 << 30 << all << none;
}

// Opaque drawing of a long polyline (stroked in runs, whole tiles filled, only where painted)
// gives exactly the pixels of one stroke of the whole polyline.
void TestElementPainter::longPolylineIsOneStroke()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, spread);
    QFETCH(QRect, clip);
    QFETCH(QPoint, shift);
    for (quint32 seed : { 1u, 2u, 3u }) {
        const Element e = polyline(count, width, seed, spread);
        QImage expected = blank(), actual = blank();
        {
            QPainter p(&expected);
            p.setClipRect(clip);
            p.translate(shift);
            p.setPen(QPen(Qt::red, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawPolyline(e.points.data(), int(e.points.size()));
        }
        {
            QPainter p(&actual);
            p.setClipRect(clip);
            p.translate(shift);
            ElementPainter painter;
            painter.paint(p, e);
        }
        QVERIFY(drawnPixels(expected) > 0);
        QCOMPARE(differingPixels(actual, expected), 0);
    }
}

void TestElementPainter::farEllipseHasTrueShape_data()
{
    QTest::addColumn<QPoint>("from"); // the two corners
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("column");
    // Centre (1000000, 500), half-width 1000000, half-height 500: at x = 1280 the true
    // outline is 25.3 pixels above and below the centre line.
    QTest::newRow("outline") << QPoint(0, 0) << QPoint(2000000, 1000) << false << 1280;
    QTest::newRow("filled") << QPoint(0, 0) << QPoint(2000000, 1000) << true << 1280;
    QTest::newRow("outline, corners swapped")
        << QPoint(2000000, 1000) << QPoint(0, 0) << false << 1280;
    QTest::newRow("outline, nearer the tip")
        << QPoint(0, 0) << QPoint(2000000, 1000) << false << 100;
    QTest::newRow("far left, reaching the screen")
        << QPoint(-3000000, 0) << QPoint(1300, 1000) << false << 1200;
    QTest::newRow("as wide as an int") << QPoint(0, 0) << QPoint(2147483647, 1000) << true << 1280;
}

// The rows a far ellipse covers in one column are those of the true ellipse, within a pixel.
void TestElementPainter::farEllipseHasTrueShape()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, filled);
    QFETCH(int, column);
    const Element e = elementtest::ellipse(from, to, { .colour = 0x0000FF, .filled = filled });
    const double left = std::min(from.x(), to.x()), right = std::max(from.x(), to.x());
    const double top = std::min(from.y(), to.y()), bottom = std::max(from.y(), to.y());
    const double cx = (left + right) / 2, rx = (right - left) / 2;
    const double cy = (top + bottom) / 2, ry = (bottom - top) / 2;
    const double u = (column + 0.5 - cx) / rx;
    const double half = ry * std::sqrt(std::max(0.0, 1 - u * u));

    QImage image = blank(QSize(1400, 1100));
    {
        QPainter p(&image);
        ElementPainter painter;
        painter.paint(p, e);
    }
    int first = -1, last = -1, lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(column, y)) == 0)
            continue;
        if (first < 0)
            first = y;
        last = y;
        ++lit;
    }
    QVERIFY2(first >= 0, "nothing drawn in the column");
    QVERIFY2(std::abs(first - (cy - half)) <= 1.5, qPrintable(QString::number(first)));
    QVERIFY2(std::abs(last - (cy + half)) <= 1.5, qPrintable(QString::number(last)));
    if (filled)
        QCOMPARE(lit, last - first + 1);
    else
        QVERIFY(lit < 10); // two short runs, not a band
}

void TestElementPainter::farEllipseHitsAgreeWithPaint_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<bool>("filled");
    QTest::newRow("opaque outline") << false << false;
    QTest::newRow("opaque area") << false << true;
    QTest::newRow("smoothed outline") << true << false;
    QTest::newRow("smoothed area") << true << true;
}

// Far beyond the coordinate limit, and far beyond a one-pixel probe's image: painting does not
// depend on the size of the image painted on.
void TestElementPainter::farEllipseHitsAgreeWithPaint()
{
    QFETCH(bool, translucent);
    QFETCH(bool, filled);
    const Element e = elementtest::ellipse(QPoint(-100, 200), QPoint(3000000, 900),
        { .colour = 0x0000FF, .width = 7, .filled = filled });
    ElementPainter painter;
    painter.setTranslucent(translucent);
    const QRect screen(0, 0, 1280, 1024);
    QImage image = blank(screen.size());
    {
        QPainter p(&image);
        painter.paint(p, e);
    }
    // The hit test paints the element into the pixel asked about: it must agree with the screen.
    int lit = 0;
    for (int y = 0; y < image.height(); y += 16) {
        for (int x = 0; x < image.width(); x += 16) {
            const bool painted = qAlpha(image.pixel(x, y)) != 0;
            lit += painted;
            QCOMPARE(kavelo::PointProbe(painter, QPoint(x, y)).covers(e), painted);
        }
    }
    QVERIFY(lit > 0);
}

// Drawn opaque, hard-edged glyphs are of the pen's colour alone; smoothed ones, bitmaps and
// texts too large to look at are not taken to be.
void TestElementPainter::singleColourElements()
{
    ElementPainter painter;
    const Element line = elementtest::line(QPoint(0, 0), QPoint(40, 30));
    const Element bitmap
        = elementtest::bitmap(QPoint(0, 0), QImage(4, 4, QImage::Format_ARGB32_Premultiplied));
    QVERIFY(painter.singleColour(line));
    QVERIFY(painter.singleColour(text(QStringLiteral("Kavelo 123"))));
    QVERIFY(!painter.singleColour(bitmap));
    QVERIFY(!painter.singleColour(
        text(QString(400, QLatin1Char('W')), QStringLiteral("DejaVu Sans"), 60)));
    painter.setTranslucent(true);
    QVERIFY(!painter.singleColour(text(QStringLiteral("Kavelo 123"))));
    QVERIFY(!painter.singleColour(line));
}

// Distinct large texts made one after the other keep at most the byte bound laid out.
void TestElementPainter::textLayoutsStayBounded()
{
    ElementPainter painter;
    QImage image = blank();
    QPainter p(&image);
    const QString filler(256 * 1024, QLatin1Char('m'));
    for (int i = 0; i < 80; ++i) {
        const Element e = text(QString::number(i) + filler);
        painter.bounds(e);
        painter.paint(p, e);
        QVERIFY(painter.textLayouts().textBytes() <= TextLayouts::MaxTextBytes);
    }
    QVERIFY(painter.textLayouts().textCount() < 80);
    for (int i = 0; i < 2 * TextLayouts::MaxTexts; ++i)
        painter.bounds(text(QString::number(i)));
    QVERIFY(painter.textLayouts().textCount() <= TextLayouts::MaxTexts);
}

void TestElementPainter::forgottenTextIsDropped()
{
    ElementPainter painter;
    const Element a = text(QStringLiteral("first")), b = text(QStringLiteral("second"));
    const QRect boundsA = painter.bounds(a);
    painter.bounds(b);
    QCOMPARE(painter.textLayouts().textCount(), 2);
    const qsizetype bytes = painter.textLayouts().textBytes();
    painter.forget(a);
    QCOMPARE(painter.textLayouts().textCount(), 1);
    QVERIFY(painter.textLayouts().textBytes() < bytes);
    painter.clearCaches();
    QCOMPARE(painter.textLayouts().textCount(), 0);
    QCOMPARE(painter.textLayouts().textBytes(), 0);
    QCOMPARE(painter.bounds(a), boundsA); // laid out again, the same
}

// Names the font system does not know all fall back to one family and share its font.
void TestElementPainter::manyFontNamesShareFonts()
{
    ElementPainter painter;
    const QRect known = painter.bounds(text(QStringLiteral("Hello")));
    for (int i = 0; i < 300; ++i) {
        const Element e = text(QStringLiteral("Hello"), QStringLiteral("NoSuchFont%1").arg(i));
        painter.bounds(e);
    }
    QVERIFY(painter.textLayouts().fontCount() <= 2);
    QVERIFY(painter.textLayouts().textCount() <= 2);
    QVERIFY(known.width() > 20);
}

// A text far longer than any screen is laid out only as far as it can be seen: its bounds
// stop at the coordinate range, and the visible part looks as the short text does.
void TestElementPainter::longTextIsLaidOutAsFarAsVisible()
{
    ElementPainter painter;
    const QString word = QStringLiteral("Overlay ");
    const Element shortText = text(word.repeated(20), QStringLiteral("DejaVu Sans"), 200);
    const Element longText = text(word.repeated(128 * 1024), QStringLiteral("DejaVu Sans"), 200);
    const QRect bounds = painter.bounds(longText);
    QVERIFY(bounds.right() > ElementPainter::CoordinateLimit);
    QVERIFY(bounds.right() < 4 * ElementPainter::CoordinateLimit);

    QImage a = blank(), b = blank();
    {
        QPainter p(&a);
        painter.paint(p, shortText);
    }
    {
        QPainter p(&b);
        painter.paint(p, longText);
    }
    QVERIFY(drawnPixels(a) > 0);
    QCOMPARE(differingPixels(a, b), 0);
}

void TestElementPainter::skippedAreasStayUntouched_data()
{
    opaqueAndSmoothed();
}

// An element the painter would skip for an area (it does not reach it) paints no pixel there:
// lines, rectangles, ellipses and polylines (open, closed, filled) of every width, each painted
// whole onto an image, against areas around, beside and inside them; and skipping happens for
// each kind, or the check would check nothing.
void TestElementPainter::skippedAreasStayUntouched()
{
    QFETCH(bool, translucent);
    ElementPainter painter;
    painter.setTranslucent(translucent);
    QRandomGenerator random(41);
    const ElementKind kinds[] = { ElementKind::Line, ElementKind::Ellipse, ElementKind::Rectangle,
        ElementKind::Polyline };
    std::map<ElementKind, int> skipped;
    auto anywhere = [&] { return pointAround(random, Canvas, 40); };
    for (int round = 0; round < 800; ++round) {
        const int width = 1 + random.bounded(6);
        Element e = elementtest::element(kinds[round % 4], { anywhere(), anywhere() },
            { .colour = 0x00FF00, .width = width, .filled = round % 16 == 2 /* a rectangle */ });
        if (e.kind == ElementKind::Polyline) {
            // Sharp turns give the longest miter joins.
            for (int more = random.bounded(12); more > 0; --more)
                e.points.push_back(more % 3 ? anywhere() : e.points[e.points.size() - 2]);
            if (round % 3 == 0) {
                e.points.push_back(e.points.front());
                e.filled = round % 2 == 1;
            }
        }
        QImage image = blank();
        {
            QPainter p(&image);
            painter.paint(p, e);
        }
        for (int a = 0; a < 20; ++a) {
            const QRect area(random.bounded(Canvas.width()), random.bounded(Canvas.height()),
                1 + random.bounded(80), 1 + random.bounded(80));
            if (painter.mayReach(e, area))
                continue;
            ++skipped[e.kind];
            const QRect inside = area & image.rect();
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    if (qAlpha(image.pixel(x, y)) != 0)
                        QFAIL(qPrintable(
                            QStringLiteral("%1 paints %2,%3 of an area it was skipped for")
                                .arg(described(e))
                                .arg(x)
                                .arg(y)));
                }
            }
        }
    }
    for (ElementKind kind : kinds) {
        // Hard-edged ellipses are never skipped: they can stray from the curve.
        if (kind != ElementKind::Ellipse || translucent)
            QVERIFY2(skipped[kind] > 300, qPrintable(QString::number(skipped[kind])));
    }
}

void TestElementPainter::partsPaintAsTheWhole_data()
{
    opaqueAndSmoothed();
}

// Painted within a clip that cuts it, an element gives each pixel there what painting it whole
// gives (a repaint of a part of the screen must equal a full one): outlines and filled
// rectangles, lines, ellipses, cut by parts of every size and place.
void TestElementPainter::partsPaintAsTheWhole()
{
    QFETCH(bool, translucent);
    ElementPainter painter;
    painter.setTranslucent(translucent);
    QRandomGenerator random(43);
    const QSize size(640, 480);
    const ElementKind kinds[] = { ElementKind::Rectangle, ElementKind::Line, ElementKind::Ellipse };
    auto anywhere = [&] { return pointAround(random, size, 20); };
    for (int round = 0; round < 150; ++round) {
        const int width = 1 + random.bounded(5);
        Element e = elementtest::element(kinds[round % 3], { anywhere(), anywhere() },
            { .colour = 0x9F3C3E, .width = width, .filled = round % 2 == 1 });
        QRect part(random.bounded(size.width()), random.bounded(size.height()),
            1 + random.bounded(240), 1 + random.bounded(120));
        if (round == 0) {
            // An outline along the first row, the part cutting it on the right: QPainter's
            // smoothed fill of a rectangle the clip cuts leaves such pixels a step short of
            // opaque.
            e.lineWidth = 2;
            e.points = { QPoint(516, 105), QPoint(150, 0) };
            part = QRect(64, 0, 448, 64);
        }
        QImage whole = blank(size);
        {
            QPainter p(&whole);
            painter.paint(p, e);
        }
        QImage cut = blank(size);
        {
            QPainter p(&cut);
            p.setClipRect(part);
            painter.paint(p, e);
        }
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb expected = part.contains(x, y) ? whole.pixel(x, y) : 0;
                if (cut.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: %2,%3 is %4 within the part, %5 whole")
                                         .arg(described(e))
                                         .arg(x)
                                         .arg(y)
                                         .arg(cut.pixel(x, y), 8, 16)
                                         .arg(expected, 8, 16)));
            }
        }
    }
}

QTEST_MAIN(TestElementPainter)
#include "tst_elementpainter.moc"
