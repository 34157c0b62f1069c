// Fills areas with smoothed edges straight into the image a painter draws on, a row of pixels at
// a time: what the overlay draws when it blends (under a compositing manager, on Wayland), without
// the general rasteriser's cost for long thin areas. The pixels are those of QPainter's own
// smoothed fill: vertices at the nearest 1/64 of a pixel; each pixel covered by the share of its
// square inside the area (odd-even where outlines overlap), in steps of 1/256 of a pixel, rounded
// down where an edge crosses a row or a column and in the end, and cut down to 255; the colour
// blended source-over with that coverage as QPainter blends it. Every value comes from the edges
// alone, so that a part of the area painted within a clip is painted as within any other.
// Coordinates are the painter's; pixels outside its clip (taken as the rectangle bounding it) and
// outside the image are left alone, whatever the area's size.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace kavelo {

class SmoothRaster
{
public:
    // The raster for blending colour (with its alpha) through painter, if the painter draws
    // source-over at full opacity on a premultiplied 32-bit or an Alpha8 image, at 1 to MaxScale
    // pixels per unit each way (a screen's scale), through a whole-pixel translation.
    static std::optional<SmoothRaster> of(QPainter &painter, const QColor &colour);
    static constexpr int MaxScale = 4;

    // Outlines made of more runs up or down than this are not filled (see fillPolygon).
    static constexpr int MaxChains = 64;

    // The area the closed outline through points encloses. False, painting nothing, when the
    // outline turns up and down more than MaxChains times or a point is not finite.
    bool fillPolygon(const QPointF *points, int count);
    // The area an outline encloses, given as at most MaxChains open chains of points, chain i
    // ending before points[ends[i]], each running downwards (no point above the one before);
    // signs[i] is 1 when the outline runs along chain i as given, -1 when the other way. The
    // chains may leave out edges that cross no row of the clip. False, painting nothing, when
    // a chain turns upwards, a point is not finite or there are too many.
    bool fillChains(const QPointF *points, const int *ends, const int *signs, int chains);

    // Painter coordinates outside this rectangle are left alone (the rectangle holding the
    // pixels that may change).
    const QRect &clip() const { return m_clip; }

    // What the edge pieces of a row within one pixel add: cover, their height, to the pixel
    // and every pixel right of it; area, twice the part of the pixel left of them, taken off
    // the pixel itself (both in steps of 1/256 of a pixel, signed by the outline's direction).
    struct Cell
    {
        int x;
        int area, cover;
    };
    // A point in steps of 1/256 of a pixel, at the nearest 1/64 of a pixel (where QPainter's
    // rasteriser takes it).
    struct Point
    {
        int64_t x, y;
    };

private:
    SmoothRaster() = default;

    struct Chain
    {
        const Point *at, *end; // the edge from at[0] to at[1] is the first not above the row
        int sign;
    };
    // Fills the rows the chains (in the image's pixels) cross within the clip.
    void fill(Chain *chains, int count);
    // Adds what the chain's edges within the image's row y give each pixel's coverage.
    void addRow(Chain &chain, int y);
    // Adds one piece of an edge within a row, from (x0, y0) to (x1, y1) in steps (y below the
    // row's top), running as the outline does when sign is 1.
    void addPiece(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int sign);
    // Blends the row's pixels by the coverage the cells added give them.
    void blendRow(int y);
    // Pixels left to right of the image's row y, alike.
    void blendSpan(int y, int left, int right, int coverage);

    std::vector<Cell> *m_cells = nullptr; // the row's, kept for the painting thread
    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
    bool m_wide = true; // 32-bit pixels, else 8-bit
    uint32_t m_colour = 0; // premultiplied
    int m_scale = 1; // the image's pixels per painter unit, each way
    QPoint m_offset; // a painter point p is the image's pixel p * m_scale + m_offset
    QRect m_pixels; // the image's pixels that may change
    QRect m_clip; // painter coordinates holding them
};

} // namespace kavelo
