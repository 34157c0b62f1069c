// The kept bits of small elements: painting from them sets exactly the pixels that painting the
// element directly sets, in the colour image and in the image of what takes the pointer, for
// every kind, clipped anywhere; what is kept stays within the cap, and room is made only from
// elements not painted in the current round.
#include "elementpainter.h"
#include "elements.h"
#include "rastercache.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;
using kavelo::RasterCache;

namespace {

constexpr QSize Canvas(300, 200);

// The next element's style: an id of its own, the one colour of every element here.
elementtest::Style nextStyle(int width = 1, bool filled = false)
{
    static ElementID next = 1;
    return { .id = next++, .colour = 0x3366CC, .width = width, .filled = filled };
}

Element make(ElementKind kind, std::vector<QPoint> points, int width = 1, bool filled = false)
{
    return elementtest::element(kind, std::move(points), nextStyle(width, filled));
}

Element text(const QString &content, int size, bool bold, bool italic)
{
    elementtest::Style style = nextStyle();
    style.bold = bold;
    style.italic = italic;
    return elementtest::text(QPoint(40, 60), content, QStringLiteral("DejaVu Sans"), size, style);
}

Element point(int symbol, int width)
{
    return elementtest::point(QPoint(70, 50), symbol, nextStyle(width));
}

// A background that shows any pixel set or left alone by mistake.
QImage background(QSize size = Canvas)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = ((x + y) % 7 == 0) ? 0xFF102030 : 0;
    }
    return image;
}

QImage noInput(QSize size = Canvas)
{
    QImage image(size, QImage::Format_Alpha8);
    image.fill(0);
    return image;
}

struct Painted
{
    QImage colour;
    QImage input;
    bool cached = false;
};

// Paints the element within area, translated by shift, as a renderer does: from the cache when
// cache is given and it can, else directly. Qt moves the pixels of lines a little where it cuts
// them at the edge of the image or of the clip: directly painted pixels are those of the whole
// element on an image with room all around, taken within area.
Painted paint(ElementPainter &painter, RasterCache *cache, const Element &e, const QRect &area,
    QPoint shift = QPoint())
{
    Painted out { background(), noInput() };
    {
        QPainter colour(&out.colour);
        QPainter input(&out.input);
        for (QPainter *p : { &colour, &input }) {
            p->setClipRect(area.translated(shift));
            p->translate(shift);
        }
        if (cache)
            out.cached = cache->paint(painter, e, painter.bounds(e), colour, &input, area);
    }
    if (out.cached)
        return out;
    constexpr int Room = 200;
    const QSize roomy = Canvas + QSize(2 * Room, 2 * Room);
    QImage colourImage(roomy, QImage::Format_ARGB32_Premultiplied);
    colourImage.fill(Qt::transparent);
    QImage inputImage = noInput(roomy);
    {
        QPainter colour(&colourImage);
        QPainter input(&inputImage);
        colour.translate(shift + QPoint(Room, Room));
        input.translate(shift + QPoint(Room, Room));
        painter.paint(colour, e);
        painter.paint(input, e, QColor(Qt::black));
    }
    const QRect window(QPoint(Room, Room), Canvas);
    QPainter colour(&out.colour);
    QPainter input(&out.input);
    colour.setClipRect(area.translated(shift));
    input.setClipRect(area.translated(shift));
    colour.drawImage(QPoint(0, 0), colourImage, window);
    input.drawImage(QPoint(0, 0), inputImage, window);
    return out;
}

} // namespace

class TestRasterCache : public QObject
{
    Q_OBJECT

private slots:
    void samePixelsAsDirect_data();
    void samePixelsAsDirect();
    void notKeptWhenItCannotBe_data();
    void notKeptWhenItCannotBe();
    void staysWithinTheCap();
    void makesRoomOnlyFromEarlierRounds();
};

