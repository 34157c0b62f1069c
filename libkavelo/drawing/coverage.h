// Where an element's pixels can lie: its bounds, or, for the outlines and lines that cross large
// areas, something closer. A change then repaints the rectangles its pixels can touch rather than
// its whole bounding box, and a repaint paints only the elements that can reach the area painted.
// A coverage always errs on the side of more: every pixel that painting the element can touch
// (edges hard or smoothed, in colour or in the image of what takes the pointer) is inside it.
//
// Coordinates are the library's; a pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace kavelo {

class Coverage
{
public:
    // Anywhere within bounds.
    static Coverage box(const QRect &bounds);
    // Within outer, never inside hole (a rectangle's outline).
    static Coverage frame(const QRect &bounds, const QRect &outer, const QRect &hole);
    // Within the ellipse of radii outer around centre, never inside the one of radii hole (an
    // ellipse's outline; an empty hole for a filled ellipse).
    static Coverage ring(const QRect &bounds, QPointF centre, QSizeF outer, QSizeF hole);
    // No farther than reach from the segments joining count points, one to the next. The points
    // are not copied: they must outlive the coverage.
    static Coverage segments(const QRect &bounds, const QPoint *points, int count, double reach);

    const QRect &bounds() const { return m_bounds; }
    // Whether the element can paint a pixel of area.
    bool touches(const QRect &area) const;
    // Appends rectangles, each within the bounds, that together hold every pixel the element
    // can paint: at most MaxRects, or the bounds alone.
    void rects(std::vector<QRect> &out) const;
    static constexpr int MaxRects = 32;

private:
    enum class Shape : uint8_t { Box, Frame, Ring, Segments };

    void ringRects(std::vector<QRect> &out) const;
    void segmentRects(std::vector<QRect> &out) const;

    Shape m_shape = Shape::Box;
    QRect m_bounds;
    QRect m_outer, m_hole; // a frame's
    QPointF m_centre; // a ring's
    QSizeF m_outerRadii, m_holeRadii;
    const QPoint *m_points = nullptr; // the segments'
    int m_count = 0;
    double m_reach = 0;
};

} // namespace kavelo
