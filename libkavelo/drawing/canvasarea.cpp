/*
 * Paints a region of a canvas rectangle by rectangle, through one painter on the colour image and
 * an optional one on the input image. The images carry their pixel ratios only while painters are
 * open on them.
 */
#include "canvasarea.h"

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
        for (const QRect &rect : part) {
            for (QPainter *painter : { &colour, input ? &*input : nullptr }) {
                if (!painter)
                    continue;
                // The painters still hold the last rectangle's translation and clip, which would
                // shift and cut this one's clearing.
                painter->resetTransform();
                painter->setClipping(false);
                if (!over) {
                    painter->setCompositionMode(QPainter::CompositionMode_Source);
                    painter->fillRect(rect, Qt::transparent);
                    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
                }
                painter->setClipRect(rect);
                painter->translate(-canvas.origin);
            }
            // With an origin of (100, 50), canvas rectangle (0, 0, 10, 10) is asked for as (100,
            // 50, 10, 10).
            paint(colour, input ? &*input : nullptr, rect.translated(canvas.origin));
        }
    }
    canvas.colour->setDevicePixelRatio(1.0);
    if (canvas.input)
        canvas.input->setDevicePixelRatio(1.0);
}

} // namespace kavelo
