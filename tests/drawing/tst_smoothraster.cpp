// Smoothed areas filled straight into an image, row by row, give QPainter's own pixels: random
// outlines (crossing themselves, reaching far beyond the image) and elements drawn smoothed are
// painted both ways, blended over a translucent background or as an 8-bit mask, within random
// clips, through a translation and at whole scales, and must agree bit for bit. Hit tests, which
// paint one pixel, agree with the painted mask.
#include "elementpainter.h"
#include "elements.h"
#include "pointprobe.h"
#include "smoothraster.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;
using kavelo::SmoothRaster;

namespace {

constexpr QSize Canvas(160, 120);
const QPoint Shift(-3, 4); // painter coordinates to image pixels
// The most a byte of a pixel may differ where QPainter cut the outline first (below): an edge
// moved by 1/64 pixel changes a pixel's coverage by at most 1/64, 4 of 255 steps.
constexpr int CutTolerance = 4;

QImage background(QImage::Format format)
{
    QImage image(Canvas, format);
    // Translucent, so that blending shows in every channel.
    image.fill(format == QImage::Format_Alpha8 ? QColor(0, 0, 0, 70) : QColor(30, 90, 150, 160));
    return image;
}

QRect randomClip(QRandomGenerator &random)
{
    const int left = random.bounded(Canvas.width() - 1), top = random.bounded(Canvas.height() - 1);
    return QRect(left, top, 1 + random.bounded(Canvas.width() - left),
        1 + random.bounded(Canvas.height() - top));
}

// The first pixel where two images of one format differ in a byte by more than tolerance, as
// text; empty when none does.
QString firstDifference(const QImage &a, const QImage &b, int tolerance = 0)
{
    const int bytes = a.depth() / 8;
    const auto differs = [bytes, tolerance](const uchar *p, const uchar *q) {
        for (int i = 0; i < bytes; ++i) {
            if (std::abs(int(p[i]) - int(q[i])) > tolerance)
                return true;
        }
        return false;
    };
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (differs(a.constScanLine(y) + x * bytes, b.constScanLine(y) + x * bytes))
                return QStringLiteral("pixel (%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return {};
}

QColor randomColour(QRandomGenerator &random)
{
    return QColor(random.bounded(256), random.bounded(256), random.bounded(256),
        random.bounded(2) ? 255 : random.bounded(1, 255));
}

Element randomElement(QRandomGenerator &random, ElementKind kind, bool filled, int reach)
{
    const int width = 1 + random.bounded(5);
    const COLORREF colour = random.bounded(0x1000000);
    const int transparency = random.bounded(3) * 35;
    auto coordinate = [&](int size) { return random.bounded(-reach, size + reach); };
    std::vector<QPoint> points;
    for (int i = 0; i < 2; ++i)
        points.emplace_back(coordinate(Canvas.width()), coordinate(Canvas.height()));
    return elementtest::element(kind, std::move(points),
        { .colour = colour, .width = width, .transparency = transparency, .filled = filled });
}

} // namespace

class TestSmoothRaster : public QObject
{
    Q_OBJECT

private slots:
    void polygonsAsPainter_data();
    void polygonsAsPainter();
    void elementsAsPainter_data();
    void elementsAsPainter();
    void probeAgreesWithMask();
    void refusesWhatItCannotDraw();
};

void TestSmoothRaster::polygonsAsPainter_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("reach"); // how far beyond the image vertices may lie
    QTest::addColumn<int>("scale"); // the painter's
    const int wide = QImage::Format_ARGB32_Premultiplied, mask = QImage::Format_Alpha8;
    QTest::newRow("triangles") << wide << 3 << 20 << 1;
    QTest::newRow("crossing outlines") << wide << 9 << 40 << 1;
    QTest::newRow("far beyond the image") << wide << 5 << 5000 << 1;
    QTest::newRow("masks") << mask << 7 << 40 << 1;
    QTest::newRow("scaled by 2") << wide << 9 << 40 << 2;
    QTest::newRow("masks scaled by 3") << mask << 6 << 40 << 3;
}

