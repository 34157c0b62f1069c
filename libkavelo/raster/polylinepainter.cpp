#include "polylinepainter.h"

#include "coordinatelimit.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kavelo {

namespace {

using Quad = std::array<QPointF, 4>;

// The rectangle around the segment: half its width on each side, ext beyond each end.
Quad body(QPointF a, QPointF b, double half, double ext)
{
    const QPointF v = b - a;
    const double length = std::hypot(v.x(), v.y());
    const QPointF d = length > 0 ? v / length : QPointF(1, 0);
    const QPointF n(-d.y(), d.x());
    return { a - d * ext + n * half, b + d * ext + n * half, b + d * ext - n * half,
        a - d * ext - n * half };
}

struct Span
{
    double left;
    double right;
};

// Where the horizontal line at y crosses the convex quad.
std::optional<Span> across(const Quad &q, double y)
{
    double left = HUGE_VAL, right = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const QPointF p = q[i], r = q[(i + 1) % 4];
        if ((y < p.y() && y < r.y()) || (y > p.y() && y > r.y()))
            continue;
        if (p.y() == r.y()) {
            left = std::min({ left, p.x(), r.x() });
            right = std::max({ right, p.x(), r.x() });
            continue;
        }
        const double x = p.x() + (y - p.y()) * (r.x() - p.x()) / (r.y() - p.y());
        left = std::min(left, x);
        right = std::max(right, x);
    }
    if (left > right)
        return std::nullopt;
    return Span { left, right };
}

// Clamped to a range an int holds comfortably.
int toInt(double v)
{
    return int(std::clamp(v, -1e9, 1e9));
}

// The rows of tiles of the given size over area that the quad reaches, clamped to the rows.
std::pair<int, int> tileRows(const Quad &q, const QRect &area, int tile, int rows)
{
    double top = q[0].y(), bottom = top;
    for (const QPointF &p : q) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return { std::max(0, toInt(std::floor((top - area.top()) / tile))),
        std::min(rows - 1, toInt(std::floor((bottom - area.top()) / tile))) };
}

bool insideLimit(QPoint p)
{
    return std::abs(qint64(p.x())) <= CoordinateLimit && std::abs(qint64(p.y())) <= CoordinateLimit;
}

// The first direction of the polyline from index from, walking by step; (1, 0) when all
// points are equal.
QPointF direction(const std::vector<QPoint> &points, qsizetype from, int step)
{
    const qsizetype size = qsizetype(points.size());
    for (qsizetype i = from; i + step >= 0 && i + step < size; i += step) {
        const QPointF v = QPointF(points[i + step]) - QPointF(points[i]);
        const double length = std::hypot(v.x(), v.y());
        if (length > 0)
            return v / length;
    }
    return QPointF(step > 0 ? 1 : -1, 0);
}

} // namespace

PolylinePainter::PolylinePainter(int runLength)
    : m_runLength(std::max(2, runLength))
{ }

void PolylinePainter::markFull(QPointF a, QPointF b, double half)
{
    constexpr double Margin = 1; // smoothed edges stay out of full tiles
    if (a == b)
        return;
    const Grid &g = m_grid;
    const Quad q = body(a, b, half, 0);
    const auto [r0, r1] = tileRows(q, g.area, g.tile, g.rows);
    const double left = g.area.left(), lastRight = g.area.right() + 1 - 0.5 + Margin;
    for (int r = r0; r <= r1; ++r) {
        const int y = g.area.top() + r * g.tile;
        const int yEnd = std::min(y + g.tile, g.area.bottom() + 1);
        const auto s0 = across(q, y + 0.5 - Margin), s1 = across(q, yEnd - 0.5 + Margin);
        if (!s0 || !s1)
            continue;
        const double from = std::max(s0->left, s1->left), to = std::min(s0->right, s1->right);
        // Tile c reaches from left + c * tile + 0.5 - Margin to its last pixel centre + Margin.
        const int c0 = std::max(0, toInt(std::ceil((from - left - 0.5 + Margin) / g.tile)));
        int c1 = g.columns - 1;
        if (lastRight > to)
            c1 = std::min(
                g.columns - 2, toInt(std::floor((to - left + 0.5 - Margin) / g.tile)) - 1);
        if (c0 > c1)
            continue;
        const size_t row = size_t(r) * (g.columns + 1);
        ++m_grid.cover[row + c0];
        --m_grid.cover[row + c1 + 1];
    }
}

bool PolylinePainter::touchesOpen(QPointF a, QPointF b, double reach) const
{
    const Grid &g = m_grid;
    if (std::max(a.x(), b.x()) + reach < g.area.left()
        || std::min(a.x(), b.x()) - reach > g.area.right() + 1
        || std::max(a.y(), b.y()) + reach < g.area.top()
        || std::min(a.y(), b.y()) - reach > g.area.bottom() + 1)
        return false;
    const Quad q = body(a, b, reach, reach);
    const auto [r0, r1] = tileRows(q, g.area, g.tile, g.rows);
    for (int r = r0; r <= r1; ++r) {
        const double y = g.area.top() + r * g.tile;
        const double yEnd = std::min<double>(y + g.tile, g.area.bottom() + 1);
        double from = HUGE_VAL, to = -HUGE_VAL;
        for (double edge : { y, yEnd }) {
            if (const auto s = across(q, edge)) {
                from = std::min(from, s->left);
                to = std::max(to, s->right);
            }
        }
        for (const QPointF &p : q) {
            if (p.y() >= y && p.y() <= yEnd) {
                from = std::min(from, p.x());
                to = std::max(to, p.x());
            }
        }
        if (from > to || to < g.area.left() || from > g.area.right() + 1)
            continue;
        const int c0 = std::max(0, toInt(std::floor((from - g.area.left()) / g.tile)));
        const int c1 = std::min(g.columns - 1, toInt(std::floor((to - g.area.left()) / g.tile)));
        const size_t row = size_t(r) * (g.columns + 1);
        if (c0 <= c1 && g.open[row + c1 + 1] > g.open[row + c0])
            return true;
    }
    return false;
}

