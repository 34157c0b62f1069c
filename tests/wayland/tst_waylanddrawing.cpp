// Screenshots of the overlay on a headless sway (one output of 640 x 480): every kind of element
// where it was asked for and in its colour, blended with the window beneath, which shows around
// the elements, and the operations that change what is drawn.
#include "waylandtestsupport.h"

#include "overlaycore.h"
#include "wayland/layersurface.h"
#include "wayland/waylandrenderer.h"

#include <QTemporaryDir>

#include <QTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

using namespace wltest;

namespace {

// Whether a pixel shows colour over the window beneath with at least the given opacity: the
// elements' edges are smoothed, so a thin stroke covers its pixels in part.
bool covers(QRgb pixel, const QColor &colour, double opacity = 0.45)
{
    const QColor b = BackgroundWindow::colour();
    const int channels[3][3] = { { qRed(pixel), colour.red(), b.red() },
        { qGreen(pixel), colour.green(), b.green() }, { qBlue(pixel), colour.blue(), b.blue() } };
    int widest = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(channels[i][1] - channels[i][2])
            > std::abs(channels[widest][1] - channels[widest][2]))
            widest = i;
    }
    const auto &w = channels[widest];
    const double f = double(w[0] - w[2]) / (w[1] - w[2]);
    if (f < opacity || f > 1.05)
        return false;
    for (const auto &c : channels) {
        if (std::abs(c[0] - (c[2] + f * (c[1] - c[2]))) > 20)
            return false;
    }
    return true;
}

bool coveredNearby(const QImage &image, QPoint p, int radius, const QColor &colour)
{
    for (int y = p.y() - radius; y <= p.y() + radius; ++y) {
        for (int x = p.x() - radius; x <= p.x() + radius; ++x) {
            if (image.rect().contains(x, y) && covers(image.pixel(x, y), colour))
                return true;
        }
    }
    return false;
}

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
    void drawsEachKind_data();
    void drawsEachKind();
    void hideShowDeleteClear();
    void transparencyIsBlended_data();
    void transparencyIsBlended();
    void bitmapKeyColourIsTransparent();
    void everyChangeEqualsFullRepaint();
    void manySeparateElementsAtOnce();
    void inputRegionOfMask_data();
    void inputRegionOfMask();

private:
    QImage drawn()
    {
        settle();
        return grabScreen();
    }

    BackgroundWindow m_background;
    QTemporaryDir m_dir;
    QString m_bitmap;
};

void TestWaylandDrawing::initTestCase()
{
    QVERIFY2(renderer(), "the library does not use the Wayland renderer");
    QVERIFY(renderer()->translucent());
    // A ruler-like picture: magenta left half, red right half.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    }
    m_bitmap = m_dir.filePath("ruler.bmp");
    QVERIFY(image.save(m_bitmap, "BMP"));
    startBackground(m_background);
}

void TestWaylandDrawing::init()
{
    Kavelo_Clear();
    settle();
}

void TestWaylandDrawing::oneSurfacePerOutput()
{
    QCOMPARE(renderer()->surfaces().size(), size_t(1));
    QCOMPARE(renderer()->surfaces().front()->size(), QSize(640, 480));
    QCOMPARE(renderer()->primaryScreen(), QRect(0, 0, 640, 480));
    const QImage image = drawn();
    QCOMPARE(image.size(), QSize(640, 480));
    // Nothing drawn: the window beneath everywhere.
    QCOMPARE(count(image, image.rect(), BackgroundWindow::colour()), 640 * 480);
}

