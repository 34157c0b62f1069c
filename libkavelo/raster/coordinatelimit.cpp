/*
 * Cuts a segment to a rectangle by narrowing the range t0 to t1 of its parameter, edge by edge;
 * clippedToLimit does so for the square around the origin.
 */
#include "coordinatelimit.h"

#include <algorithm>

namespace kavelo {

// Liang-Barsky.
std::optional<QLineF> clippedTo(const QLineF &line, const QRectF &rect)
{
    const double x0 = line.x1(), y0 = line.y1(), dx = line.dx(), dy = line.dy();
    double t0 = 0, t1 = 1;
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4]
        = { x0 - rect.left(), rect.right() - x0, y0 - rect.top(), rect.bottom() - y0 };
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: there is no crossing to divide for, only a side to be on.
        if (p[i] == 0) {
            if (q[i] < 0)
                return std::nullopt;
            continue;
        }
        // From (-10, 0) to (10, 0) with x edges 0 and 5, t0 becomes 0.5 and t1 0.75.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    if (t0 == 0 && t1 == 1)
        return line;
    return QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
}

std::optional<QLineF> clippedToLimit(QPoint a, QPoint b)
{
    const double limit = CoordinateLimit;
    return clippedTo(QLineF(a, b), QRectF(-limit, -limit, 2 * limit, 2 * limit));
}

} // namespace kavelo
