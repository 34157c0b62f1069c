// What an element's pixels can touch, as the renderer tells it to mark changes and to choose the
// elements an area paints: every pixel painted lies in the rectangles of its coverage, no area
// holding a painted pixel is said to be out of reach, and for the outlines and lines that cross
// large areas the rectangles are much smaller than the bounds. After changes of every kind, a
// renderer that repaints only what coverage marks shows exactly what a full repaint shows.
#include "imagerenderer.h"

#include "drawing/elementpainter.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <deque>

using kavelo::Coverage;
using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;

namespace {

// Large elements of the kinds whose coverage is closer than their bounds, some reaching past
// the image's edges, some flat or of no length; polylines of up to 17 points.
Element largeElement(QRandomGenerator &random, int i)
{
    auto anywhere = [&] { return QPoint(random.bounded(-60, 760), random.bounded(-60, 620)); };
    Element e;
    e.id = i + 1;
    e.colour = random.bounded(1 << 24);
    e.lineWidth = 1 + random.bounded(i % 4 == 0 ? 12 : 3);
    e.filled = i % 5 == 0;
    const QPoint a = anywhere();
    switch (i % 4) {
    case 0:
        e.kind = ElementKind::Line;
        e.points = { a, i % 23 == 0 ? a : anywhere() };
        break;
    case 1:
        e.kind = ElementKind::Rectangle;
        e.points = { a, anywhere() };
        break;
    case 2:
        e.kind = ElementKind::Ellipse;
        // Now and then a thin flat one: stepped, it reaches far beyond its box left and right.
        e.points
            = { a, i % 9 == 0 ? QPoint(a.x() + 300 + i, a.y() + 3 + 2 * (i % 3)) : anywhere() };
        if (i % 9 == 0)
            e.lineWidth = 1;
        break;
    default: {
        e.kind = ElementKind::Polyline;
        e.points = { a };
        const int more = 1 + random.bounded(16);
        for (int k = 0; k < more; ++k)
            e.points.push_back(anywhere());
        if (e.filled)
            e.points.push_back(a);
        break;
    }
    }
    return e;
}

// Large and small elements of every kind, some click-through; polylines one pixel wide (a wide
// one painted in parts can differ by a pixel from the same painted whole).
std::deque<Element> scene(int count, const QRect &screen)
{
    QRandomGenerator random(31);
    std::deque<Element> elements;
    for (int i = 0; i < count; ++i) {
        Element e;
        if (i % 2 == 1) {
            e = largeElement(random, i);
            if (e.kind == ElementKind::Polyline)
                e.lineWidth = 1;
        } else {
            const QPoint a(random.bounded(screen.width()), random.bounded(screen.height()));
            e.colour = random.bounded(1 << 24);
            switch (i % 3) {
            case 0:
                e.kind = ElementKind::Point;
                e.points = { a };
                break;
            case 1:
                e.kind = ElementKind::Text;
                e.points = { a };
                e.text = QStringLiteral("Kv %1").arg(i);
                e.fontName = QStringLiteral("DejaVu Sans");
                e.fontSize = 8 + random.bounded(16);
                break;
            default:
                e.kind = ElementKind::Ellipse;
                e.points = { a, a + QPoint(random.bounded(40), random.bounded(40)) };
                break;
            }
        }
        e.id = i + 1;
        e.clickThrough = i % 7 == 0;
        elements.push_back(e);
    }
    return elements;
}

bool takes(const QImage &input, int x, int y)
{
    return input.constScanLine(y)[x] != 0;
}

qint64 areaOf(const std::vector<QRect> &rects)
{
    qint64 sum = 0;
    for (const QRect &r : rects)
        sum += qint64(r.width()) * r.height();
    return sum;
}

} // namespace

class TestCoverage : public QObject
{
    Q_OBJECT

private slots:
    void holdsEveryPixel_data();
    void holdsEveryPixel();
    void partialRepaintsEqualFull_data();
    void partialRepaintsEqualFull();
};

void TestCoverage::holdsEveryPixel_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::newRow("opaque") << false;
    QTest::newRow("smoothed") << true;
}