void TestWaylandDrawing::drawsEachKind_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<COLORREF>("colour");
    QTest::addColumn<QList<QPoint>>("on"); // the colour within a pixel of each
    QTest::addColumn<QList<QPoint>>("off"); // the background exactly at each
    QTest::addColumn<QRect>("textArea"); // texts: many pixels of the colour inside, none outside

    QTest::newRow("dot") << QByteArray("POINT 300 300 0 255") << COLORREF(255)
                         << QList<QPoint> { { 300, 300 }, { 301, 301 }, { 299, 299 } }
                         << QList<QPoint> { { 310, 300 }, { 300, 310 } } << QRect();
    QTest::newRow("cross") << QByteArray("POINT 340 300 1 65280") << COLORREF(65280)
                           << QList<QPoint> { { 340, 300 }, { 344, 300 }, { 340, 296 } }
                           << QList<QPoint> { { 343, 303 }, { 337, 297 }, { 350, 300 } } << QRect();
    QTest::newRow("ring") << QByteArray("POINT 380 300 2 16711680") << COLORREF(16711680)
                          << QList<QPoint> { { 385, 300 }, { 375, 300 }, { 380, 295 } }
                          << QList<QPoint> { { 380, 300 }, { 392, 300 } } << QRect();
    QTest::newRow("line") << QByteArray("LINE 100 400 300 400 255") << COLORREF(255)
                          << QList<QPoint> { { 100, 400 }, { 200, 400 }, { 300, 400 } }
                          << QList<QPoint> { { 200, 403 }, { 200, 397 }, { 305, 400 } } << QRect();
    QTest::newRow("diagonal") << QByteArray("LINE 100 200 200 300 65535") << COLORREF(65535)
                              << QList<QPoint> { { 150, 250 }, { 120, 220 } }
                              << QList<QPoint> { { 180, 220 }, { 120, 280 } } << QRect();
    QTest::newRow("rectangle") << QByteArray("RECTANGLE 100 50 200 120 65535") << COLORREF(65535)
                               << QList<QPoint> { { 100, 80 }, { 150, 50 }, { 200, 80 },
                                      { 150, 120 } }
                               << QList<QPoint> { { 150, 80 }, { 95, 80 }, { 205, 80 } } << QRect();
    QTest::newRow("ellipse") << QByteArray("ELLIPSE 350 120 250 50 65280") << COLORREF(65280)
                             << QList<QPoint> { { 250, 85 }, { 350, 85 }, { 300, 50 },
                                    { 300, 120 } }
                             << QList<QPoint> { { 300, 85 }, { 252, 52 }, { 348, 118 } } << QRect();
    QTest::newRow("polyline") << QByteArray("POLYLINE 3 400 50 500 50 500 120 255") << COLORREF(255)
                              << QList<QPoint> { { 450, 50 }, { 500, 85 }, { 400, 50 } }
                              << QList<QPoint> { { 450, 85 }, { 420, 100 } } << QRect();
    QTest::newRow("text") << QByteArray("TEXT 400 350 ''WWWW'' ''Liberation Sans'' 40 1 0 16711680")
                          << COLORREF(16711680) << QList<QPoint>() << QList<QPoint>()
                          << QRect(400, 350, 200, 50);
}

void TestWaylandDrawing::drawsEachKind()
{
    QFETCH(QByteArray, line);
    QFETCH(COLORREF, colour);
    QFETCH(QList<QPoint>, on);
    QFETCH(QList<QPoint>, off);
    QFETCH(QRect, textArea);
    const QColor c = colorOf(colour);

    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    QImage image = drawn();
    for (QPoint p : on)
        QVERIFY2(coveredNearby(image, p, 1, c),
            qPrintable(QString("no colour at %1,%2").arg(p.x()).arg(p.y())));
    for (QPoint p : off)
        QVERIFY2(near(image.pixel(p), BackgroundWindow::colour()),
            qPrintable(QString("no background at %1,%2").arg(p.x()).arg(p.y())));
    if (!textArea.isNull()) {
        QVERIFY(count(image, textArea, c) > 60);
        QCOMPARE(count(image, textArea.adjusted(-30, -30, 30, 30), c), count(image, textArea, c));
    }
    // Everything else is the window beneath, not the compositor's empty background.
    QCOMPARE(count(image, image.rect(), Qt::black), 0);

    Kavelo_Clear();
    image = drawn();
    for (QPoint p : on)
        QVERIFY(near(image.pixel(p), BackgroundWindow::colour()));
    if (!textArea.isNull())
        QCOMPARE(count(image, textArea, c), 0);
}

void TestWaylandDrawing::hideShowDeleteClear()
{
    const ElementID id = Kavelo_Rectangle(300, 100, 400, 180, 255);
    QVERIFY(id >= 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    const ElementID other = Kavelo_Rectangle(450, 100, 550, 180, 65280);
    QVERIFY(near(drawn().pixel(350, 140), Qt::red));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0), KAVELO_OK);
    QImage image = drawn();
    QCOMPARE(count(image, QRect(300, 100, 101, 81), BackgroundWindow::colour()), 101 * 81);
    QVERIFY(near(image.pixel(450, 140), Qt::green));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 1, 0, 0), KAVELO_OK);
    QCOMPARE(count(drawn(), QRect(301, 101, 99, 79), Qt::red), 99 * 79);

    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0), KAVELO_OK);
    image = drawn();
    QCOMPARE(count(image, QRect(300, 100, 101, 81), BackgroundWindow::colour()), 101 * 81);
    QVERIFY(near(image.pixel(450, 140), Qt::green));

    Kavelo_Clear();
    image = drawn();
    QCOMPARE(count(image, image.rect(), BackgroundWindow::colour()), 640 * 480);
    QVERIFY(!kavelo::OverlayCore::instance().find(other));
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

void TestWaylandDrawing::bitmapKeyColourIsTransparent()
{
    const QByteArray line = "BITMAPBYFILENAME 500 400 ''" + m_bitmap.toLocal8Bit() + "'' 16711935";
    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    const QImage image = drawn();
    QCOMPARE(count(image, QRect(520, 400, 20, 20), Qt::red), 400);
    QCOMPARE(count(image, QRect(500, 400, 20, 20), BackgroundWindow::colour()), 400);
    QCOMPARE(count(image, QRect(490, 390, 60, 40), Qt::magenta), 0);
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
        settle();
        const kavelo::LayerSurface *surface = renderer()->surfaces().front().get();
        QVERIFY(surface->shown());
        const QImage partial = surface->shown()->copy();
        const QRegion partialInput = surface->inputRegion();
        renderer()->repaintAll();
        settle();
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
    QVERIFY(!renderer()->connection().broken());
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
