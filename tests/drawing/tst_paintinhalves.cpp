// A repaint of a large area is painted by two threads, the upper half of its rows by the
// renderer's own and the lower half by a helper: the colour image and the image of what takes the
// pointer come out pixel for pixel as when one thread paints everything, for every kind of element
// (kept pixels of small ones, texts, click-through ones), drawn opaque or smoothed and blended,
// for a full repaint, a repaint of one changed element's area and a repaint after a move.
#include "imagerenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <deque>

using drawingtest::NoPointer;
using kavelo::Element;
using kavelo::ElementKind;

namespace {

const QRect Screen(0, 0, 640, 480);

class ImageRenderer : public drawingtest::ImageRenderer
{
public:
    explicit ImageRenderer(kavelo::PointerFacts &facts)
        : drawingtest::ImageRenderer(facts, Screen)
    { }
};

// Elements as the demonstration program makes them (corners anywhere) and small ones, of every
// kind, some click-through; polylines one pixel wide (wide ones are painted in one piece).
std::deque<Element> scene(int count)
{
    QRandomGenerator random(23);
    std::deque<Element> elements;
    for (int i = 0; i < count; ++i) {
        Element e;
        e.id = i + 1;
        e.colour = random.bounded(1 << 24);
        e.lineWidth = 1 + random.bounded(4);
        e.filled = i % 7 == 0;
        e.clickThrough = i % 5 == 0;
        const QPoint a(random.bounded(Screen.width()), random.bounded(Screen.height()));
        const bool small = i % 2 == 0;
        auto other = [&] {
            return small ? a + QPoint(random.bounded(-30, 31), random.bounded(-30, 31))
                         : QPoint(random.bounded(Screen.width()), random.bounded(Screen.height()));
        };
        switch (i % 6) {
        case 0:
            e.kind = ElementKind::Point;
            e.points = { a };
            e.lineWidth = i % 3;
            break;
        case 1:
            e.kind = ElementKind::Line;
            e.points = { a, other() };
            break;
        case 2:
            e.kind = ElementKind::Rectangle;
            e.points = { a, other() };
            break;
        case 3:
            e.kind = ElementKind::Ellipse;
            e.points = { a, other() };
            break;
        case 4:
            e.kind = ElementKind::Polyline;
            e.points = { a, other(), other(), other() };
            e.lineWidth = 1;
            break;
        default:
            e.kind = ElementKind::Text;
            e.points = { a };
            e.text = QStringLiteral("Text %1").arg(i);
            e.fontName = QStringLiteral("DejaVu Sans");
            e.fontSize = 8 + random.bounded(20);
            break;
        }
        elements.push_back(e);
    }
    return elements;
}

} // namespace

class TestPaintInHalves : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneThread_data();
    void sameAsOneThread();
    void widePolylinesInOnePiece();
};

void TestPaintInHalves::sameAsOneThread_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<bool>("clickThrough");
    QTest::newRow("opaque") << false << false;
    QTest::newRow("opaque, click-through") << false << true;
    QTest::newRow("smoothed and blended") << true << false;
    QTest::newRow("smoothed, click-through") << true << true;
}

void TestPaintInHalves::sameAsOneThread()
{
    QFETCH(bool, translucent);
    QFETCH(bool, clickThrough);
    std::deque<Element> elements = scene(600);
    NoPointer facts;
    ImageRenderer halves(facts), one(facts);
    halves.setOptions({ .paintInHalves = true });
    one.setOptions({ .paintInHalves = false });

    QVERIFY(halves.options().paintInHalves);
    QVERIFY(!one.options().paintInHalves);
    for (ImageRenderer *r : { &halves, &one }) {
        r->setTranslucent(translucent);
        for (Element &e : elements) {
            if (!clickThrough)
                e.clickThrough = false;
            r->added(e);
        }
    }
    // The rows where two images differ, if any.
    auto differing = [](const QImage &a, const QImage &b) {
        QString rows;
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())))
                rows += QStringLiteral(" %1").arg(y);
        }
        return rows;
    };
    auto compare = [&](const char *step) {
        const QString colours = differing(halves.colour, one.colour);
        const QString inputs = clickThrough ? differing(halves.input, one.input) : QString();
        if (!colours.isEmpty() || !inputs.isEmpty())
            qWarning("%s: colours differ at rows%s; what takes the pointer at rows%s", step,
                qPrintable(colours.left(200)), qPrintable(inputs.left(200)));
        return colours.isEmpty() && inputs.isEmpty();
    };
    // Twice: the second repaint paints small elements from their kept pixels.
    for (int round = 0; round < 3; ++round) {
        halves.repaintAll();
        one.repaintAll();
        QVERIFY(compare("full repaint"));
    }
    QCOMPARE(halves.areasPaintedInHalves(), uint64_t(3));
    // A large element changes colour: its bounds are painted again.
    Element &large = elements[3];
    large.colour = 0x00FF00;
    halves.changed(large);
    one.changed(large);
    halves.flush();
    one.flush();
    QVERIFY(compare("one element changed"));
    // A large element moves: both its old and its new bounds.
    Element &moved = elements[9];
    for (QPoint &p : moved.points)
        p += QPoint(37, -21);
    const uint64_t beforeMove = halves.areasPaintedInHalves();
    halves.changed(moved);
    one.changed(moved);
    halves.flush();
    one.flush();
    QVERIFY(compare("one element moved"));
    QCOMPARE(one.areasPaintedInHalves(), uint64_t(0));
    QVERIFY(halves.areasPaintedInHalves() > beforeMove);

    // Something was painted, by both threads: pixels in both halves of the screen.
    auto painted = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < Screen.width(); ++x)
                n += qAlpha(halves.colour.pixel(x, y)) != 0;
        }
        return n;
    };
    QVERIFY(painted(0, Screen.height() / 2) > 1000);
    QVERIFY(painted(Screen.height() / 2, Screen.height()) > 1000);
}

// QPainter's hard-edged wide strokes can move a pixel when cut to a clip: an area holding a
// wide polyline is painted in one piece, and gives the same pixels.
void TestPaintInHalves::widePolylinesInOnePiece()
{
    std::deque<Element> elements = scene(200);
    elements[4].lineWidth = 3;
    NoPointer facts;
    ImageRenderer halves(facts), one(facts);
    halves.setOptions({ .paintInHalves = true });
    one.setOptions({ .paintInHalves = false });
    for (ImageRenderer *r : { &halves, &one }) {
        for (const Element &e : elements)
            r->added(e);
        r->repaintAll();
    }
    QCOMPARE(halves.areasPaintedInHalves(), uint64_t(0));
    QVERIFY(halves.colour == one.colour);
    // Smoothed, the stroke is the same whatever the clip: painted in halves.
    halves.setTranslucent(true);
    halves.repaintAll();
    QCOMPARE(halves.areasPaintedInHalves(), uint64_t(1));
}

QTEST_MAIN(TestPaintInHalves)
#include "tst_paintinhalves.moc"
