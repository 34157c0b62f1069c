// Screenshots of the Wayland backend's surfaces on a headless sway (one output of 640 x 480): one
// surface per output, transparency blended with the window beneath, every change painted as a
// full repaint would paint it, and the input region read off the pixels. What every desktop
// shows alike is tests/onscreen's.
#include "onscreensupport.h"

#include "layersurface.h"
#include "overlaycore.h"
#include "scenerenderer.h"
#include "waylanddisplay.h"

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

using namespace onscreen;

namespace {

// Pixels that differ by more than rounding in any channel, alpha included. Smoothed edges and
// glyphs painted with a clip round differently from those painted whole by a step or two.
int differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return std::max(1, a.width() * a.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            n += std::abs(qRed(p[x]) - qRed(q[x])) > 4 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 4
                    || std::abs(qBlue(p[x]) - qBlue(q[x])) > 4
                    || std::abs(qAlpha(p[x]) - qAlpha(q[x])) > 4
                ? 1
                : 0;
        }
    }
    return n;
}

} // namespace

class TestWaylandDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oneSurfacePerOutput();
    void transparencyIsBlended_data();
    void transparencyIsBlended();
    void everyChangeEqualsFullRepaint();
    void manySeparateElementsAtOnce();
    void inputRegionOfMask_data();
    void inputRegionOfMask();

private:
    QImage drawn()
    {
        desktop().settle();
        return desktop().frame();
    }

    BackgroundWindow m_background;
};

void TestWaylandDrawing::initTestCase()
{
    QVERIFY2(waylandBackend(), "the library does not use the Wayland renderer");
    QVERIFY(waylandBackend()->translucent());
    startBackground(m_background, PointerAtStart::Untouched);
}

void TestWaylandDrawing::init()
{
    Kavelo_Clear();
    desktop().settle();
}

void TestWaylandDrawing::oneSurfacePerOutput()
{
    QCOMPARE(waylandDisplay()->surfaces().size(), size_t(1));
    QCOMPARE(waylandDisplay()->surfaces().front()->size(), QSize(640, 480));
    QCOMPARE(waylandBackend()->primaryScreen(), QRect(0, 0, 640, 480));
    const QImage image = drawn();
    QCOMPARE(image.size(), QSize(640, 480));
    // Nothing drawn: the window beneath everywhere.
    QCOMPARE(count(image, image.rect(), BackgroundWindow::colour()), 640 * 480);
}

void TestWaylandDrawing::transparencyIsBlended_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("opaque") << 0;
    QTest::newRow("quarter") << 25;
    QTest::newRow("half") << 50;
    QTest::newRow("mostly") << 90;
}

// A filled red rectangle over the window beneath shows their mix in the proportion asked for.
void TestWaylandDrawing::transparencyIsBlended()
{
    QFETCH(int, percent);
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETTRANSPARENT, id, percent, 0, 0), KAVELO_OK);
    const QImage image = drawn();
    const QColor beneath = BackgroundWindow::colour();
    const double a = (100 - percent) / 100.0;
    const QColor mix(int(255 * a + beneath.red() * (1 - a)), int(beneath.green() * (1 - a)),
        int(beneath.blue() * (1 - a)));
    QCOMPARE(count(image, QRect(110, 110, 80, 80), mix), 80 * 80);
    QCOMPARE(count(image, QRect(210, 100, 50, 100), beneath), 50 * 100);
}

