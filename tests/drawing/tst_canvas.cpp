// The one routine every surface paints its canvas with: the rectangles of the part are cleared
// (unless painted over), clipped to and handed over together in library coordinates, the canvas's
// origin and pixel ratios taken into account; nothing outside the part changes.
#include "canvas.h"
#include "elementpainter.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using kavelo::Canvas;

namespace {

constexpr QRgb Old = 0xFF102030; // what the canvas held before
const QColor New(200, 0, 0);

QImage filled(QSize size, QImage::Format format, uint value)
{
    QImage image(size, format);
    image.fill(value);
    return image;
}

// Paints a ring around each area it is handed (which the clip must keep off the canvas), then the
// whole area; the area's top-left pixel onto the input.
kavelo::AreaPainting painting(std::vector<QRect> &areas, std::vector<bool> &inputs)
{
    return [&areas, &inputs](QPainter &colour, QPainter *input, const std::vector<QRect> &given) {
        inputs.push_back(input != nullptr);
        for (const QRect &area : given) {
            areas.push_back(area);
            colour.fillRect(area.adjusted(-5, -5, 5, 5), Qt::green);
            colour.fillRect(area, New);
            if (input)
                input->fillRect(QRect(area.topLeft(), QSize(1, 1)), Qt::black);
        }
    };
}

// Paints the elements whose bounds meet each area through a clip of that area, as the scene's
// painting does.
kavelo::AreaPainting elementsPainting(
    kavelo::ElementPainter &painter, const std::vector<kavelo::Element> &elements)
{
    return [&painter, &elements](QPainter &colour, QPainter *, const std::vector<QRect> &areas) {
        for (const QRect &area : areas) {
            colour.save();
            colour.setClipRect(area);
            for (const kavelo::Element &e : elements) {
                if (painter.bounds(e).intersects(area))
                    painter.paint(colour, e);
            }
            colour.restore();
        }
    };
}

kavelo::Element element(kavelo::ElementKind kind, std::vector<QPoint> points, COLORREF colour,
    int width = 1, bool filled = false)
{
    kavelo::Element e;
    e.kind = kind;
    e.points = std::move(points);
    e.colour = colour;
    e.lineWidth = width;
    e.filled = filled;
    return e;
}

} // namespace

