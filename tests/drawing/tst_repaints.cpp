// Every pixel an element paints lies within the area its changes mark and within the pixels kept
// of it: a full repaint from kept pixels gives what painting every element afresh gave, and after
// changes of every kind, a few at a time, a renderer that repaints only the areas the changes
// marked shows exactly what a full repaint shows.
#include "elementpainter.h"
#include "elements.h"
#include "imagerenderer.h"
#include "pixelcounts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <deque>

using kavelo::Element;
using kavelo::ElementKind;

using drawingtest::drawnPixels;

using elementtest::Style;

namespace {

// Large lines, outlines and areas, some reaching past the screen's edges, some flat or of no
// length (thin flat ellipses among them, which reach far beyond their corners left and right);
// polylines of up to 17 points, one pixel wide (a wide one painted in parts can differ by a pixel
// from the same painted whole).
Element largeElement(QRandomGenerator &random, int i)
{
    auto anywhere = [&] { return QPoint(random.bounded(-60, 760), random.bounded(-60, 620)); };
    Style style { .id = i + 1,
        .colour = COLORREF(random.bounded(1 << 24)),
        .width = 1 + random.bounded(i % 4 == 0 ? 12 : 3),
        .filled = i % 5 == 0 };
    const QPoint a = anywhere();
    switch (i % 4) {
    case 0:
        return elementtest::line(a, i % 23 == 0 ? a : anywhere(), style);
    case 1:
        return elementtest::rectangle(a, anywhere(), style);
    case 2:
        // Now and then a thin flat one: stepped, it reaches far beyond its box left and right.
        if (i % 9 == 0) {
            style.width = 1;
            return elementtest::ellipse(a, QPoint(a.x() + 300 + i, a.y() + 3 + 2 * (i % 3)), style);
        }
        return elementtest::ellipse(a, anywhere(), style);
    default: {
        style.width = 1;
        std::vector<QPoint> points { a };
        const int more = 1 + random.bounded(16);
        for (int k = 0; k < more; ++k)
            points.push_back(anywhere());
        if (style.filled)
            points.push_back(a);
        return elementtest::polyline(std::move(points), style);
    }
    }
}

// Large and small elements of every kind, some click-through.
std::deque<Element> scene(int count, const QRect &screen)
{
    QRandomGenerator random(31);
    std::deque<Element> elements;
    for (int i = 0; i < count; ++i) {
        Element e;
        if (i % 2 == 1) {
            e = largeElement(random, i);
        } else {
            const QPoint a(random.bounded(screen.width()), random.bounded(screen.height()));
            const Style style { .colour = COLORREF(random.bounded(1 << 24)) };
            switch (i % 3) {
            case 0:
                e = elementtest::point(a, kavelo::SymbolDot, style);
                break;
            case 1:
                e = elementtest::text(a, QStringLiteral("Kv %1").arg(i),
                    QStringLiteral("DejaVu Sans"), 8 + random.bounded(16), style);
                break;
            default:
                // Every other one thin and flat, of an odd height: its pixels are kept.
                e = elementtest::ellipse(a,
                    a
                        + (i % 4 == 2 ? QPoint(70 + random.bounded(40), 3 + 2 * random.bounded(2))
                                      : QPoint(random.bounded(40), random.bounded(40))),
                    style);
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

// A renderer told about elements, each painted once.
struct Painted
{
    // gridPool: the grid's pool of cells (0: most elements kept as wide ones).
    Painted(const std::deque<Element> &elements, const QRect &screen, bool translucent,
        size_t gridPool = size_t(kavelo::limits::GridPoolCells))
        : renderer(facts, screen)
    {
        kavelo::SceneRenderer::Options options;
        options.gridPoolCells = gridPool;
        renderer.setOptions(options);
        renderer.setTranslucent(translucent);
        for (const Element &e : elements)
            renderer.added(e);
        renderer.repaintAll();
    }
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer renderer;
};

// After a step of changes: empty when a full repaint changes no pixel's colour, nor whether it
// takes the pointer, of what the renderer shows; else how many it changes.
// A blue rectangle between the box's corners (filled when width is 0, else an outline that wide)
// and a blue line three pixels wide above it.
std::deque<Element> rectangleAndLine(const QRect &box, int width, const QLine &line)
{
    return {
        elementtest::rectangle(box.topLeft(), box.bottomRight(),
            { .id = 1, .colour = 0x0000FF, .width = std::max(width, 1), .filled = width == 0 }),
        elementtest::line(line.p1(), line.p2(), { .id = 2, .colour = 0x0000FF, .width = 3 })
    };
}

QString differingFromFull(drawingtest::ImageRenderer &renderer, int step)
{
    const QImage colour = renderer.colour.copy(), input = renderer.input.copy();
    renderer.repaintAll();
    int differing = 0;
    for (int y = 0; y < colour.height(); ++y) {
        for (int x = 0; x < colour.width(); ++x)
            differing += colour.pixel(x, y) != renderer.colour.pixel(x, y)
                || takes(input, x, y) != takes(renderer.input, x, y);
    }
    return differing == 0
        ? QString()
        : QStringLiteral("step %1: %2 pixels differ from a full repaint").arg(step).arg(differing);
}

} // namespace

class TestRepaints : public QObject
{
    Q_OBJECT

private slots:
    void partialRepaintsEqualFull_data();
    void partialRepaintsEqualFull();
    void colourChangesEqualFull_data();
    void colourChangesEqualFull();
    void sameOldColoursInOneTurn();
    void overlappingAreasPaintedOnce();
    void aChangePaintsTheCellsItReaches_data();
    void aChangePaintsTheCellsItReaches();
    void wideElementsTakeLittleMemory();
    void whetherItPaintsFollowsTransparencyAndSmoothing();
};

void TestRepaints::partialRepaintsEqualFull_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<size_t>("gridPool");
    const size_t pool = size_t(kavelo::limits::GridPoolCells);
    QTest::newRow("opaque") << false << pool;
    QTest::newRow("smoothed and blended") << true << pool;
    // Nearly every element found by its bounds, not by the cells it reaches.
    QTest::newRow("opaque, wide elements") << false << size_t(0);
    QTest::newRow("smoothed and blended, wide elements") << true << size_t(0);
}

// Changes of every kind, a few at a time, each followed by a repaint of what they marked; after
// each, a full repaint changes no pixel's colour, nor whether it takes the pointer (smoothed
// edges painted over each other in the image of what takes the pointer can come out a step
// apart in their alpha, never between none and some).
void TestRepaints::partialRepaintsEqualFull()
{
    QFETCH(bool, translucent);
    QFETCH(size_t, gridPool);
    const QRect screen(0, 0, 640, 480);
    std::deque<Element> elements = scene(160, screen);
    Painted painted(elements, screen, translucent, gridPool);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    QVERIFY(drawnPixels(renderer.colour) > 10000);
    // Painted again from the pixels kept of small elements: the same.
    const QImage first = renderer.colour.copy();
    renderer.repaintAll();
    QVERIFY(renderer.colour == first);

    QRandomGenerator random(5);
    ElementID nextId = ElementID(elements.size()) + 1;
    for (int step = 0; step < 50; ++step) {
        const int changes = 1 + random.bounded(3);
        for (int c = 0; c < changes; ++c) {
            Element &e = elements[size_t(random.bounded(int(elements.size())))];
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
                renderer.added(e);
                continue;
            }
            renderer.changed(e);
        }
        renderer.flush();
        const QString differing = differingFromFull(renderer, step);
        QVERIFY2(differing.isEmpty(), qPrintable(differing));
    }
}

void TestRepaints::colourChangesEqualFull_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("colours"); // how many colours elements take; 0: any
    QTest::newRow("opaque") << false << 0;
    // Elements above a changed one often show its old colour: its pixels cannot be told from
    // theirs by colour.
    QTest::newRow("opaque, three colours") << false << 3;
    QTest::newRow("smoothed and blended") << true << 0;
}

// Drawn opaque, an element whose colour alone changed is given it where it shows, when its
// pixels can be told from those above it by colour, else painted over what is drawn, with the
// elements above it; a translucent bitmap above one blends with what is beneath, so that one is
// repainted from nothing. After a few colour changes at a time (now and then with another
// change), a full repaint changes no pixel.
void TestRepaints::colourChangesEqualFull()
{
    QFETCH(bool, translucent);
    QFETCH(int, colours);
    const QRect screen(0, 0, 640, 480);
    const COLORREF palette[] = { 0x0000FF, 0x00FF00, 0xFF0000 };
    QRandomGenerator random(11);
    auto someColour = [&] {
        return colours ? palette[random.bounded(colours)] : COLORREF(random.bounded(1 << 24));
    };
    std::deque<Element> elements = scene(160, screen);
    for (Element &e : elements)
        e.colour = colours ? palette[e.colour % COLORREF(colours)] : e.colour;
    // Halfway up: elements beneath it and above it.
    QImage picture(120, 90, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(128, 128, 0, 128));
    elements[79] = elementtest::bitmap(QPoint(260, 190), picture, { .id = 80 });
    Painted painted(elements, screen, translucent);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    QVERIFY(drawnPixels(renderer.colour) > 10000);
    renderer.repaintAll(); // from kept pixels from now on

    for (int step = 0; step < 60; ++step) {
        const int changes = step % 2 ? 1 : 1 + random.bounded(4);
        for (int c = 0; c < changes; ++c) {
            Element &e = elements[size_t(random.bounded(int(elements.size())))];
            if (step % 10 == 9 && c == 0)
                e.lineWidth = e.kind == ElementKind::Polyline ? 1 : 1 + random.bounded(4);
            else
                e.colour = someColour();
            renderer.changed(e);
        }
        renderer.flush();
        const QString differing = differingFromFull(renderer, step);
        QVERIFY2(differing.isEmpty(), qPrintable(differing));
    }
    if (translucent) {
        QCOMPARE(renderer.areasPaintedOver, size_t(0));
        QCOMPARE(renderer.recolouredInPlace(), uint64_t(0));
    } else {
        // With any colours, both ways taken often: given the colour where it shows, and
        // painted over with the elements above. With three, an element above one nearly always
        // shows its old colour.
        const uint64_t inPlace = renderer.recolouredInPlace();
        const uint64_t withAbove = renderer.areasPaintedOver - inPlace;
        QVERIFY2(colours ? withAbove > 30 : inPlace > 10 && withAbove > 10,
            qPrintable(QStringLiteral("%1 recoloured in place, %2 painted over with those above")
                           .arg(inPlace)
                           .arg(withAbove)));
    }
}

// An outline and a line across it above, both red, change colour in one turn: until the line is
// painted, its pixels show red too, and cannot be told from the outline's by colour.
void TestRepaints::sameOldColoursInOneTurn()
{
    const QRect screen(0, 0, 200, 150);
    std::deque<Element> elements
        = rectangleAndLine(QRect(QPoint(20, 20), QPoint(160, 120)), 5, QLine(0, 70, 199, 75));
    Painted painted(elements, screen, false);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    elements[1].colour = 0xFF0000;
    renderer.changed(elements[1]);
    elements[0].colour = 0x00FF00;
    renderer.changed(elements[0]);
    renderer.flush();
    QCOMPARE(renderer.areasPaintedOver, size_t(2));
    QCOMPARE(renderer.recolouredInPlace(), uint64_t(0));
    const QString differing = differingFromFull(renderer, 0);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
    // Alone, the outline's pixels are told from the line's by colour.
    elements[0].colour = 0x00FFFF;
    renderer.changed(elements[0]);
    renderer.flush();
    QCOMPARE(renderer.recolouredInPlace(), uint64_t(1));
    QCOMPARE(QColor(renderer.colour.pixel(22, 22)), elements[0].color());
    QCOMPARE(QColor(renderer.colour.pixel(20, 70)), elements[1].color()); // the line, above it
}

// A move marks the element's bounds before and after it, which overlap: they are painted as the
// one rectangle bounding both, each element there once. Areas far apart stay apart.
void TestRepaints::overlappingAreasPaintedOnce()
{
    const QRect screen(0, 0, 200, 150);
    std::deque<Element> elements
        = rectangleAndLine(QRect(QPoint(20, 20), QPoint(80, 80)), 0, QLine(150, 100, 190, 140));
    Painted painted(elements, screen, false);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    auto move = [&](Element &e, QPoint by) {
        for (QPoint &p : e.points)
            p += by;
        renderer.changed(e);
    };
    move(elements[0], QPoint(8, 6));
    renderer.flush();
    QCOMPARE(renderer.lastAreas.size(), size_t(1));
    QVERIFY(renderer.lastAreas[0].contains(QRect(QPoint(20, 20), QPoint(88, 86))));
    QString differing = differingFromFull(renderer, 0);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));

    move(elements[0], QPoint(-8, 6));
    move(elements[1], QPoint(4, -4));
    renderer.flush();
    // Each area is the rectangle's (its bounds before and after) or the line's: none reaches
    // both.
    const QRect rectangle(QPoint(14, 18), QPoint(94, 98)), line(QPoint(140, 86), QPoint(199, 149));
    QVERIFY(renderer.lastAreas.size() >= 2);
    for (const QRect &area : renderer.lastAreas) {
        QVERIFY2(rectangle.contains(area) != line.contains(area),
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())));
    }
    differing = differingFromFull(renderer, 0);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

