// Counting pixels of the drawing tests' images.
#pragma once

#include <QImage>

namespace drawingtest {

// Pixels not fully transparent: a renderer that painted nothing would equal its own repaints.
inline int drawnPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) != 0;
    }
    return n;
}

// Pixels that differ between two images of the same size.
inline int differingPixels(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
}

} // namespace drawingtest