void TestRasterCache::samePixelsAsDirect_data()
{
    QTest::addColumn<Element>("element");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("shift");

    const QRect all(QPoint(0, 0), Canvas);
    const QRect cut(55, 45, 30, 22); // cuts through every element below
    const std::vector<std::pair<const char *, Element>> elements {
        { "dot", point(kavelo::SymbolDot, 3) },
        { "cross", point(kavelo::SymbolCross, 2) },
        { "ring", point(kavelo::SymbolRing, 1) },
        { "line thin", make(ElementKind::Line, { { 30, 30 }, { 110, 70 } }) },
        { "line wide", make(ElementKind::Line, { { 30, 80 }, { 100, 35 } }, 5) },
        { "rectangle outline", make(ElementKind::Rectangle, { { 40, 30 }, { 120, 90 } }, 3) },
        { "rectangle filled", make(ElementKind::Rectangle, { { 120, 90 }, { 40, 30 } }, 1, true) },
        { "ellipse thin", make(ElementKind::Ellipse, { { 35, 30 }, { 125, 95 } }) },
        { "ellipse wide", make(ElementKind::Ellipse, { { 35, 30 }, { 125, 95 } }, 4) },
        { "ellipse filled", make(ElementKind::Ellipse, { { 35, 30 }, { 125, 95 } }, 1, true) },
        { "polyline",
            make(ElementKind::Polyline, { { 30, 40 }, { 80, 100 }, { 110, 35 }, { 60, 60 } }, 3) },
        { "polyline closed filled",
            make(ElementKind::Polyline, { { 30, 40 }, { 100, 50 }, { 70, 100 }, { 30, 40 } }, 1,
                true) },
        { "text", text(QStringLiteral("Kavelo"), 18, false, false) },
        { "text bold italic", text(QStringLiteral("gjÅy"), 30, true, true) },
    };
    for (const auto &[name, e] : elements) {
        QTest::addRow("%s, whole", name) << e << all << QPoint();
        QTest::addRow("%s, cut", name) << e << cut << QPoint();
        QTest::addRow("%s, shifted and cut", name) << e << cut << QPoint(37, -11);
        QTest::addRow("%s, at the canvas edge", name) << e << all << QPoint(-60, -40);
    }
}

void TestRasterCache::samePixelsAsDirect()
{
    QFETCH(Element, element);
    QFETCH(QRect, area);
    QFETCH(QPoint, shift);
    ElementPainter painter;
    RasterCache cache;
    const Painted direct = paint(painter, nullptr, element, area, shift);
    // Painted directly the first time, from bits made the second time, then from those kept.
    for (int time = 0; time < 3; ++time) {
        const Painted cached = paint(painter, &cache, element, area, shift);
        QCOMPARE(cached.cached, time > 0);
        QCOMPARE(cache.holds(element.id), time > 0);
        QCOMPARE(cached.colour, direct.colour);
        QCOMPARE(cached.input, direct.input);
    }
    // A colour of its own is painted from the same bits.
    Element recoloured = element;
    recoloured.colour = 0x00FF80;
    const Painted cached = paint(painter, &cache, recoloured, area, shift);
    QVERIFY(cached.cached);
    QCOMPARE(cached.colour, paint(painter, nullptr, recoloured, area, shift).colour);
}