void TestRepaints::aChangePaintsTheCellsItReaches_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("kind");
    QTest::newRow("smoothed line") << true << int(ElementKind::Line);
    QTest::newRow("smoothed outline") << true << int(ElementKind::Rectangle);
    QTest::newRow("smoothed ellipse") << true << int(ElementKind::Ellipse);
    QTest::newRow("opaque line") << false << int(ElementKind::Line);
}

// An element across the screen, among many others, changes: only the parts of its bounds it
// reaches are painted again, as a set of areas covering far less than its bounds and holding
// every pixel it paints; and the screen is what a full repaint gives.
void TestRepaints::aChangePaintsTheCellsItReaches()
{
    QFETCH(bool, translucent);
    QFETCH(int, kind);
    const QRect screen(0, 0, 640, 480);
    std::deque<Element> elements = scene(160, screen);
    const ElementID id = ElementID(elements.size()) + 1;
    elements.push_back(elementtest::element(ElementKind(kind), { QPoint(20, 30), QPoint(610, 450) },
        { .id = id, .colour = 0x30A0F0, .width = 3 }));
    Painted painted(elements, screen, translucent);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    Element &changed = elements.back();
    changed.lineWidth = 4; // its pixels change, and its bounds
    renderer.changed(changed);
    renderer.flush();

    QImage alone(screen.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    kavelo::ElementPainter painter;
    painter.setTranslucent(translucent);
    {
        QPainter p(&alone);
        painter.paint(p, changed);
    }
    QRegion repainted;
    for (const QRect &area : renderer.lastAreas)
        repainted += area;
    qint64 size = 0;
    for (const QRect &rect : repainted)
        size += qint64(rect.width()) * rect.height();
    const QRect bounds = painter.bounds(changed) & screen;
    qInfo("repainted %lld of its bounds' %d pixels, in %zu areas", size,
        bounds.width() * bounds.height(), renderer.lastAreas.size());
    QVERIFY(renderer.lastAreas.size() > 1);
    QVERIFY2(size * 2 < qint64(bounds.width()) * bounds.height(),
        qPrintable(
            QStringLiteral("%1 of %2 pixels").arg(size).arg(bounds.width() * bounds.height())));
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            if (qAlpha(alone.pixel(x, y)) != 0 && !repainted.contains(QPoint(x, y)))
                QFAIL(qPrintable(QStringLiteral("%1,%2 painted, not repainted").arg(x).arg(y)));
        }
    }
    const QString differing = differingFromFull(renderer, 0);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

