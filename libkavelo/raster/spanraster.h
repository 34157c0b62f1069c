// Draws hard-edged shapes of one opaque colour straight into the image a painter draws on, a row
// of pixels at a time: what the overlay draws without blending, without QPainter's per-vertex
// and per-pixel work. The pixels are those of QPainter's own aliased drawing:
// - an area holds a pixel when the pixel's centre lies inside it, on its right or bottom edge
//   included, on its left or top edge not; where an outline crosses itself, the odd-even rule;
// - a one-pixel ellipse outline is stepped by the midpoint rule, a run of pixels per row;
// - a one-pixel line has one pixel per step along its longer axis, at the row (or column) its
//   path crosses at that step's centre, half a pixel longer at open ends; where a polyline turns,
//   no pixel is doubled and none left out.
// Coordinates are the painter's; pixels outside its clip (taken as the rectangle bounding it) and
// outside the image are left alone, whatever the shape's size.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

class QPainter;

namespace kavelo {

class SpanRaster
{
public:
    // The raster for painting in colour (its alpha ignored) with painter, if the painter draws
    // unblended (full opacity, source-over or source) on a 32-bit or Alpha8 image at one pixel
    // per unit, through a whole-pixel translation.
    static std::optional<SpanRaster> of(QPainter &painter, QRgb colour);

    // Every pixel of the rectangle.
    void fillRect(const QRect &rect);
    // The area the closed outline through points encloses (odd-even rule).
    void fillPolygon(const QPointF *points, int count);
    // The area an outline encloses (odd-even rule), given as at most MaxChains open chains of
    // points, chain i ending before points[ends[i]], that each run downwards (no point above the
    // one before): each crosses a row at most once, so the rows need no sorting of edges. The
    // chains may leave out edges that cross no row of the clip. False, painting nothing, when a
    // chain turns upwards or there are too many.
    static constexpr int MaxChains = 4;
    bool fillMonotone(const QPointF *points, const int *ends, int chains);
    // Painter coordinates outside this rectangle are left alone.
    const QRect &clip() const { return m_clip; }
    // From now on, sets only the pixels that show the colour from (its alpha ignored), and
    // only on a 32-bit image: false, setting nothing, on an 8-bit one.
    bool recolourFrom(QRgb from)
    {
        m_recolour = m_wide;
        m_from = opaque(from);
        return m_wide;
    }
    // The line between a and b, one pixel wide, with square ends; a single pixel when a == b.
    void thinLine(QPointF a, QPointF b);
    // The outline of the ellipse inscribed in rect, one pixel wide, as QPainter's midpoint
    // stepping gives it for a rectangle of whole pixels (width and height above 0).
    void thinEllipse(const QRect &rect);
    // The open polyline through points, one pixel wide, with square ends.
    void thinPolyline(const QPointF *points, int count);
    void thinPolyline(const QPoint *points, int count);

private:
    SpanRaster() = default;

    // A 32-bit pixel of the colour, its alpha ignored.
    static uint32_t opaque(QRgb colour) { return 0xFF000000u | (colour & 0xFFFFFFu); }

    // Adds the edges of the closed outline through points that cross a row of the clip; false
    // for a point that is not finite.
    bool addEdges(const QPointF *points, int count);
    // Fills the rows between the edges added, odd-even.
    void fillEdges();
    // The four mirror images of a run of length pixels at (x, y) from the ellipse's centre.
    void ellipseRun(const QRect &rect, int x, int y, int length);
    // Pixels left..right (inclusive) of row y, painter coordinates, cut to the clip.
    void span(int y, int left, int right)
    {
        if (y < m_clip.top() || y > m_clip.bottom())
            return;
        left = std::max(left, m_clip.left());
        right = std::min(right, m_clip.right());
        if (left > right)
            return;
        uchar *line = m_bits + qsizetype(y + m_offset.y()) * m_stride;
        const int from = left + m_offset.x(), count = right - left + 1;
        if (m_recolour) {
            uint32_t *pixels = reinterpret_cast<uint32_t *>(line) + from;
            for (int i = 0; i < count; ++i) {
                if (pixels[i] == m_from)
                    pixels[i] = m_pixel;
            }
        } else if (m_wide)
            std::fill_n(reinterpret_cast<uint32_t *>(line) + from, count, m_pixel);
        else
            std::memset(line + from, int(m_pixel), size_t(count));
    }
    void pixel(int x, int y) { span(y, x, x); }
    // One pixel per row from row `from` to row `to` (within the clip's rows), at column
    // column >> 16, the column stepping by step per row.
    void column(int64_t from, int64_t to, int64_t column, int64_t step);

    enum Direction : int {
        NoDirection = 0,
        TopToBottom = 0x1,
        BottomToTop = 0x2,
        LeftToRight = 0x4,
        RightToLeft = 0x8,
        VerticalMask = 0x3,
        HorizontalMask = 0xc,
    };
    enum Caps : int { NoCaps = 0, CapBegin = 0x1, CapEnd = 0x2 };
    struct Pixel
    {
        int64_t x = INT64_MIN, y = INT64_MIN;
        bool none() const { return x == INT64_MIN; }
        bool operator==(const Pixel &) const = default;
    };
    // The state a thin polyline carries from one segment to the next.
    struct Trace
    {
        Pixel last; // the last pixel of the segment before, if any
        int direction = NoDirection;
        bool axisAligned = false;
    };
    template <typename Point> void polyline(const Point *points, int count);
    void segment(Trace &trace, double x1, double y1, double x2, double y2, int caps);

    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
    bool m_wide = true; // 32-bit pixels, else 8-bit
    uint32_t m_pixel = 0;
    bool m_recolour = false; // only pixels of m_from are set
    uint32_t m_from = 0;
    QPoint m_offset; // from painter coordinates to the image's pixels
    QRect m_clip; // painter coordinates
};

} // namespace kavelo
