#include "elementgeometry.h"

#include <algorithm>
#include <cmath>

namespace kavelo {

namespace {

constexpr qint64 BoundsLimit = 1 << 30;

QRect box(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    auto clamp = [](qint64 v) { return int(std::clamp(v, -BoundsLimit, BoundsLimit)); };
    return QRect(QPoint(clamp(left), clamp(top)), QPoint(clamp(right), clamp(bottom)));
}

// How far beyond its box, left and right, a thin outline of an ellipse of the given size can
// reach: the midpoint rule QPainter steps it by overshoots along flat boxes of an odd height
// (by 109 pixels for a box of 1085 by 3, by 16 for 1085 by 31), never beyond this bound.
qint64 thinEllipseOvershoot(const Element &e, qint64 width, qint64 height)
{
    if (e.kind != ElementKind::Ellipse || e.filled || e.lineWidth != 1)
        return 0;
    return qint64(std::ceil(0.2 * double(width) / std::sqrt(double(std::max<qint64>(height, 1)))));
}

} // namespace

Footprint::Footprint(const Element &e, const QRect &textBox, bool translucent)
    : bounds(boundsOf(e, textBox))
    , paints(paintsAnything(e, translucent))
    , reach(reachOf(e, translucent))
{ }

bool paintsAnything(const Element &e, bool translucent)
{
    if (!e.shown() || e.points.empty())
        return false;
    if (translucent && e.transparency >= 100)
        return false;
    return e.kind != ElementKind::Text || !e.text.isEmpty();
}

QRect boundsOf(const Element &e, const QRect &textBox)
{
    if (e.points.empty())
        return {};
    const qint64 pen = e.lineWidth;
    // Square caps of slanted lines reach up to the pen's width beyond a point, miter joins up to
    // twice the pen's width (the pen's miter limit).
    const qint64 beyond = e.kind == ElementKind::Polyline ? 2 * pen
        : e.kind == ElementKind::Line                     ? pen
                                                          : pen / 2;
    const qint64 margin = beyond + 2;
    const QPoint p = e.points[0];
    switch (e.kind) {
    case ElementKind::Point: {
        const qint64 reach = 6 + 2 * pen;
        return box(qint64(p.x()) - reach, qint64(p.y()) - reach, qint64(p.x()) + reach,
            qint64(p.y()) + reach);
    }
    case ElementKind::Text: {
        const QRect &r = textBox;
        return box(qint64(p.x()) + r.left(), qint64(p.y()) + r.top(), qint64(p.x()) + r.right(),
            qint64(p.y()) + r.bottom());
    }
    case ElementKind::Bitmap:
        return box(p.x(), p.y(), qint64(p.x()) + e.image.width() - 1,
            qint64(p.y()) + e.image.height() - 1);
    default: {
        qint64 left = limited(p.x()), right = left, top = limited(p.y()), bottom = top;
        for (const QPoint &q : e.points) {
            left = std::min<qint64>(left, limited(q.x()));
            right = std::max<qint64>(right, limited(q.x()));
            top = std::min<qint64>(top, limited(q.y()));
            bottom = std::max<qint64>(bottom, limited(q.y()));
        }
        const qint64 across = margin + thinEllipseOvershoot(e, right - left, bottom - top);
        return box(left - across, top - margin, right + across, bottom + margin);
    }
    }
}

// Each test leaves a margin of pixels beyond the pen's geometric reach, for smoothing and for
// where the rasterisers round.
Reach reachOf(const Element &e, bool translucent)
{
    Reach r;
    if (e.points.empty()) {
        r.m_shape = Reach::Shape::Nowhere;
        return r;
    }
    // Each segment's pen: a square end reaches half the pen's width beyond a line's end, to the
    // side too; a polyline's miter joins up to twice the pen's width (as its bounds allow).
    auto segments = [&](double reach) {
        r.m_shape = Reach::Shape::Segments;
        r.m_reach = reach;
        const size_t ends = std::max<size_t>(e.points.size(), 2);
        for (size_t i = 0; i + 1 < ends; ++i) {
            const auto line
                = clippedToLimit(e.points[i], e.points[std::min(i + 1, e.points.size() - 1)]);
            if (!line) {
                r.m_shape = Reach::Shape::Anywhere;
                return;
            }
            const QRectF box = QRectF(line->p1(), line->p2())
                                   .normalized()
                                   .adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1);
            r.m_segments[size_t(r.m_count++)] = { line->x1(), line->y1(), line->x2(), line->y2(),
                box.left(), box.top(), box.right(), box.bottom() };
        }
    };
    switch (e.kind) {
    case ElementKind::Line:
        segments(e.lineWidth / 2.0 * M_SQRT2 + 2);
        break;
    case ElementKind::Polyline:
        if (e.points.size() <= size_t(MaxReachSegments) + 1 && !(e.filled && closedPolyline(e)))
            segments(2.0 * e.lineWidth + 3);
        break;
    case ElementKind::Rectangle:
        // An outline leaves the pixels within its inner edge alone.
        if (!e.filled) {
            const Bands bands = rectangleBands(e);
            r.m_shape = Reach::Shape::Bands;
            for (const QRect &band : bands)
                r.m_bands[size_t(r.m_count++)] = band;
        }
        break;
    case ElementKind::Ellipse: {
        // Smoothed outlines only: QPainter's hard-edged thin ellipses can stray from the curve.
        if (!translucent || e.filled || beyondLimit(e.points[0]) || beyondLimit(e.points[1]))
            break;
        const QRectF box = cornerBox(e);
        const double margin = e.lineWidth / 2.0 + 3;
        r.m_shape = Reach::Shape::Ring;
        r.m_centre = box.center();
        r.m_outer = { box.width() / 2 + margin, box.height() / 2 + margin };
        r.m_inner = { box.width() / 2 - margin, box.height() / 2 - margin };
        break;
    }
    default:
        break;
    }
    return r;
}

