// Where painting an element can leave pixels, from its geometry alone: its footprint (the bounds
// every pixel lies in, the parts of them its pen may reach, whether it paints at all), worked out
// in one place for each element, and the shapes' geometry that painting them shares.
#pragma once

#include "coordinatelimit.h"
#include "element.h"

#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>

namespace kavelo {

// Polylines with more segments than this are taken to reach every part of their bounds.
constexpr int MaxReachSegments = 64;

// Where within its bounds an element's pen may reach: nowhere else can painting it change a
// pixel (a line or polyline passing by an area, a rectangle's outline around it, a smoothed
// ellipse's outline around it or beside it).
class Reach
{
public:
    bool mayReach(const QRect &area) const;
    // Calls range with ranges of columns (first and last, library coordinates) outside which the
    // pen certainly stays off pixel rows top to bottom; they may overlap, and reach beyond the
    // element's bounds.
    void spans(int top, int bottom, const std::function<void(int, int)> &range) const;

private:
    friend Reach reachOf(const Element &element, bool translucent);
    enum class Shape : uint8_t {
        Anywhere,
        Nowhere,
        Segments, // a line's or a polyline's pen, m_reach around its segments
        Bands, // a rectangle's outline
        Ring, // a smoothed ellipse's outline, between the inner and the outer ellipse
    };
    // Left as they are until set (a polyline has many): no QLineF, whose making clears it.
    struct Segment
    {
        double x1, y1, x2, y2;
        double left, top, right, bottom; // its box, widened by the reach and a pixel
    };
    Shape m_shape = Shape::Anywhere;
    int m_count = 0; // segments or bands
    double m_reach = 0;
    std::array<Segment, MaxReachSegments> m_segments;
    std::array<QRect, 4> m_bands;
    QPointF m_centre;
    QPointF m_outer, m_inner; // the radii of the ellipses between which the pen stays
};

// What painting one element can touch. Made in place (a reach of many segments is large).
struct Footprint
{
    // textBox: a text's box relative to its first point, as it is laid out (TextLayouts);
    // unused for the other kinds. translucent: drawn blended and smoothed, or opaque and
    // hard-edged.
    Footprint(const Element &element, const QRect &textBox, bool translucent);

    QRect bounds; // every pixel painting it can touch lies inside
    bool paints = false; // whether painting it leaves any pixel at all
    Reach reach; // where within the bounds its pen may reach
};

QRect boundsOf(const Element &element, const QRect &textBox);
Reach reachOf(const Element &element, bool translucent);
bool paintsAnything(const Element &element, bool translucent);

// The shapes' geometry, shared by their footprint and their painting.

// A coordinate held to the coordinate limit.
int limited(int v);
bool beyondLimit(QPoint p);
// A polyline whose last point returns to its first encloses an area.
bool closedPolyline(const Element &element);
// A rectangle's or an ellipse's box given by its two corners, each clamped to the coordinate
// limit, as floats whose aliased outline runs through the corner pixels.
QRectF cornerBox(const Element &element);

// A rectangle's outline as four bands of pen width around its corners, or one block when filled
// (or when the bands would meet).
struct Bands
{
    std::array<QRect, 4> rects;
    int count = 0;
    const QRect *begin() const { return rects.data(); }
    const QRect *end() const { return rects.data() + count; }
};
Bands rectangleBands(const Element &element);

} // namespace kavelo