// 20,000 hidden outline ellipses as large as the screen, each reaching every cell of it unsmoothed:
// their places in the grid take a few bytes each, and a rectangle shown among them repaints its
// area as a full repaint does.
void TestRepaints::wideElementsTakeLittleMemory()
{
    const QRect screen(0, 0, 1920, 1080);
    std::deque<Element> elements;
    Painted painted({}, screen, false);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    constexpr int Count = 20000;
    const long before = residentKiB();
    for (int i = 0; i < Count; ++i) {
        renderer.added(elements.emplace_back(elementtest::ellipse(
            QPoint(0, 0), QPoint(1919, 1079), { .id = i + 1, .visible = false })));
    }
    renderer.repaintAll();
    const long after = residentKiB();
    QVERIFY(before > 0 && after > 0);
    qInfo("%d hidden full-screen ellipses: %ld bytes resident each", Count,
        (after - before) * 1024 / Count);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Listed in every cell of the screen, each took 11.5 KB. (A sanitizer's own bookkeeping of
    // each allocation would be measured too.)
    QVERIFY2((after - before) * 1024 / Count < 1024, qPrintable(QString::number(after - before)));
#endif

    renderer.added(elements.emplace_back(elementtest::rectangle(QPoint(500, 300), QPoint(1399, 799),
        { .id = Count + 1, .colour = 0xFF0000, .filled = true })));
    QElapsedTimer timer;
    timer.start();
    renderer.flush();
    qInfo(
        "a 900 x 500 rectangle shown among them: repainted in %.2f ms", timer.nsecsElapsed() / 1e6);
    QCOMPARE(renderer.colour.pixel(950, 550), qRgb(0, 0, 255));
    QCOMPARE(differingFromFull(renderer, 0), QString());
}

// Whether an element paints anything is worked out once with its footprint, when it is placed:
// a fully transparent element paints nothing drawn translucent, and everything drawn opaque (a
// display without a compositing manager shows no transparency). Its pixels and its hits follow
// each change of its transparency and each switch of the drawing.
void TestRepaints::whetherItPaintsFollowsTransparencyAndSmoothing()
{
    const QRect screen(0, 0, 200, 150);
    std::deque<Element> elements
        = rectangleAndLine(QRect(20, 20, 60, 40), 0, QLine(120, 100, 180, 100));
    Element &box = elements[0];
    box.transparency = 100;
    Painted painted(elements, screen, true);
    drawingtest::ImageRenderer &renderer = painted.renderer;
    const QPoint inside(50, 40);
    auto shows = [&] { return qAlpha(renderer.colour.pixel(inside)) != 0; };
    QCOMPARE(renderer.hitTest(inside), ElementID(-1));
    QVERIFY(!shows());
    QCOMPARE(renderer.hitTest(QPoint(150, 100)), ElementID(2)); // the line paints all along

    box.transparency = 40;
    renderer.changed(box);
    renderer.flush();
    QCOMPARE(renderer.hitTest(inside), box.id);
    QVERIFY(shows());
    QVERIFY2(differingFromFull(renderer, 1).isEmpty(), qPrintable(differingFromFull(renderer, 1)));

    box.transparency = 100;
    renderer.changed(box);
    renderer.flush();
    QCOMPARE(renderer.hitTest(inside), ElementID(-1));
    QVERIFY(!shows());

    renderer.setTranslucent(false);
    renderer.flush();
    QCOMPARE(renderer.hitTest(inside), box.id);
    QCOMPARE(renderer.colour.pixel(inside), qRgb(0xFF, 0, 0)); // COLORREF 0x0000FF
    renderer.setTranslucent(true);
    renderer.flush();
    QCOMPARE(renderer.hitTest(inside), ElementID(-1));
    QVERIFY(!shows());
}

QTEST_MAIN(TestRepaints)
#include "tst_repaints.moc"