// Vertices anywhere (not only on whole or half pixels), outlines crossing themselves, level and
// upright edges, and edges on pixel borders: as QPainter fills them, smoothed, odd-even.
void TestSmoothRaster::polygonsAsPainter()
{
    QFETCH(int, format);
    QFETCH(int, vertices);
    QFETCH(int, reach);
    QFETCH(int, scale);
    QRandomGenerator random(vertices * 7919 + reach + scale);
    for (int round = 0; round < 300; ++round) {
        QPolygonF polygon;
        for (int i = 0; i < vertices; ++i) {
            double x = random.bounded(-reach * 64, (Canvas.width() + reach) * 64) / 64.0;
            double y = random.bounded(-reach * 64, (Canvas.height() + reach) * 64) / 64.0;
            if (i > 0 && random.bounded(6) == 0)
                y = polygon.back().y(); // level
            else if (i > 0 && random.bounded(6) == 0)
                x = polygon.back().x(); // upright
            else if (random.bounded(6) == 0)
                x = std::round(x);
            polygon << QPointF(x + random.generateDouble() / 1000, y);
        }
        const QColor colour
            = format == QImage::Format_Alpha8 ? QColor(Qt::black) : randomColour(random);
        const QRect clip = randomClip(random);
        QImage expected = background(QImage::Format(format));
        QImage actual = expected;
        {
            QPainter p(&expected);
            p.setClipRect(clip);
            p.translate(Shift);
            p.scale(scale, scale);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(polygon, Qt::OddEvenFill);
        }
        {
            QPainter p(&actual);
            p.setClipRect(clip);
            p.translate(Shift);
            p.scale(scale, scale);
            auto raster = SmoothRaster::of(p, colour);
            QVERIFY(raster);
            QVERIFY(raster->fillPolygon(polygon.constData(), int(polygon.size())));
        }
        // QPainter since Qt 6.5 first cuts an outline reaching more than 1024 pixels beyond the
        // image to the image (QPainterPath::intersected): the points where it cuts the edges are
        // rounded, which moves the edges by up to 1/64 pixel. There the two agree to within what
        // that moves a pixel's coverage; elsewhere bit for bit.
        const QRectF reached = QTransform::fromTranslate(Shift.x(), Shift.y())
                                   .scale(scale, scale)
                                   .mapRect(polygon.boundingRect());
        const bool cut = !QRectF(QRect(QPoint(0, 0), Canvas).adjusted(-1024, -1024, 1024, 1024))
                              .contains(reached);
        const QString difference = firstDifference(actual, expected, cut ? CutTolerance : 0);
        QVERIFY2(difference.isEmpty(),
            qPrintable(QStringLiteral("round %1, %2").arg(round).arg(difference)));
    }
}

void TestSmoothRaster::elementsAsPainter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("ratio"); // the images' pixels per unit, as on a scaled screen
    const int wide = QImage::Format_ARGB32_Premultiplied, mask = QImage::Format_Alpha8;
    const int line = int(ElementKind::Line), ellipse = int(ElementKind::Ellipse);
    QTest::newRow("lines") << line << false << wide << 1;
    QTest::newRow("ellipse outlines") << ellipse << false << wide << 1;
    QTest::newRow("filled ellipses") << ellipse << true << wide << 1;
    QTest::newRow("lines as masks") << line << false << mask << 1;
    QTest::newRow("ellipse outlines as masks") << ellipse << false << mask << 1;
    QTest::newRow("lines, pixel ratio 2") << line << false << wide << 2;
    QTest::newRow("ellipse outlines, pixel ratio 2") << ellipse << false << wide << 2;
}

