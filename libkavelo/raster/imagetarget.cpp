/*
 * Finds the image behind a painter together with the whole-number scale and offset that lead to
 * its pixels, and gives nothing when one of the conditions for that fails. The clip is gathered in
 * image pixels; painterClip() takes it back to painter units by undoing the offset and then the
 * scale.
 */
#include "imagetarget.h"

#include <QPainter>

#include <cmath>

namespace kavelo {

namespace {

// Plain division truncates towards zero, which is one too high for negative values: -3 / 2 gives
// -1, this gives -2.
int floorDiv(int a, int b) // b > 0
{
    const int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

QRect ImageTarget::painterClip() const
{
    if (clip.isEmpty())
        return QRect();
    return QRect(
        QPoint(floorDiv(clip.left() - offset.x(), scale), floorDiv(clip.top() - offset.y(), scale)),
        QPoint(floorDiv(clip.right() - offset.x(), scale),
            floorDiv(clip.bottom() - offset.y(), scale)));
}

std::optional<ImageTarget> ImageTarget::of(QPainter &painter, double farthest, int largestScale)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.opacity() != 1.0)
        return std::nullopt;
    auto *image = static_cast<QImage *>(device);
    if (image->isNull())
        return std::nullopt;
    // From the painter's coordinates to the image's pixels, the image's pixel ratio included.
    const QTransform t = painter.deviceTransform();
    const double scale = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != scale || scale != std::floor(scale)
        || scale < 1 || scale > largestScale || t.dx() != std::floor(t.dx())
        || t.dy() != std::floor(t.dy()) || std::abs(t.dx()) > farthest
        || std::abs(t.dy()) > farthest)
        return std::nullopt;
    ImageTarget target;
    target.image = image;
    target.scale = int(scale);
    target.offset = QPoint(int(t.dx()), int(t.dy()));
    target.clip = image->rect();
    if (painter.hasClipping()) {
        // Whole pixels, but for the rounding of the painter's coordinates.
        constexpr double slack = 1.0 / 1024;
        const QRectF clip = painter.clipBoundingRect();
        // Shrinking first keeps a rounding error from taking in one more pixel: a right edge at
        // 10.0001 becomes just under 10, so pixel 9 stays the last.
        target.clip &= QRectF(clip.topLeft() * scale + target.offset, clip.size() * scale)
                           .adjusted(slack, slack, -slack, -slack)
                           .toAlignedRect();
    }
    return target;
}

} // namespace kavelo
