// The image a painter draws on, for rows of pixels set straight into it: found only while the
// painter draws at full opacity on an image of one pixel per unit, through a whole-pixel
// translation.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <optional>

class QPainter;

namespace kavelo {

struct ImageTarget
{
    QImage *image = nullptr; // the painter keeps it to itself while it is active
    QPoint offset; // from painter coordinates to the image's pixels
    QRect
        clip; // painter coordinates: the image, within the painter's clip (its bounding rectangle)

    // farthest: the largest translation taken, in pixels either way.
    static std::optional<ImageTarget> of(QPainter &painter, double farthest);
};

} // namespace kavelo
