// The one routine every surface paints its canvas with: the rectangles of the part are cleared
// (unless painted over), clipped to and handed over together in library coordinates, the canvas's
// origin and pixel ratios taken into account; nothing outside the part changes.
#include "canvas.h"

#include <QImage>
#include <QPainter>
#include <QTest>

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
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
