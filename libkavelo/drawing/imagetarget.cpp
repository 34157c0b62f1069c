/*
 * Turns a painter into an image, an offset and a clip rectangle, or into nothing as soon as one
 * test on its device, opacity or transform fails.
 */
#include "imagetarget.h"

#include <QPainter>

#include <cmath>

namespace kavelo {

std::optional<ImageTarget> ImageTarget::of(QPainter &painter, double farthest)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.opacity() != 1.0)
        return std::nullopt;
    auto *image = static_cast<QImage *>(device);
    if (image->devicePixelRatio() != 1.0 || image->isNull())
        return std::nullopt;
    const QTransform t = painter.combinedTransform();
    // The distance test also comes before the int conversions below, which are undefined for
    // values outside int's range.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx())
        || t.dy() != std::floor(t.dy()) || std::abs(t.dx()) > farthest
        || std::abs(t.dy()) > farthest)
        return std::nullopt;
    ImageTarget target;
    target.image = image;
    target.offset = QPoint(int(t.dx()), int(t.dy()));
    // An offset of (10, 5) makes the clip start at (-10, -5).
    target.clip = image->rect().translated(-target.offset);
    if (painter.hasClipping())
        target.clip &= painter.clipBoundingRect().toAlignedRect();
    return target;
}

} // namespace kavelo