void PolylinePainter::stroke(QPainter &painter, const std::vector<QPoint> &points, int width,
    const QColor &colour, const QRect &area)
{
    if (points.size() < 2 || area.isEmpty())
        return;
    if (colour.alpha() < 255) {
        // Overlapping runs would blend twice: stroke opaque into a layer, blend that once.
        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHints(painter.renderHints());
            p.translate(-area.topLeft());
            QColor opaque = colour;
            opaque.setAlpha(255);
            stroke(p, points, width, opaque, area);
        }
        const qreal opacity = painter.opacity();
        painter.setOpacity(opacity * colour.alphaF());
        painter.drawImage(area.topLeft(), layer);
        painter.setOpacity(opacity);
        return;
    }

    Grid &g = m_grid;
    g.area = area;
    g.tile = std::clamp(width / 3, 8, 64);
    while (qint64(area.width() / g.tile + 1) * (area.height() / g.tile + 1) > (1 << 16))
        g.tile *= 2;
    g.columns = (area.width() + g.tile - 1) / g.tile;
    g.rows = (area.height() + g.tile - 1) / g.tile;
    const size_t cells = size_t(g.rows) * (g.columns + 1);
    g.cover.assign(cells, 0);
    g.open.assign(cells, 0);

    // A tile fits inside a segment's body, whatever its direction, only from this width on.
    const double half = width / 2.0;
    const bool blocks = width >= g.tile * M_SQRT2 + 4;
    const size_t segments = points.size() - 1;
    bool anyFull = false, anyOpen = true;
    auto count = [&] {
        anyFull = false;
        anyOpen = false;
        for (int r = 0; r < g.rows; ++r) {
            const size_t row = size_t(r) * (g.columns + 1);
            int covering = 0;
            for (int c = 0; c < g.columns; ++c) {
                covering += g.cover[row + c];
                anyFull |= covering > 0;
                anyOpen |= covering == 0;
                g.open[row + c + 1] = g.open[row + c] + (covering > 0 ? 0 : 1);
            }
        }
    };
    if (blocks) {
        // Once every tile is full, no further segment can change anything.
        constexpr size_t Check = 4096;
        for (size_t i = 0; i < segments && anyOpen; ++i) {
            markFull(points[i], points[i + 1], half);
            if (i % Check == Check - 1)
                count();
        }
    }
    count();

    // Caps reach half the width beyond an end, miter joins the width beyond a vertex: a
    // segment whose surroundings within that are all full or outside leaves nothing to stroke.
    const double reach = half + width + 3;
    m_draw.assign(segments, 0);
    for (size_t i = 0; anyOpen && i < segments; ++i) {
        if (touchesOpen(points[i], points[i + 1], reach))
            m_draw[i] = insideLimit(points[i]) && insideLimit(points[i + 1]) ? 1 : 2;
    }
    strokeRuns(painter, points, width, colour);
    if (anyFull)
        fillFull(painter, colour);
}

void PolylinePainter::strokeRuns(
    QPainter &painter, const std::vector<QPoint> &points, int width, const QColor &colour)
{
    const size_t segments = points.size() - 1;
    const double half = width / 2.0;
    // A thin pen is drawn pixel by pixel, segment by segment; a wide one is a filled outline
    // whose square caps are its end segments made half a width longer.
    const bool thin = width <= 1;
    painter.setBrush(Qt::NoBrush);
    QPolygonF run;
    size_t i = 0;
    while (i < segments) {
        if (m_draw[i] == 0) {
            ++i;
            continue;
        }
        if (m_draw[i] == 2) {
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            if (auto line = clippedToLimit(points[i], points[i + 1]))
                painter.drawLine(*line);
            ++i;
            continue;
        }
        // A thin pen has no joins, and ends drawn inside would add pixels: its runs are whole.
        const size_t longest = thin ? segments : size_t(m_runLength);
        size_t j = i;
        while (j < segments && m_draw[j] == 1 && j - i < longest)
            ++j;
        run.resize(0);
        for (size_t k = i; k <= j; ++k)
            run.append(QPointF(points[k]));
        if (!thin && i == 0)
            run[0] -= direction(points, 0, 1) * half;
        if (!thin && j == segments)
            run[run.size() - 1] -= direction(points, qsizetype(segments), -1) * half;
        painter.setPen(
            QPen(colour, width, Qt::SolidLine, thin ? Qt::SquareCap : Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(run);
        // The next run repeats the last segment, so that the join at its start is whole.
        i = (j < segments && m_draw[j] == 1) ? j - 1 : j;
    }
}

void PolylinePainter::fillFull(QPainter &painter, const QColor &colour) const
{
    const Grid &g = m_grid;
    for (int r = 0; r < g.rows; ++r) {
        const size_t row = size_t(r) * (g.columns + 1);
        const int top = g.area.top() + r * g.tile;
        const int bottom = std::min(top + g.tile, g.area.bottom() + 1);
        int c = 0;
        while (c < g.columns) {
            if (g.open[row + c + 1] > g.open[row + c]) {
                ++c;
                continue;
            }
            int end = c;
            while (end < g.columns && g.open[row + end + 1] == g.open[row + end])
                ++end;
            const int left = g.area.left() + c * g.tile;
            const int right = std::min(g.area.left() + end * g.tile, g.area.right() + 1);
            painter.fillRect(QRect(left, top, right - left, bottom - top), colour);
            c = end;
        }
    }
}

} // namespace kavelo
