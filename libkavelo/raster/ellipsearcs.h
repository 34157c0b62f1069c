// The part of a far-reaching ellipse inside the square of +-limit around the origin, computed
// in double precision, so that an ellipse much larger than any screen is drawn as its true
// shape where it crosses the screen.
#pragma once

#include <QPointF>
#include <QPolygonF>

#include <vector>

namespace kavelo {

struct EllipseArcs
{
    // Centre, radii (both at least 1) and the half size of the square.
    EllipseArcs(QPointF centre, double rx, double ry, double limit);

    // The pieces of the outline inside the square, each in the direction of the parameter
    // angle, vertices so close that the chords stay within a quarter pixel of the curve.
    std::vector<QPolygonF> arcs;
    // No outline inside, the square entirely within the ellipse.
    bool coversSquare = false;

    // The outline of the ellipse's area within the square: the arcs joined along the square's
    // sides. Empty when the two do not meet.
    QPolygonF area() const;

private:
    double m_limit;
    bool m_closed = false; // one arc, the whole ellipse
};

} // namespace kavelo