bool Reach::mayReach(const QRect &area) const
{
    bool reaches = false;
    spans(area.top(), area.bottom(), [&](int left, int right) {
        reaches = reaches || (left <= area.right() && right >= area.left());
    });
    return reaches;
}

void Reach::spans(int top, int bottom, const std::function<void(int, int)> &range) const
{
    // Pixel rows top to bottom cover the band from top to bottom + 1.
    const double from = top, to = bottom + 1.0;
    switch (m_shape) {
    case Shape::Nowhere:
        return;
    case Shape::Segments: {
        const double far = 4.0 * CoordinateLimit;
        const QRectF band(-far, from - m_reach, 2 * far, to - from + 2 * m_reach);
        for (int i = 0; i < m_count; ++i) {
            const Segment &s = m_segments[size_t(i)];
            // Most segments lie above or below the rows: told apart by their boxes alone.
            if (s.bottom < band.top() || s.top > band.bottom())
                continue;
            if (const auto piece = clippedTo(QLineF(s.x1, s.y1, s.x2, s.y2), band)) {
                const double left = std::min(piece->x1(), piece->x2());
                const double right = std::max(piece->x1(), piece->x2());
                range(int(std::floor(left - m_reach)) - 1, int(std::ceil(right + m_reach)));
            }
        }
        return;
    }
    case Shape::Bands:
        for (int i = 0; i < m_count; ++i) {
            const QRect &b = m_bands[size_t(i)];
            if (b.top() <= bottom && b.bottom() >= top)
                range(b.left(), b.right());
        }
        return;
    case Shape::Ring: {
        const QPointF c = m_centre;
        // Beyond the outer ellipse nothing is painted: across the rows, it is widest where they
        // come nearest to its centre.
        const double nearY = c.y() < from ? from - c.y() : c.y() > to ? c.y() - to : 0.0;
        if (nearY >= m_outer.y())
            return;
        const double outer
            = m_outer.x() * std::sqrt(1 - (nearY / m_outer.y()) * (nearY / m_outer.y()));
        const int left = int(std::floor(c.x() - outer)) - 1, right = int(std::ceil(c.x() + outer));
        // Within the inner ellipse neither: across the rows, it is narrowest where they go
        // farthest from its centre. Columns wholly inside it are left out.
        const double farY = std::max(std::abs(from - c.y()), std::abs(to - c.y()));
        if (m_inner.x() >= 8 && m_inner.y() >= 8 && farY < m_inner.y()) {
            const double inner
                = m_inner.x() * std::sqrt(1 - (farY / m_inner.y()) * (farY / m_inner.y()));
            const int holeLeft = int(std::floor(c.x() - inner)) + 1;
            const int holeRight = int(std::ceil(c.x() + inner)) - 2;
            if (holeLeft <= holeRight) {
                range(left, holeLeft - 1);
                range(holeRight + 1, right);
                return;
            }
        }
        range(left, right);
        return;
    }
    case Shape::Anywhere:
        break;
    }
    range(-4 * CoordinateLimit, 4 * CoordinateLimit);
}

int limited(int v)
{
    return std::clamp(v, -CoordinateLimit, CoordinateLimit);
}

bool beyondLimit(QPoint p)
{
    return std::abs(qint64(p.x())) > CoordinateLimit || std::abs(qint64(p.y())) > CoordinateLimit;
}

bool closedPolyline(const Element &e)
{
    return e.points.size() >= 4 && e.points.front() == e.points.back();
}

QRectF cornerBox(const Element &e)
{
    const int l = limited(std::min(e.points[0].x(), e.points[1].x()));
    const int r = limited(std::max(e.points[0].x(), e.points[1].x()));
    const int t = limited(std::min(e.points[0].y(), e.points[1].y()));
    const int b = limited(std::max(e.points[0].y(), e.points[1].y()));
    return QRectF(l, t, r - l, b - t);
}

Bands rectangleBands(const Element &e)
{
    const QRectF r = cornerBox(e);
    const int w = e.lineWidth;
    const int before = (w - 1) / 2, after = w / 2;
    const QRect outer(QPoint(int(r.left()) - before, int(r.top()) - before),
        QPoint(int(r.right()) + after, int(r.bottom()) + after));
    const QRect inner(QPoint(int(r.left()) + after + 1, int(r.top()) + after + 1),
        QPoint(int(r.right()) - before - 1, int(r.bottom()) - before - 1));
    if (e.filled || inner.isEmpty())
        return { { outer }, 1 };
    return {
        { QRect(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()),
            QRect(QPoint(outer.left(), inner.bottom() + 1), outer.bottomRight()),
            QRect(QPoint(outer.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
            QRect(QPoint(inner.right() + 1, inner.top()), QPoint(outer.right(), inner.bottom())) },
        4
    };
}

} // namespace kavelo
