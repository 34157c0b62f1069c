/*
 * Converts between canvas units and device pixels, and paints a canvas through a callback. The
 * conversions work in 64-bit integers, so no floating-point error moves an edge. paintCanvas
 * prepares one painter for the colour and, if there is an input image, one for it, then calls
 * paint once with both.
 */
#include "canvas.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>

namespace kavelo {

namespace {

int64_t floorDiv(int64_t a, int64_t b) // b > 0
{
    // Division in C++ truncates towards zero, so a negative quotient with a remainder is lowered
    // by one: -3 / 2 gives -1, then -2.
    return a / b - (a % b != 0 && a < 0);
}

int64_t ceilDiv(int64_t a, int64_t b) // b > 0
{
    return -floorDiv(-a, b);
}

// The device pixels a length (0 or more) is scaled to, rounded halfway away from zero.
int roundedDevice(int length, int scale120)
{
    const int64_t scaled = int64_t(std::max(length, 0)) * std::max(scale120, 0);
    return int((scaled + ScaleDenominator / 2) / ScaleDenominator);
}

} // namespace

QSize deviceSize(QSize size, int scale120)
{
    return QSize(roundedDevice(size.width(), scale120), roundedDevice(size.height(), scale120));
}

QRect deviceRect(const QRect &rect, int scale120)
{
    if (rect.isEmpty())
        return QRect();
    const auto first = [scale120](int unit) {
        return int(floorDiv(int64_t(unit) * scale120, ScaleDenominator));
    };
    const auto end
        = [scale120](int unit) { return int(ceilDiv(int64_t(unit) * scale120, ScaleDenominator)); };
    // QRect's corners are inclusive, hence the +1 and -1: at scale 180, unit 1 alone spans 1.5 to
    // 3 and gives pixels 1 to 2.
    return QRect(QPoint(first(rect.left()), first(rect.top())),
        QPoint(end(rect.right() + 1) - 1, end(rect.bottom() + 1) - 1));
}

QRegion devicePart(const QRegion &part, int scale120)
{
    // Units whose edges lie on whole device pixels are the multiples of this period.
    const int period = ScaleDenominator / std::gcd(std::max(scale120, 1), ScaleDenominator);
    if (period == 1)
        return part;
    // At scale 180 the period is 120 / 60 = 2, so units 1 to 3 widen to 0 to 3.
    const auto down = [period](int unit) { return int(floorDiv(unit, period) * period); };
    const auto up = [period](int unit) { return int(ceilDiv(unit, period) * period); };
    QRegion aligned;
    for (const QRect &rect : part)
        aligned += QRect(QPoint(down(rect.left()), down(rect.top())),
            QPoint(up(rect.right() + 1) - 1, up(rect.bottom() + 1) - 1));
    return aligned;
}

void paintCanvas(const Canvas &canvas, const QRegion &part, const AreaPainting &paint, bool over)
{
    if (part.isEmpty())
        return;
    canvas.colour->setDevicePixelRatio(canvas.colourRatio);
    if (canvas.input)
        canvas.input->setDevicePixelRatio(canvas.inputRatio);
    {
        QPainter colour(canvas.colour);
        std::optional<QPainter> input;
        if (canvas.input)
            input.emplace(canvas.input);
        std::vector<QRect> areas;
        for (const QRect &rect : part)
            areas.push_back(rect.translated(canvas.origin));
        for (QPainter *painter : { &colour, input ? &*input : nullptr }) {
            if (!painter)
                continue;
            if (!over) {
                // Source mode is needed because transparent drawn with source-over would change
                // nothing.
                painter->setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect &rect : part)
                    painter->fillRect(rect, Qt::transparent);
                painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            // The clip is set before the translation because part is in canvas coordinates, while
            // paint draws in library coordinates.
            painter->setClipRegion(part);
            painter->translate(-canvas.origin);
        }
        paint(colour, input ? &*input : nullptr, areas);
    }
    // Both painters have ended with the block above, before the ratios go back to 1.
    canvas.colour->setDevicePixelRatio(1.0);
    if (canvas.input)
        canvas.input->setDevicePixelRatio(1.0);
}

} // namespace kavelo
