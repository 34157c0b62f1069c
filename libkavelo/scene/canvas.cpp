#include "canvas.h"

#include <QImage>
#include <QPainter>

#include <optional>

namespace kavelo {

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
                painter->setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect &rect : part)
                    painter->fillRect(rect, Qt::transparent);
                painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            painter->setClipRegion(part);
            painter->translate(-canvas.origin);
        }
        paint(colour, input ? &*input : nullptr, areas);
    }
    canvas.colour->setDevicePixelRatio(1.0);
    if (canvas.input)
        canvas.input->setDevicePixelRatio(1.0);
}

} // namespace kavelo
