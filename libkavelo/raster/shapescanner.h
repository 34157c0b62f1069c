// Turns the alpha of an image into rectangles: the pixels that are drawn (alpha not 0) and those
// that are not, each list in the banded order X shapes and QRegion take (rows top to bottom, runs
// left to right, equal neighbouring rows merged into one band).
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace kavelo {

struct ShapeRuns
{
    std::vector<QRect> covered;
    std::vector<QRect> uncovered;
};

class ShapeScanner
{
public:
    // Scans area (clipped to the image) of an image in Format_ARGB32_Premultiplied, ARGB32 or
    // Alpha8; other formats count every pixel as covered.
    static ShapeRuns scan(const QImage &image, const QRect &area);
    // The same into runs, whose lists are emptied first and keep their memory between calls.
    static void scan(const QImage &image, const QRect &area, ShapeRuns &runs);
    // What changed within area between a shape held (an Alpha8 image of the same size, a pixel
    // in it when not 0) and image (Format_ARGB32_Premultiplied, ARGB32 or Alpha8): covered, the
    // pixels drawn now and not held; uncovered, those held and no longer drawn. Each list is
    // banded; both are empty where nothing changed.
    static void scanChanges(
        const QImage &image, const QImage &held, const QRect &area, ShapeRuns &runs);
};

} // namespace kavelo