// The buffers take turns: each is brought up to date with what was drawn into the other and
// only the changed parts are painted. After every step what the compositor was given equals a
// whole repaint, pixel for pixel, and so does the input region: read off the painted pixels
// while every element takes the pointer, painted apart while one lets it through.
void TestWaylandDrawing::everyChangeEqualsFullRepaint()
{
    ElementID rect = -1, ellipse = -1, text = -1, line = -1;
    const std::vector<std::pair<const char *, std::function<int()>>> steps = {
        { "rectangle", [&] { return rect = Kavelo_Rectangle(10, 10, 200, 150, 255); } },
        { "filled", [&] { return Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 1, 0, 0); } },
        { "ellipse", [&] { return ellipse = Kavelo_Ellipse(150, 100, 400, 300, 65280); } },
        { "text",
            [&] {
                return text = Kavelo_Text(300, 200, "moving", "Liberation Sans", 30, 0, 0, 255);
            } },
        { "translucent text",
            [&] { return Kavelo_Operation(KAVELO_OP_SETTRANSPARENT, text, 40, 0, 0); } },
        { "line", [&] { return line = Kavelo_Line(0, 479, 639, 0, 65535); } },
        { "hidden", [&] { return Kavelo_Operation(KAVELO_OP_SETVISIBLE, rect, 0, 0, 0); } },
        { "polyline",
            [&] {
                const int32_t points[] = { 20, 400, 120, 300, 220, 400, 320, 300 };
                return Kavelo_Polyline(points, 4, 16776960);
            } },
        { "deleted", [&] { return Kavelo_Operation(KAVELO_OP_DELETE, ellipse, 0, 0, 0); } },
        { "shown", [&] { return Kavelo_Operation(KAVELO_OP_SETVISIBLE, rect, 1, 0, 0); } },
        { "wider", [&] { return Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 9, 0, 0); } },
        { "recoloured", [&] { return Kavelo_Operation(KAVELO_OP_SETCOLOR, text, 65280, 0, 0); } },
        { "click-through",
            [&] { return Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, line, 1, 0, 0); } },
        { "narrower, click-through",
            [&] { return Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 3, 0, 0); } },
        { "taking the pointer",
            [&] { return Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, line, 0, 0, 0); } },
    };
    for (const auto &[name, step] : steps) {
        QVERIFY2(step() >= 0, name);
        desktop().settle();
        const kavelo::LayerSurface *surface = waylandDisplay()->surfaces().front().get();
        QVERIFY(surface->shown());
        const QImage partial = surface->shown()->copy();
        const QRegion partialInput = surface->inputRegion();
        waylandBackend()->repaintAll();
        desktop().settle();
        QVERIFY2(differing(*surface->shown(), partial) == 0, name);
        QVERIFY2(surface->inputRegion() == partialInput, name);
        // The line's pixels away from every other element take the pointer or not.
        const bool lineTakes
            = std::string_view(name).find("click-through") == std::string_view::npos;
        if (line >= 0)
            QVERIFY2(partialInput.contains(QPoint(630, 7)) == lineTakes, name);
    }
}

// Thousands of separate elements make an input region of thousands of rectangles, sent at once:
// the connection survives it and every element is drawn.
void TestWaylandDrawing::manySeparateElementsAtOnce()
{
    for (int y = 0; y < 400; y += 8) {
        for (int x = 0; x < 640; x += 8) {
            const ElementID id = Kavelo_Rectangle(x, y, x + 3, y + 3, 255);
            QVERIFY(Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0) == KAVELO_OK);
        }
    }
    const QImage image = drawn();
    QVERIFY(!waylandDisplay()->connection().broken());
    QCOMPARE(count(image, QRect(0, 0, 640, 400), Qt::red), 80 * 50 * 16); // corners included
    QCOMPARE(count(image, QRect(0, 400, 640, 80), BackgroundWindow::colour()), 640 * 80);
}

void TestWaylandDrawing::inputRegionOfMask_data()
{
    QTest::addColumn<QList<QRect>>("set"); // filled in the mask
    QTest::addColumn<bool>("exact"); // the region is exactly the set pixels

    QTest::newRow("empty") << QList<QRect>() << true;
    QTest::newRow("one pixel") << QList<QRect> { QRect(5, 7, 1, 1) } << true;
    QTest::newRow("three apart") << QList<QRect> { { 0, 0, 10, 10 }, { 20, 5, 3, 30 },
        { 100, 90, 28, 10 } } << true;
    QList<QRect> grid; // 3,200 separate pixels: more rectangles than the compositor is given
    for (int y = 0; y < 100; y += 2) {
        for (int x = 0; x < 128; x += 2)
            grid.append(QRect(x, y, 1, 1));
    }
    QTest::newRow("many apart") << grid << false;
}

// Exact while small; beyond the limit, few enough rectangles that still hold every set pixel.
void TestWaylandDrawing::inputRegionOfMask()
{
    QFETCH(QList<QRect>, set);
    QFETCH(bool, exact);
    QImage mask(128, 100, QImage::Format_Alpha8);
    mask.fill(0);
    QRegion expected;
    for (const QRect &rect : set) {
        expected += rect;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memset(mask.scanLine(y) + rect.left(), 0xFF, size_t(rect.width()));
    }
    const QRegion region = kavelo::LayerSurface::regionOf(mask);
    QVERIFY(size_t(region.rectCount()) <= kavelo::LayerSurface::MaxInputRectangles);
    if (exact) {
        QCOMPARE(region, expected);
    } else {
        QVERIFY((expected - region).isEmpty());
        QVERIFY(region != expected);
        QVERIFY(mask.rect().contains(region.boundingRect()));
    }
}

QTEST_MAIN(TestWaylandDrawing)
#include "tst_waylanddrawing.moc"