void TestRasterCache::notKeptWhenItCannotBe_data()
{
    QTest::addColumn<Element>("element");
    QTest::addColumn<bool>("translucent");

    QTest::newRow("too wide") << make(ElementKind::Line, { { 0, 10 }, { 200, 12 } }) << false;
    QTest::newRow("too high") << make(ElementKind::Rectangle, { { 5, 0 }, { 10, 180 } }) << false;
    QTest::newRow("blended") << make(ElementKind::Line, { { 30, 30 }, { 90, 70 } }, 3) << true;
    QImage picture(20, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QTest::newRow("bitmap") << elementtest::bitmap(QPoint(50, 50), picture, nextStyle()) << false;
}

void TestRasterCache::notKeptWhenItCannotBe()
{
    QFETCH(Element, element);
    QFETCH(bool, translucent);
    ElementPainter painter;
    painter.setTranslucent(translucent);
    RasterCache cache;
    const QRect all(QPoint(0, 0), Canvas);
    paint(painter, &cache, element, all);
    const Painted painted = paint(painter, &cache, element, all);
    QVERIFY(!painted.cached);
    QVERIFY(!cache.holds(element.id));
    QCOMPARE(cache.bytes(), size_t(0));
    // The caller's direct painting is what shows.
    QCOMPARE(painted.colour, paint(painter, nullptr, element, all).colour);
}

// Many elements through a cap that holds a few, every one painted once per round: every one is
// painted right, the cap is never passed, the bits kept grow round by round until the cap is
// full (rather than every element dropping another's), and what is dropped is made again.
void TestRasterCache::staysWithinTheCap()
{
    ElementPainter painter;
    std::vector<Element> elements;
    for (int i = 0; i < 40; ++i) {
        const QPoint at(10 + (i % 8) * 35, 10 + (i / 8) * 35);
        elements.push_back(make(ElementKind::Ellipse, { at, at + QPoint(28, 24) }, 1 + i % 3));
    }
    const size_t one = (40 / 8 + 1) * 40 + RasterCache::EntryOverhead; // about one ellipse
    RasterCache cache(one * 5);
    const QRect all(QPoint(0, 0), Canvas);
    for (int round = 0; round < 8; ++round) {
        cache.nextRound();
        for (const Element &e : elements) {
            const Painted cached = paint(painter, &cache, e, all);
            QVERIFY(cache.bytes() <= cache.cap());
            QCOMPARE(cached.colour, paint(painter, nullptr, e, all).colour);
        }
    }
    size_t held = 0;
    for (const Element &e : elements)
        held += cache.holds(e.id);
    QVERIFY(held >= 5);
    QVERIFY(held < elements.size());

    // A smaller cap drops what no longer fits at once.
    cache.setCap(one);
    QVERIFY(cache.bytes() <= one);
    cache.setCap(0);
    QCOMPARE(cache.bytes(), size_t(0));
    cache.setCap(one * 5);
    for (int time = 0; time < 2; ++time)
        paint(painter, &cache, elements.back(), all);
    QVERIFY(cache.holds(elements.back().id));
}

void TestRasterCache::makesRoomOnlyFromEarlierRounds()
{
    ElementPainter painter;
    const QRect all(QPoint(0, 0), Canvas);
    std::vector<Element> elements;
    for (int i = 0; i < 4; ++i) {
        const QPoint at(10 + i * 60, 20);
        elements.push_back(make(ElementKind::Rectangle, { at, at + QPoint(40, 40) }, 2));
    }
    // Every rectangle's bits take the same room: the cap holds the bits of two, and all four
    // remembered as seen.
    const QRect b = painter.bounds(elements[0]);
    const size_t bits = size_t((b.width() + 7) / 8) * size_t(b.height());
    const size_t seen = RasterCache::EntryOverhead;
    RasterCache cache(2 * bits + 4 * seen);

    // One round paints all four twice: the two whose bits were made first are not dropped for
    // the others.
    for (int time = 0; time < 2; ++time) {
        for (const Element &e : elements)
            paint(painter, &cache, e, all);
    }
    QVERIFY(cache.holds(elements[0].id) && cache.holds(elements[1].id));
    QVERIFY(!cache.holds(elements[2].id) && !cache.holds(elements[3].id));
    QCOMPARE(cache.bytes(), cache.cap());

    // In the next round the oldest not painted in it makes room.
    cache.nextRound();
    paint(painter, &cache, elements[1], all);
    paint(painter, &cache, elements[3], all);
    QVERIFY(!cache.holds(elements[0].id));
    QVERIFY(cache.holds(elements[1].id) && cache.holds(elements[3].id));

    // Forgetting gives its room back at once.
    cache.forget(elements[1].id);
    QCOMPARE(cache.bytes(), bits + 2 * seen); // the third seen, the fourth kept
    paint(painter, &cache, elements[2], all);
    QVERIFY(cache.holds(elements[2].id) && cache.holds(elements[3].id));
}

QTEST_MAIN(TestRasterCache)
#include "tst_rastercache.moc"
