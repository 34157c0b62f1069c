// The image a painter draws on, for rows of pixels set straight into it: found only while the
// painter draws at full opacity on an image, each unit a whole number of pixels each way, through
// a whole-pixel translation.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <limits>
#include <optional>

class QPainter;

namespace kavelo {

struct ImageTarget
{
    QImage *image = nullptr; // the painter keeps it to itself while it is active
    int scale = 1; // the image's pixels per painter unit, each way
    QPoint offset; // a painter point p is the image's pixel p * scale + offset
    // The image's pixels the painter may change: the image, within the painter's clip (the
    // rectangle bounding it).
    QRect clip;

    // The painter's rectangle holding the clip's pixels.
    QRect painterClip() const;

    // farthest: the largest translation taken, in pixels either way; largestScale: the largest
    // scale.
    static std::optional<ImageTarget> of(QPainter &painter,
        double farthest = std::numeric_limits<double>::infinity(), int largestScale = 1);
};

} // namespace kavelo
