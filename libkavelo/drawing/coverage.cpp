#include "coverage.h"

#include <algorithm>
#include <cmath>

namespace kavelo {

namespace {

// Rows of an ellipse's outline taken together, in bands of at least this many.
constexpr int MinBandRows = 8;
// Pieces of a segment are at least this long.
constexpr double MinPiece = 48;

int toPixel(double v)
{
    return int(std::clamp(v, -double(1 << 30), double(1 << 30)));
}

// Pixels whose squares reach into [left, right] x [top, bottom].
QRect pixelsOver(double left, double top, double right, double bottom)
{
    return QRect(QPoint(toPixel(std::floor(left)), toPixel(std::floor(top))),
        QPoint(toPixel(std::ceil(right)), toPixel(std::ceil(bottom))));
}

// Whether the segment from a to b enters the rectangle [left, right] x [top, bottom]
// (Liang-Barsky).
bool segmentEnters(QPointF a, QPointF b, double left, double top, double right, double bottom)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { a.x() - left, right - a.x(), a.y() - top, bottom - a.y() };
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

} // namespace

Coverage Coverage::box(const QRect &bounds)
{
    Coverage c;
    c.m_bounds = bounds;
    return c;
}

Coverage Coverage::frame(const QRect &bounds, const QRect &outer, const QRect &hole)
{
    Coverage c = box(bounds);
    // A hole that does not lie strictly inside leaves no band on some side: the box says as much.
    if (hole.isEmpty() || hole.left() <= outer.left() || hole.right() >= outer.right()
        || hole.top() <= outer.top() || hole.bottom() >= outer.bottom())
        return box(bounds & outer);
    c.m_shape = Shape::Frame;
    c.m_outer = outer;
    c.m_hole = hole;
    return c;
}

Coverage Coverage::ring(const QRect &bounds, QPointF centre, QSizeF outer, QSizeF hole)
{
    Coverage c = box(bounds);
    if (!(outer.width() > 0 && outer.height() > 0))
        return c;
    c.m_shape = Shape::Ring;
    c.m_centre = centre;
    c.m_outerRadii = outer;
    if (hole.width() > 0 && hole.height() > 0)
        c.m_holeRadii = hole;
    return c;
}

Coverage Coverage::segments(const QRect &bounds, const QPoint *points, int count, double reach)
{
    Coverage c = box(bounds);
    if (count < 1)
        return c;
    c.m_shape = Shape::Segments;
    c.m_points = points;
    c.m_count = count;
    c.m_reach = reach;
    return c;
}

bool Coverage::touches(const QRect &area) const
{
    if (!area.intersects(m_bounds))
        return false;
    // The area's pixels as one continuous rectangle.
    const double left = area.left(), top = area.top(), right = area.right() + 1.0,
                 bottom = area.bottom() + 1.0;
    switch (m_shape) {
    case Shape::Box:
        return true;
    case Shape::Frame:
        return area.intersects(m_outer) && !m_hole.contains(area);
    case Shape::Ring: {
        const double cx = m_centre.x(), cy = m_centre.y();
        // The area's point nearest the centre must lie within the outer ellipse...
        const double nx = (std::clamp(cx, left, right) - cx) / m_outerRadii.width();
        const double ny = (std::clamp(cy, top, bottom) - cy) / m_outerRadii.height();
        if (nx * nx + ny * ny > 1)
            return false;
        if (m_holeRadii.isEmpty())
            return true;
        // ...and its farthest corner outside the hole, or all of it is inside the hole.
        const double fx = std::max(std::abs(left - cx), std::abs(right - cx)) / m_holeRadii.width();
        const double fy
            = std::max(std::abs(top - cy), std::abs(bottom - cy)) / m_holeRadii.height();
        return fx * fx + fy * fy >= 1;
    }
    case Shape::Segments: {
        const double r = m_reach;
        if (m_count == 1)
            return segmentEnters(
                m_points[0], m_points[0], left - r, top - r, right + r, bottom + r);
        for (int i = 1; i < m_count; ++i) {
            if (segmentEnters(
                    m_points[i - 1], m_points[i], left - r, top - r, right + r, bottom + r))
                return true;
        }
        return false;
    }
    }
    return true;
}

void Coverage::rects(std::vector<QRect> &out) const
{
    switch (m_shape) {
    case Shape::Box:
        if (!m_bounds.isEmpty())
            out.push_back(m_bounds);
        return;
    case Shape::Frame: {
        const QRect &o = m_outer, &h = m_hole;
        for (const QRect &band : { QRect(QPoint(o.left(), o.top()), QPoint(o.right(), h.top() - 1)),
                 QRect(QPoint(o.left(), h.bottom() + 1), o.bottomRight()),
                 QRect(QPoint(o.left(), h.top()), QPoint(h.left() - 1, h.bottom())),
                 QRect(QPoint(h.right() + 1, h.top()), QPoint(o.right(), h.bottom())) }) {
            const QRect part = band & m_bounds;
            if (!part.isEmpty())
                out.push_back(part);
        }
        return;
    }
    case Shape::Ring:
        ringRects(out);
        return;
    case Shape::Segments:
        segmentRects(out);
        return;
    }
}

// Bands of rows: in each, from the outer ellipse's widest extent to the hole's narrowest, on
// either side, or the whole width where the hole does not reach every row of the band.
void Coverage::ringRects(std::vector<QRect> &out) const
{
    const double cx = m_centre.x(), cy = m_centre.y();
    const double ox = m_outerRadii.width(), oy = m_outerRadii.height();
    const double hx = m_holeRadii.width(), hy = m_holeRadii.height();
    const QRect rows = pixelsOver(cx - ox, cy - oy, cx + ox, cy + oy) & m_bounds;
    if (rows.isEmpty())
        return;
    const int bands = std::clamp(rows.height() / MinBandRows, 1, MaxRects / 2);
    for (int band = 0; band < bands; ++band) {
        const int y0 = rows.top() + int(qint64(rows.height()) * band / bands);
        const int y1 = rows.top() + int(qint64(rows.height()) * (band + 1) / bands) - 1;
        const double nearest = std::max({ 0.0, y0 - cy, cy - (y1 + 1.0) });
        if (nearest >= oy)
            continue;
        const double reach = ox * std::sqrt(1 - (nearest / oy) * (nearest / oy));
        const QRect whole = pixelsOver(cx - reach, y0, cx + reach, y1) & rows;
        double inside = 0; // the hole's half-width on every row of the band
        const double farthest = std::max(std::abs(y0 - cy), std::abs(y1 + 1.0 - cy));
        if (hx > 0 && farthest < hy)
            inside = hx * std::sqrt(1 - (farthest / hy) * (farthest / hy));
        // Pixels wholly inside the hole on every row: from ceil(cx - inside) to
        // floor(cx + inside) - 1.
        const int holeLeft = toPixel(std::ceil(cx - inside));
        const int holeRight = toPixel(std::floor(cx + inside)) - 1;
        if (holeRight < holeLeft) {
            if (!whole.isEmpty())
                out.push_back(whole);
            continue;
        }
        for (const QRect &side :
            { QRect(QPoint(whole.left(), y0), QPoint(std::min(whole.right(), holeLeft - 1), y1)),
                QRect(QPoint(std::max(whole.left(), holeRight + 1), y0),
                    QPoint(whole.right(), y1)) }) {
            const QRect part = side & rows;
            if (!part.isEmpty())
                out.push_back(part);
        }
    }
}

// Each segment in pieces, each piece's box widened by the reach; at most MaxRects pieces for up
// to MaxRects / 2 segments.
void Coverage::segmentRects(std::vector<QRect> &out) const
{
    if (m_count == 1 || m_count - 1 > MaxRects / 2) {
        out.push_back(m_bounds);
        return;
    }
    double total = 0;
    for (int i = 1; i < m_count; ++i)
        total += std::hypot(double(m_points[i].x()) - m_points[i - 1].x(),
            double(m_points[i].y()) - m_points[i - 1].y());
    const double piece = std::max(MinPiece, total / (MaxRects / 2));
    const double r = m_reach;
    for (int i = 1; i < m_count; ++i) {
        const QPointF a = m_points[i - 1], b = m_points[i];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        const int pieces = std::max(1, int(std::ceil(length / piece)));
        for (int k = 0; k < pieces; ++k) {
            const QPointF p = a + (b - a) * (double(k) / pieces);
            const QPointF q = a + (b - a) * (double(k + 1) / pieces);
            const QRect part = pixelsOver(std::min(p.x(), q.x()) - r, std::min(p.y(), q.y()) - r,
                                   std::max(p.x(), q.x()) + r, std::max(p.y(), q.y()) + r)
                & m_bounds;
            if (!part.isEmpty())
                out.push_back(part);
        }
    }
}

} // namespace kavelo