// Elements drawn smoothed, as the overlay paints them, against the same drawn by QPainter alone.
void TestSmoothRaster::elementsAsPainter()
{
    QFETCH(int, kind);
    QFETCH(bool, filled);
    QFETCH(int, format);
    QFETCH(int, ratio);
    ElementPainter rows, painterOnly;
    for (ElementPainter *painter : { &rows, &painterOnly })
        painter->setTranslucent(true);
    painterOnly.setPainterOnly(true);
    QRandomGenerator random(kind * 31 + filled + format + ratio);
    for (int round = 0; round < 200; ++round) {
        const Element e
            = randomElement(random, ElementKind(kind), filled, round % 4 == 0 ? 400 : 30);
        const QColor solid = format == QImage::Format_Alpha8 ? QColor(Qt::black) : QColor();
        const QRect clip = randomClip(random);
        QImage expected = background(QImage::Format(format));
        QImage actual = expected;
        for (auto [image, painter] :
            { std::pair { &expected, &painterOnly }, std::pair { &actual, &rows } }) {
            image->setDevicePixelRatio(ratio);
            QPainter p(image);
            p.setClipRect(clip);
            p.translate(Shift);
            painter->paint(p, e, solid);
        }
        const QString difference = firstDifference(actual, expected);
        QVERIFY2(difference.isEmpty(),
            qPrintable(QStringLiteral("round %1, width %2, (%3, %4) to (%5, %6): %7")
                           .arg(round)
                           .arg(e.lineWidth)
                           .arg(e.points[0].x())
                           .arg(e.points[0].y())
                           .arg(e.points[1].x())
                           .arg(e.points[1].y())
                           .arg(difference)));
    }
}

// A hit test paints the element into one pixel: it must find the element exactly where the
// element leaves any coverage in a mask. (Thin ellipse outlines are stroked by QPainter's pen,
// which can leave a pixel a hundredth covered in one and not the other: they are left out.)
void TestSmoothRaster::probeAgreesWithMask()
{
    ElementPainter painter;
    painter.setTranslucent(true);
    QRandomGenerator random(5);
    int hits = 0;
    for (int round = 0; round < 40; ++round) {
        Element e = randomElement(
            random, round % 2 ? ElementKind::Line : ElementKind::Ellipse, round % 5 == 0, 30);
        if (e.kind == ElementKind::Ellipse)
            e.lineWidth = std::max(e.lineWidth, 2); // thin outlines are QPainter's pen
        QImage mask(Canvas, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            painter.paint(p, e, QColor(Qt::black));
        }
        for (int i = 0; i < 200; ++i) {
            const QPoint at(random.bounded(Canvas.width()), random.bounded(Canvas.height()));
            kavelo::PointProbe probe(painter, at);
            const bool inMask = mask.constScanLine(at.y())[at.x()] != 0;
            QCOMPARE(probe.covers(e), inMask);
            hits += inMask;
        }
    }
    QVERIFY(hits > 100);
}

void TestSmoothRaster::refusesWhatItCannotDraw()
{
    const QColor colour(200, 20, 20, 128);
    for (QImage::Format format :
        { QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_RGB888 }) {
        QImage image(Canvas, format);
        QPainter p(&image);
        QVERIFY(!SmoothRaster::of(p, colour));
    }
    QImage image = background(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        p.scale(1.5, 1.5);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.resetTransform();
        p.scale(2, 3);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.resetTransform();
        p.scale(SmoothRaster::MaxScale + 1, SmoothRaster::MaxScale + 1);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.resetTransform();
        p.scale(2, 2);
        QVERIFY(SmoothRaster::of(p, colour));
        p.resetTransform();
        p.translate(0.5, 0);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.resetTransform();
        p.setOpacity(0.5);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.setOpacity(1);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        QVERIFY(!SmoothRaster::of(p, colour));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        auto raster = SmoothRaster::of(p, colour);
        QVERIFY(raster);
        // Not finite; too many turns; a chain running upwards: nothing painted.
        const QPointF notFinite[]
            = { { 1, 1 }, { 50, std::numeric_limits<double>::quiet_NaN() }, { 3, 90 } };
        QVERIFY(!raster->fillPolygon(notFinite, 3));
        std::vector<QPointF> zigzag;
        for (int i = 0; i <= 2 * SmoothRaster::MaxChains; ++i)
            zigzag.emplace_back(i, i % 2 ? 100 : 10);
        QVERIFY(!raster->fillPolygon(zigzag.data(), int(zigzag.size())));
        const QPointF upwards[] = { { 10, 10 }, { 20, 50 }, { 30, 40 } };
        const int ends[] = { 3 };
        const int signs[] = { 1 };
        QVERIFY(!raster->fillChains(upwards, ends, signs, 1));
        QVERIFY(!raster->fillChains(notFinite, ends, signs, 1));
    }
    QCOMPARE(firstDifference(image, background(QImage::Format_ARGB32_Premultiplied)), QString());
}

QTEST_MAIN(TestSmoothRaster)
#include "tst_smoothraster.moc"
