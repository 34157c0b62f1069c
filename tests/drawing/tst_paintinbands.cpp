// A repaint of a large area is painted by several threads, the top band of its rows by the
// renderer's own and each other band by a helper: the colour image and the image of what takes
// the pointer come out pixel for pixel as when one thread paints everything, for every kind of
// element (kept pixels of small ones, texts, click-through ones), drawn opaque or smoothed and
// blended, for a full repaint, a repaint of one changed element's area and a repaint after a move.
#include "elements.h"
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
        elementtest::Style style { .id = i + 1,
            .colour = COLORREF(random.bounded(1 << 24)),
            .width = 1 + random.bounded(4),
            .filled = i % 7 == 0,
            .clickThrough = i % 5 == 0 };
        const QPoint a(random.bounded(Screen.width()), random.bounded(Screen.height()));
        const bool small = i % 2 == 0;
        auto other = [&] {
            return small ? a + QPoint(random.bounded(-30, 31), random.bounded(-30, 31))
                         : QPoint(random.bounded(Screen.width()), random.bounded(Screen.height()));
        };
        switch (i % 6) {
        case 0:
            style.width = i % 3;
            elements.push_back(elementtest::point(a, kavelo::SymbolDot, style));
            break;
        case 1:
            elements.push_back(elementtest::line(a, other(), style));
            break;
        case 2:
            elements.push_back(elementtest::rectangle(a, other(), style));
            break;
        case 3:
            elements.push_back(elementtest::ellipse(a, other(), style));
            break;
        case 4:
            style.width = 1;
            elements.push_back(elementtest::polyline({ a, other(), other(), other() }, style));
            break;
        default:
            elements.push_back(elementtest::text(a, QStringLiteral("Text %1").arg(i),
                QStringLiteral("DejaVu Sans"), 8 + random.bounded(20), style));
            break;
        }
    }
    return elements;
}

} // namespace

class TestPaintInBands : public QObject
{
    Q_OBJECT

private slots:
    void sameAsOneThread_data();
    void sameAsOneThread();
    void widePolylinesInOnePiece();
};

void TestPaintInBands::sameAsOneThread_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<bool>("clickThrough");
    for (int threads : { 2, 3, kavelo::AreaPainter::MaxThreads }) {
        const QByteArray n = QByteArray::number(threads) + " threads, ";
        QTest::newRow(n + "opaque") << threads << false << false;
        QTest::newRow(n + "opaque, click-through") << threads << false << true;
        QTest::newRow(n + "smoothed and blended") << threads << true << false;
        QTest::newRow(n + "smoothed, click-through") << threads << true << true;
    }
}

void TestPaintInBands::sameAsOneThread()
{
    QFETCH(int, threads);
    QFETCH(bool, translucent);
    QFETCH(bool, clickThrough);
    std::deque<Element> elements = scene(600);
    NoPointer facts;
    ImageRenderer bands(facts), one(facts);
    bands.setOptions({ .paintingThreads = threads });
    one.setOptions({ .paintingThreads = 1 });
    for (ImageRenderer *r : { &bands, &one }) {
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
        const QString colours = differing(bands.colour, one.colour);
        const QString inputs = clickThrough ? differing(bands.input, one.input) : QString();
        if (!colours.isEmpty() || !inputs.isEmpty())
            qWarning("%s: colours differ at rows%s; what takes the pointer at rows%s", step,
                qPrintable(colours.left(200)), qPrintable(inputs.left(200)));
        return colours.isEmpty() && inputs.isEmpty();
    };
    // Twice: the second repaint paints small elements from their kept pixels.
    for (int round = 0; round < 3; ++round) {
        bands.repaintAll();
        one.repaintAll();
        QVERIFY(compare("full repaint"));
    }
    QCOMPARE(bands.sharedPaintings(), uint64_t(3));
    // A large element changes colour: its bounds are painted again.
    Element &large = elements[3];
    large.colour = 0x00FF00;
    bands.changed(large);
    one.changed(large);
    bands.flush();
    one.flush();
    QVERIFY(compare("one element changed"));
    // A large element moves: both its old and its new bounds.
    Element &moved = elements[9];
    for (QPoint &p : moved.points)
        p += QPoint(37, -21);
    const uint64_t beforeMove = bands.sharedPaintings();
    bands.changed(moved);
    one.changed(moved);
    bands.flush();
    one.flush();
    QVERIFY(compare("one element moved"));
    QCOMPARE(one.sharedPaintings(), uint64_t(0));
    QVERIFY(bands.sharedPaintings() > beforeMove);

    // Something was painted, by every thread: pixels in each band of the screen.
    auto painted = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < Screen.width(); ++x)
                n += qAlpha(bands.colour.pixel(x, y)) != 0;
        }
        return n;
    };
    for (int k = 0; k < threads; ++k)
        QVERIFY(painted(Screen.height() * k / threads, Screen.height() * (k + 1) / threads) > 500);
}

// QPainter's hard-edged wide strokes can move a pixel when cut to a clip: an area holding a
// wide polyline is painted in one piece, and gives the same pixels.
void TestPaintInBands::widePolylinesInOnePiece()
{
    std::deque<Element> elements = scene(200);
    elements[4].lineWidth = 3;
    NoPointer facts;
    ImageRenderer bands(facts), one(facts);
    bands.setOptions({ .paintingThreads = 4 });
    one.setOptions({ .paintingThreads = 1 });
    for (ImageRenderer *r : { &bands, &one }) {
        for (const Element &e : elements)
            r->added(e);
        r->repaintAll();
    }
    QCOMPARE(bands.sharedPaintings(), uint64_t(0));
    QVERIFY(bands.colour == one.colour);
    // Smoothed, the stroke is the same whatever the clip: painted in bands.
    bands.setTranslucent(true);
    bands.repaintAll();
    QCOMPARE(bands.sharedPaintings(), uint64_t(1));
}

QTEST_MAIN(TestPaintInBands)
#include "tst_paintinbands.moc"