class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    void paintsEachRectangleInLibraryCoordinates_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("at the origin") << 1.0 << QPoint(0, 0);
        QTest::newRow("a monitor left of and above the primary") << 1.0 << QPoint(-300, -40);
        QTest::newRow("twice the pixels, moved") << 2.0 << QPoint(90, 80);
    }
    void paintsEachRectangleInLibraryCoordinates()
    {
        QFETCH(qreal, ratio);
        QFETCH(QPoint, origin);
        const QSize units(160, 120);
        QImage colour = filled(units * ratio, QImage::Format_ARGB32_Premultiplied, Old);
        QImage input = filled(units, QImage::Format_Alpha8, 0);
        const QRegion part = QRegion(10, 10, 20, 20) + QRegion(100, 60, 30, 30);
        std::vector<QRect> areas;
        std::vector<bool> inputs;
        kavelo::paintCanvas({ &colour, ratio, &input, 1.0, origin }, part, painting(areas, inputs));

        QCOMPARE(areas.size(), size_t(2));
        QCOMPARE(areas[0], QRect(10, 10, 20, 20).translated(origin));
        QCOMPARE(areas[1], QRect(100, 60, 30, 30).translated(origin));
        QCOMPARE(inputs, (std::vector<bool> { true })); // both handed over at once
        QCOMPARE(colour.devicePixelRatio(), 1.0);
        // Inside the part the area's colour (the rings are clipped away); outside, what was there.
        for (int y = 0; y < colour.height(); ++y) {
            for (int x = 0; x < colour.width(); ++x) {
                const QPoint unit(int(x / ratio), int(y / ratio));
                const QRgb expected = part.contains(unit) ? New.rgba() : Old;
                if (colour.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
        // The input at its own ratio: the first pixel of each rectangle.
        QCOMPARE(qAlpha(input.pixel(10, 10)), 255);
        QCOMPARE(qAlpha(input.pixel(100, 60)), 255);
        QCOMPARE(qAlpha(input.pixel(11, 10)), 0);
    }

    // Without an input image the painting gets no input painter; painted over, nothing is
    // cleared first: what the painting leaves alone keeps its pixels.
    void paintedOverKeepsWhatIsDrawn()
    {
        QImage colour = filled(QSize(64, 64), QImage::Format_ARGB32_Premultiplied, Old);
        std::vector<bool> inputs;
        kavelo::paintCanvas(
            { &colour, 1.0, nullptr, 1.0, QPoint() }, QRegion(8, 8, 16, 16),
            [&inputs](QPainter &painter, QPainter *input, const std::vector<QRect> &areas) {
                inputs.push_back(input != nullptr);
                painter.fillRect(QRect(areas.at(0).topLeft(), QSize(4, 4)), New);
            },
            true);
        QCOMPARE(inputs, std::vector<bool> { false });
        QCOMPARE(colour.pixel(9, 9), New.rgba());
        QCOMPARE(colour.pixel(20, 20), Old);
        QCOMPARE(colour.pixel(40, 40), Old);

        // Not painted over, the part is cleared where the painting does not paint.
        kavelo::paintCanvas({ &colour, 1.0, nullptr, 1.0, QPoint() }, QRegion(8, 8, 16, 16),
            [](QPainter &painter, QPainter *, const std::vector<QRect> &areas) {
                painter.fillRect(QRect(areas.at(0).topLeft(), QSize(4, 4)), New);
            });
        QCOMPARE(colour.pixel(9, 9), New.rgba());
        QCOMPARE(colour.pixel(20, 20), 0u);
        QCOMPARE(colour.pixel(40, 40), Old);
    }

    // A fractionally scaled buffer is the size times the scale, each side rounded halfway away
    // from zero (the compositor's rounding); whole scales multiply.
    void deviceSizeRoundsHalfwayAwayFromZero_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("scale120");
        QTest::addColumn<QSize>("device");
        QTest::newRow("1.5, exact") << QSize(1280, 1024) << 180 << QSize(1920, 1536);
        QTest::newRow("1.5, a half up") << QSize(853, 481) << 180 << QSize(1280, 722);
        QTest::newRow("1.25, a quarter down") << QSize(1001, 3) << 150 << QSize(1251, 4);
        QTest::newRow("1.25, a half up") << QSize(2, 6) << 150 << QSize(3, 8);
        QTest::newRow("1.75") << QSize(7, 1) << 210 << QSize(12, 2);
        QTest::newRow("1") << QSize(640, 480) << 120 << QSize(640, 480);
        QTest::newRow("2") << QSize(640, 480) << 240 << QSize(1280, 960);
        QTest::newRow("largest surface at 16")
            << QSize(1 << 15, 1) << 16 * 120 << QSize(1 << 19, 16);
    }
    void deviceSizeRoundsHalfwayAwayFromZero()
    {
        QFETCH(QSize, size);
        QFETCH(int, scale120);
        QFETCH(QSize, device);
        QCOMPARE(kavelo::deviceSize(size, scale120), device);
    }

    // A part is widened to the nearest units whose edges are whole device pixels, holding all it
    // held, and the device pixels of its rectangles are then exactly the units times the scale.
    void devicePartHasWholeDevicePixels_data()
    {
        QTest::addColumn<int>("scale120");
        QTest::addColumn<int>("period"); // the units whose edges are whole device pixels
        QTest::newRow("1.25") << 150 << 4;
        QTest::newRow("1.5") << 180 << 2;
        QTest::newRow("1.75") << 210 << 4;
        QTest::newRow("1.2") << 144 << 5;
        QTest::newRow("1") << 120 << 1;
        QTest::newRow("2") << 240 << 1;
    }
    void devicePartHasWholeDevicePixels()
    {
        QFETCH(int, scale120);
        QFETCH(int, period);
        QRandomGenerator random(scale120);
        for (int round = 0; round < 200; ++round) {
            QRegion part;
            for (int i = 0; i < 3; ++i)
                part += QRect(random.bounded(-50, 200), random.bounded(-50, 200),
                    random.bounded(1, 60), random.bounded(1, 60));
            const QRegion aligned = kavelo::devicePart(part, scale120);
            QCOMPARE(aligned & part, part);
            if (period == 1)
                QCOMPARE(aligned, part);
            for (const QRect &rect : aligned) {
                for (int edge : { rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1 })
                    QVERIFY2(edge % period == 0 && edge * scale120 % 120 == 0,
                        qPrintable(QString("edge at %1").arg(edge)));
                QCOMPARE(kavelo::deviceRect(rect, scale120),
                    QRect(rect.left() * scale120 / 120, rect.top() * scale120 / 120,
                        rect.width() * scale120 / 120, rect.height() * scale120 / 120));
            }
            // Widened by less than a period on each side.
            QCOMPARE(kavelo::devicePart(aligned, scale120), aligned);
            QVERIFY(aligned.boundingRect().width() < part.boundingRect().width() + 2 * period);
        }
    }

    // At a fractional ratio a level or upright line one unit wide, and a rectangle's outline,
    // cover whole device pixels at full opacity and leave those beside them untouched: the line
    // round(ratio) of them across (as at 2, two), wherever it lies; a slanted line is smoothed.
    void oneUnitLinesCoverWholeDevicePixels_data()
    {
        QTest::addColumn<int>("scale120");
        QTest::newRow("1.25") << 150;
        QTest::newRow("1.5") << 180;
        QTest::newRow("1.75") << 210;
        QTest::newRow("2") << 240;
    }
    void oneUnitLinesCoverWholeDevicePixels()
    {
        QFETCH(int, scale120);
        const qreal ratio = scale120 / 120.0;
        const int across = int(std::floor(ratio + 0.5));
        for (int at = 20; at < 28; ++at) {
            for (bool level : { true, false }) {
                kavelo::ElementPainter painter;
                painter.setTranslucent(true);
                const std::vector<kavelo::Element> elements { level
                        ? element(kavelo::ElementKind::Line, { { 5, at }, { 40, at } }, 255)
                        : element(kavelo::ElementKind::Line, { { at, 5 }, { at, 40 } }, 255) };
                const QRect units(0, 0, 48, 48);
                QImage colour = filled(kavelo::deviceSize(units.size(), scale120),
                    QImage::Format_ARGB32_Premultiplied, 0);
                kavelo::paintCanvas({ &colour, ratio, nullptr, 1.0, QPoint(-4, 0) },
                    kavelo::devicePart(units, scale120), elementsPainting(painter, elements));
                // Across the line's middle (the canvas is moved 4 units left).
                const int middle = int(20 * ratio);
                int count = 0;
                for (int i = 0; i < (level ? colour.height() : colour.width()); ++i) {
                    const int alpha
                        = qAlpha(level ? colour.pixel(middle, i) : colour.pixel(i, middle));
                    QVERIFY2(alpha == 0 || alpha == 255,
                        qPrintable(
                            QString("line at %1, pixel %2: alpha %3").arg(at).arg(i).arg(alpha)));
                    count += alpha == 255;
                }
                QCOMPARE(count, across);
            }
        }
        kavelo::ElementPainter painter;
        painter.setTranslucent(true);
        const std::vector<kavelo::Element> elements {
            element(kavelo::ElementKind::Rectangle, { { 3, 5 }, { 30, 27 } }, 65280),
            element(kavelo::ElementKind::Rectangle, { { 35, 33 }, { 44, 44 } }, 65280, 1, true),
        };
        QImage colour = filled(
            kavelo::deviceSize(QSize(48, 48), scale120), QImage::Format_ARGB32_Premultiplied, 0);
        kavelo::paintCanvas({ &colour, ratio, nullptr, 1.0, QPoint() },
            kavelo::devicePart(QRect(0, 0, 48, 48), scale120), elementsPainting(painter, elements));
        int painted = 0;
        for (int y = 0; y < colour.height(); ++y) {
            for (int x = 0; x < colour.width(); ++x) {
                const int alpha = qAlpha(colour.pixel(x, y));
                QVERIFY2(alpha == 0 || alpha == 255,
                    qPrintable(
                        QString("rectangles, pixel %1,%2: alpha %3").arg(x).arg(y).arg(alpha)));
                painted += alpha == 255;
            }
        }
        QVERIFY(painted > 4 * 20 * ratio);
    }

    // At a fractional ratio, parts painted again (widened to whole device pixels) give every
    // pixel as painting everything at once does: no seam, no pixel blended twice or left cleared.
    void partsPaintedAgainEqualTheWhole_data()
    {
        QTest::addColumn<int>("scale120");
        QTest::newRow("1.25") << 150;
        QTest::newRow("1.5") << 180;
        QTest::newRow("1.75") << 210;
    }
    void partsPaintedAgainEqualTheWhole()
    {
        QFETCH(int, scale120);
        using kavelo::ElementKind;
        kavelo::ElementPainter painter;
        painter.setTranslucent(true);
        std::vector<kavelo::Element> elements {
            element(ElementKind::Line, { { 3, 11 }, { 150, 11 } }, 255),
            element(ElementKind::Line, { { 17, 2 }, { 17, 110 } }, 16711680, 3),
            element(ElementKind::Line, { { 5, 100 }, { 140, 7 } }, 65280, 2),
            element(ElementKind::Rectangle, { { 31, 21 }, { 97, 63 } }, 65535),
            element(ElementKind::Rectangle, { { 61, 41 }, { 121, 91 } }, 16711935, 1, true),
            element(ElementKind::Ellipse, { { 41, 31 }, { 133, 105 } }, 255, 5),
            element(ElementKind::Text, { { 23, 71 } }, 16776960),
        };
        elements.back().text = "Fractions";
        elements.back().fontName = "Liberation Sans";
        elements.back().fontSize = 14;
        elements[4].transparency = 40;
        const qreal ratio = scale120 / 120.0;
        const QPoint origin(-7, 5);
        const QRect units(0, 0, 160, 120);
        const QSize device = kavelo::deviceSize(units.size(), scale120);
        QImage whole = filled(device, QImage::Format_ARGB32_Premultiplied, 0);
        kavelo::paintCanvas({ &whole, ratio, nullptr, 1.0, origin },
            kavelo::devicePart(units, scale120), elementsPainting(painter, elements));
        QImage parts = whole.copy();
        QRandomGenerator random(7);
        for (int round = 0; round < 60; ++round) {
            QRegion part;
            for (int i = 0; i < 1 + round % 3; ++i)
                part += QRect(random.bounded(0, 150), random.bounded(0, 110), random.bounded(1, 40),
                    random.bounded(1, 40));
            kavelo::paintCanvas({ &parts, ratio, nullptr, 1.0, origin },
                kavelo::devicePart(part & units, scale120), elementsPainting(painter, elements));
        }
        int differing = 0;
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x)
                differing += parts.pixel(x, y) != whole.pixel(x, y);
        }
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