void TestCoverage::holdsEveryPixel()
{
    QFETCH(bool, translucent);
    // The image shows the library's coordinates from (-100, -100).
    const QPoint origin(-100, -100);
    QImage image(900, 800, QImage::Format_ARGB32_Premultiplied);
    ElementPainter painter;
    painter.setTranslucent(translucent);
    QRandomGenerator random(17);
    int closer = 0;
    for (int i = 0; i < 240; ++i) {
        const Element e = largeElement(random, i);
        const QRect bounds = painter.bounds(e);
        const Coverage coverage = painter.coverage(e, bounds);
        std::vector<QRect> rects;
        coverage.rects(rects);
        QVERIFY(!rects.empty());
        QVERIFY(rects.size() <= size_t(Coverage::MaxRects));
        for (const QRect &r : rects)
            QVERIFY(bounds.contains(r));

        image.fill(0);
        {
            QPainter p(&image);
            p.translate(-origin);
            painter.paint(p, e);
        }
        // A table of painted pixels above and to the left of each point, to count any area's.
        std::vector<int> sums(size_t(image.width() + 1) * size_t(image.height() + 1), 0);
        const int stride = image.width() + 1;
        auto sum
            = [&](int x, int y) -> int & { return sums[size_t(y) * size_t(stride) + size_t(x)]; };
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const bool drawn = qAlpha(line[x]) != 0;
                sum(x + 1, y + 1) = sum(x, y + 1) + sum(x + 1, y) - sum(x, y) + int(drawn);
                if (!drawn)
                    continue;
                const QPoint pixel = QPoint(x, y) + origin;
                const bool held = std::any_of(
                    rects.begin(), rects.end(), [&](const QRect &r) { return r.contains(pixel); });
                if (!held || !coverage.touches(QRect(pixel, QSize(1, 1))))
                    QFAIL(
                        qPrintable(QStringLiteral("element %1 (kind %2, width %3) paints (%4, %5) "
                                                  "outside its coverage")
                                       .arg(i)
                                       .arg(int(e.kind))
                                       .arg(e.lineWidth)
                                       .arg(pixel.x())
                                       .arg(pixel.y())));
            }
        }
        // Areas of every size: those holding a painted pixel are within reach.
        for (int k = 0; k < 60; ++k) {
            const int w = 1 + random.bounded(k % 2 ? 8 : 300),
                      h = 1 + random.bounded(k % 3 ? 8 : 300);
            const int x = random.bounded(image.width() - w), y = random.bounded(image.height() - h);
            const int painted = sum(x + w, y + h) - sum(x, y + h) - sum(x + w, y) + sum(x, y);
            if (painted > 0)
                QVERIFY(coverage.touches(QRect(QPoint(x, y) + origin, QSize(w, h))));
        }
        // Outlines and lines across a large area: far less than the bounds.
        const bool outline = e.kind == ElementKind::Line
            || (!e.filled && (e.kind == ElementKind::Rectangle || e.kind == ElementKind::Ellipse));
        if (outline && e.lineWidth <= 3 && bounds.width() >= 200 && bounds.height() >= 200) {
            QVERIFY2(areaOf(rects) * 2 < qint64(bounds.width()) * bounds.height(),
                qPrintable(QStringLiteral("element %1 (kind %2)").arg(i).arg(int(e.kind))));
            ++closer;
        }
    }
    QVERIFY(closer > 20);
}

void TestCoverage::partialRepaintsEqualFull_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::newRow("opaque") << false;
    QTest::newRow("smoothed and blended") << true;
}

// Changes of every kind, a few at a time, each followed by a repaint of what they marked; after
// each, a full repaint changes no pixel's colour, nor whether it takes the pointer (smoothed
// edges painted over each other in the image of what takes the pointer can come out a step
// apart in their alpha, never between none and some).
void TestCoverage::partialRepaintsEqualFull()
{
    QFETCH(bool, translucent);
    const QRect screen(0, 0, 640, 480);
    std::deque<Element> elements = scene(160, screen);
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer renderer(facts, screen);
    renderer.setTranslucent(translucent);
    for (const Element &e : elements)
        renderer.added(e);
    renderer.repaintAll();

    QRandomGenerator random(5);
    ElementID nextId = ElementID(elements.size()) + 1;
    int thin = 0; // repaints of far less than the changed elements' bounds
    for (int step = 0; step < 50; ++step) {
        const int changes = 1 + random.bounded(3);
        qint64 boundsArea = 0;
        for (int c = 0; c < changes; ++c) {
            Element &e = elements[size_t(random.bounded(int(elements.size())))];
            if (!e.points.empty()) {
                const QRect b = ElementPainter().bounds(e) & screen;
                boundsArea += qint64(b.width()) * b.height();
            }
            switch (random.bounded(7)) {
            case 0:
                e.colour = random.bounded(1 << 24);
                break;
            case 1:
                e.lineWidth = 1 + random.bounded(9);
                if (e.kind == ElementKind::Polyline)
                    e.lineWidth = 1;
                break;
            case 2:
                e.filled = !e.filled;
                break;
            case 3:
                e.visible = !e.visible;
                break;
            case 4: {
                const QPoint by(random.bounded(-80, 81), random.bounded(-80, 81));
                for (QPoint &p : e.points)
                    p += by;
                break;
            }
            case 5:
                e.clickThrough = !e.clickThrough;
                break;
            default: // gone, and another in its place
                renderer.removed(e);
                e = largeElement(random, step);
                e.id = nextId++;
                if (e.kind == ElementKind::Polyline)
                    e.lineWidth = 1;
                renderer.added(e);
                continue;
            }
            renderer.changed(e);
        }
        renderer.flush();
        if (areaOf(renderer.lastAreas) * 4 < boundsArea)
            ++thin;
        const QImage colour = renderer.colour.copy(), input = renderer.input.copy();
        renderer.repaintAll();
        bool same = colour == renderer.colour;
        for (int y = 0; same && y < screen.height(); ++y) {
            for (int x = 0; same && x < screen.width(); ++x)
                same = takes(input, x, y) == takes(renderer.input, x, y);
        }
        if (!same) {
            int n = 0;
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x)
                    n += colour.pixel(x, y) != renderer.colour.pixel(x, y)
                        || takes(input, x, y) != takes(renderer.input, x, y);
            QFAIL(qPrintable(
                QStringLiteral("step %1: %2 pixels differ from a full repaint").arg(step).arg(n)));
        }
    }
    QVERIFY(thin >= 5);
}

QTEST_MAIN(TestCoverage)
#include "tst_coverage.moc"
