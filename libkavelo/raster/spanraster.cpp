#include "spanraster.h"

#include "imagetarget.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kavelo {

namespace {

constexpr double Far = 1 << 24; // beyond any image, within 26.6 fixed point

struct Edge
{
    int64_t x; // 16.16: where the edge crosses the centre of row `first`, plus half a pixel
    int64_t step; // 16.16: x per row
    int first, last; // the rows whose centres it spans
    int next; // the next edge starting at the same row, or -1
};

// The edges of the area being filled, kept for their memory: an ellipse alone has up to two
// thousand.
thread_local std::vector<Edge> edges;

// A coordinate in 26.6 fixed point, rounded half away from zero.
int64_t toFixed(double v)
{
    v = std::clamp(v, -Far, Far) * 64;
    return int64_t(v >= 0 ? v + 0.5 : v - 0.5);
}

struct Crossing
{
    int64_t x, step; // as an edge's, at the current row
    int last;
};

} // namespace

std::optional<SpanRaster> SpanRaster::of(QPainter &painter, QRgb colour)
{
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source)
        return std::nullopt;
    const auto target = ImageTarget::of(painter, Far);
    if (!target)
        return std::nullopt;
    SpanRaster raster;
    switch (target->image->format()) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        raster.m_wide = true;
        raster.m_pixel = opaque(colour);
        break;
    case QImage::Format_Alpha8:
        raster.m_wide = false;
        raster.m_pixel = 0xFF;
        break;
    default:
        return std::nullopt;
    }
    raster.m_offset = target->offset;
    raster.m_clip = target->painterClip();
    raster.m_bits = target->image->bits();
    raster.m_stride = target->image->bytesPerLine();
    return raster;
}

void SpanRaster::column(int64_t from, int64_t to, int64_t column, int64_t step)
{
    const int64_t left = m_clip.left(), right = m_clip.right();
    const qsizetype dx = m_offset.x();
    uchar *line = m_bits + qsizetype(from + m_offset.y()) * m_stride;
    for (int64_t row = from; row <= to; ++row, column += step, line += m_stride) {
        const int64_t x = column >> 16;
        if (x < left || x > right)
            continue;
        if (m_wide) {
            uint32_t &pixel = reinterpret_cast<uint32_t *>(line)[x + dx];
            if (!m_recolour || pixel == m_from)
                pixel = m_pixel;
        } else
            line[x + dx] = uchar(m_pixel);
    }
}

void SpanRaster::fillRect(const QRect &rect)
{
    const QRect part = rect & m_clip;
    for (int y = part.top(); y <= part.bottom(); ++y)
        span(y, part.left(), part.right());
}

void SpanRaster::fillPolygon(const QPointF *points, int count)
{
    if (count < 3 || m_clip.isEmpty())
        return;
    edges.clear();
    if (addEdges(points, count))
        fillEdges();
}

// Each edge with a row centre inside the clip, in 16.16 at the first such row.
bool SpanRaster::addEdges(const QPointF *points, int count)
{
    // Corners in 26.6 fixed point, each edge's x at the rows' centres in 16.16.
    const int clipTop = m_clip.top(), clipBottom = m_clip.bottom();
    int64_t bx = 0, by = 0;
    for (int i = 0; i <= count; ++i) {
        const QPointF q = points[i < count ? i : 0];
        if (!std::isfinite(q.x()) || !std::isfinite(q.y()))
            return false;
        const int64_t ax = bx, ay = by;
        bx = toFixed(q.x());
        by = toFixed(q.y());
        if (i == 0 || ay == by)
            continue;
        const bool down = ay < by;
        const int64_t x0 = down ? ax : bx, y0 = down ? ay : by, x1 = down ? bx : ax;
        const int64_t y1 = down ? by : ay;
        // The rows whose centres lie in (y0, y1].
        const int64_t first = std::max<int64_t>((y0 + 32) >> 6, clipTop);
        const int64_t final = std::min<int64_t>((y1 - 32) >> 6, clipBottom);
        if (first > final)
            continue;
        const int64_t slope = x0 == x1 ? 0 : int64_t(double(x1 - x0) / double(y1 - y0) * 65536.);
        const int64_t x = 32768 + x0 * 1024 + ((slope * (first * 65536 + 32768 - y0 * 1024)) >> 16);
        edges.push_back({ x, slope, int(first), int(final), -1 });
    }
    return true;
}

void SpanRaster::fillEdges()
{
    thread_local std::vector<int> firstOfRow; // per row of the clip, the first edge starting there
    thread_local std::vector<Crossing> active; // the edges crossing the row
    thread_local std::vector<int64_t> crossings;
    int top = m_clip.bottom() + 1, bottom = m_clip.top() - 1;
    for (const Edge &edge : edges) {
        top = std::min(top, edge.first);
        bottom = std::max(bottom, edge.last);
    }
    if (edges.empty())
        return;
    // The edges by the row they start at, without sorting them.
    firstOfRow.assign(size_t(bottom - top + 1), -1);
    for (int k = int(edges.size()) - 1; k >= 0; --k) {
        int &head = firstOfRow[size_t(edges[size_t(k)].first - top)];
        edges[size_t(k)].next = head;
        head = k;
    }

    active.clear();
    for (int y = top; y <= bottom; ++y) {
        for (int k = firstOfRow[size_t(y - top)]; k >= 0; k = edges[size_t(k)].next)
            active.push_back({ edges[size_t(k)].x, edges[size_t(k)].step, edges[size_t(k)].last });
        // The crossings in order (a few: insertion), and the edges that go on, one row on.
        crossings.resize(active.size());
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            Crossing c = active[i];
            size_t j = i;
            for (; j > 0 && crossings[j - 1] > c.x; --j)
                crossings[j] = crossings[j - 1];
            crossings[j] = c.x;
            if (c.last > y) {
                c.x += c.step;
                active[kept++] = c;
            }
        }
        active.resize(kept);
        // Pixels from the first crossing's up to the second's, and so on.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const int64_t left = std::max<int64_t>(crossings[k] >> 16, m_clip.left());
            const int64_t right = std::min<int64_t>((crossings[k + 1] >> 16) - 1, m_clip.right());
            if (left <= right)
                span(y, int(left), int(right));
        }
    }
}

bool SpanRaster::fillMonotone(const QPointF *points, const int *ends, int chains)
{
    if (chains > MaxChains)
        return false;
    thread_local std::vector<int64_t> fixed; // x, y of each point in 26.6
    const int total = chains > 0 ? ends[chains - 1] : 0;
    fixed.resize(size_t(total) * 2);
    for (int i = 0; i < total; ++i) {
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return false;
        fixed[size_t(i) * 2] = toFixed(points[i].x());
        fixed[size_t(i) * 2 + 1] = toFixed(points[i].y());
        if (i > 0 && fixed[size_t(i) * 2 + 1] < fixed[size_t(i) * 2 - 1]
            && std::find(ends, ends + chains, i) == ends + chains)
            return false; // not downwards: the general fill
    }
    if (m_clip.isEmpty())
        return true;

    // Each chain's edge at the current row: its points from, from + 1 and, once on a row, its x
    // there and per row.
    struct Walk
    {
        int from, end;
        int64_t x = 0, step = 0;
        int last = INT_MIN; // the last row of the current edge
    };
    Walk walks[MaxChains];
    int top = m_clip.bottom() + 1, bottom = m_clip.top() - 1;
    for (int c = 0, from = 0; c < chains; from = ends[c++]) {
        walks[c] = { from, ends[c] };
        if (ends[c] - from < 2)
            continue;
        const int64_t y0 = fixed[size_t(from) * 2 + 1], y1 = fixed[size_t(ends[c] - 1) * 2 + 1];
        top = int(std::min<int64_t>(top, std::max<int64_t>((y0 + 32) >> 6, m_clip.top())));
        bottom = int(std::max<int64_t>(bottom, std::min<int64_t>((y1 - 32) >> 6, m_clip.bottom())));
    }
    for (int y = top; y <= bottom; ++y) {
        int64_t crossings[MaxChains];
        int count = 0;
        for (int c = 0; c < chains; ++c) {
            Walk &w = walks[c];
            if (w.last < y) {
                // On to the edge whose rows (centres in (y0, y1]) hold this one, if any.
                for (; w.from + 1 < w.end; ++w.from) {
                    const int64_t *a = &fixed[size_t(w.from) * 2], *b = a + 2;
                    if (((b[1] - 32) >> 6) < y || a[1] == b[1])
                        continue;
                    if (((a[1] + 32) >> 6) > y)
                        break; // the chain starts below this row
                    w.step = a[0] == b[0]
                        ? 0
                        : int64_t(double(b[0] - a[0]) / double(b[1] - a[1]) * 65536.);
                    w.x = 32768 + a[0] * 1024
                        + ((w.step * (int64_t(y) * 65536 + 32768 - a[1] * 1024)) >> 16);
                    w.last = int((b[1] - 32) >> 6);
                    break;
                }
                if (w.last < y)
                    continue;
            }
            // In order as they come (a few: insertion).
            int j = count++;
            for (; j > 0 && crossings[j - 1] > w.x; --j)
                crossings[j] = crossings[j - 1];
            crossings[j] = w.x;
            w.x += w.step;
        }
        for (int k = 0; k + 1 < count; k += 2) {
            const int64_t left = std::max<int64_t>(crossings[k] >> 16, m_clip.left());
            const int64_t right = std::min<int64_t>((crossings[k + 1] >> 16) - 1, m_clip.right());
            if (left <= right)
                span(y, int(left), int(right));
        }
    }
    return true;
}

void SpanRaster::ellipseRun(const QRect &rect, int x, int y, int length)
{
    if (length == 0)
        return;
    const int midX = rect.x() + (rect.width() + 1) / 2;
    const int midY = rect.y() + (rect.height() + 1) / 2;
    const int right = x + midX, top = midY - y;
    // Mirrored about the centre; an even width or height shares no middle column or row.
    const int left = midX + (midX - right) - (length - 1) - (rect.width() & 1);
    const int leftLength = std::min(length, right - left);
    const int bottom = midY + (midY - top) - (rect.height() & 1);
    span(top, left, left + leftLength - 1);
    span(top, right, right + length - 1);
    if (top < bottom) {
        span(bottom, left, left + leftLength - 1);
        span(bottom, right, right + length - 1);
    }
}

void SpanRaster::thinEllipse(const QRect &rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const double a = rect.width() / 2.0, b = rect.height() / 2.0;
    const double aa = a * a, bb = b * b;
    // A run at height y paints rows midY - y and its mirror image below: only heights from
    // nearest to farthest reach the clip's rows, and y only falls.
    const qint64 midY = rect.y() + (rect.height() + 1) / 2, odd = rect.height() & 1;
    const qint64 above = midY - m_clip.bottom(), below = m_clip.top() - midY + odd;
    const qint64 nearest = std::max<qint64>(0, std::min(above, below));
    const qint64 farthest = std::max(midY - m_clip.top(), m_clip.bottom() - midY + odd);
    if (m_clip.isEmpty() || farthest < 0)
        return;
    auto run = [&](int x, int y, int length) {
        if (y <= farthest)
            ellipseRun(rect, x, y, length);
    };
    // From the top, stepping right while the outline is flatter than 45 degrees...
    double d = bb - aa * b + 0.25 * aa;
    int x = 0, y = (rect.height() + 1) / 2, start = 0;
    while (aa * (2 * y - 1) > 2 * bb * (x + 1)) {
        if (d < 0) {
            d += bb * (2 * x + 3);
            ++x;
        } else {
            d += bb * (2 * x + 3) + aa * (-2 * y + 2);
            run(start, y, x - start + 1);
            start = ++x;
            if (--y < nearest)
                return;
        }
    }
    run(start, y, x - start + 1);
    // ...then down, one pixel per row.
    d = bb * (x + 0.5) * (x + 0.5) + aa * ((y - 1) * (y - 1) - bb);
    const int lowest = rect.height() & 1;
    while (y > lowest) {
        if (d < 0) {
            d += bb * (2 * x + 2) + aa * (-2 * y + 3);
            ++x;
        } else {
            d += aa * (-2 * y + 3);
        }
        if (--y < nearest)
            return;
        run(x, y, 1);
    }
}

void SpanRaster::thinLine(QPointF a, QPointF b)
{
    if (a == b) {
        pixel(qRound(a.x()), qRound(a.y()));
        return;
    }
    Trace trace;
    segment(trace, a.x(), a.y(), b.x(), b.y(), CapBegin | CapEnd);
}

void SpanRaster::thinPolyline(const QPointF *points, int count)
{
    polyline(points, count);
}

void SpanRaster::thinPolyline(const QPoint *points, int count)
{
    polyline(points, count);
}

// Segment after segment, ends only at the first and the last point.
template <typename Point> void SpanRaster::polyline(const Point *points, int count)
{
    if (count < 2)
        return;
    Trace trace;
    int caps = CapBegin;
    for (int i = 1; i < count; ++i) {
        if (i == count - 1)
            caps |= CapEnd;
        const QPointF from = points[i - 1], to = points[i];
        segment(trace, from.x(), from.y(), to.x(), to.y(), caps);
        caps = NoCaps;
    }
}

// One segment of a thin line in 26.6 fixed point, stepping along its longer axis in 16.16.
void SpanRaster::segment(Trace &trace, double rx1, double ry1, double rx2, double ry2, int caps)
{
    // Along the longer axis as if it were x: a steep segment has its axes swapped.
    int64_t x1 = int64_t(rx1 * 64.), y1 = int64_t(ry1 * 64.);
    int64_t x2 = int64_t(rx2 * 64.), y2 = int64_t(ry2 * 64.);
    const bool steep = std::abs(x2 - x1) < std::abs(y2 - y1);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    } else if (x1 == x2) {
        return;
    }
    const int forward = steep ? TopToBottom : LeftToRight;
    const int backward = steep ? BottomToTop : RightToLeft;
    const int mask = steep ? VerticalMask : HorizontalMask;
    auto real = [steep](int64_t major, int64_t minor) {
        return steep ? Pixel { minor, major } : Pixel { major, minor };
    };

    int direction = forward;
    const bool swapped = x1 > x2;
    if (swapped) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        caps = ((caps & CapBegin) << 1) | ((caps & CapEnd) >> 1);
        direction = backward;
    }
    const int64_t inc = (y2 - y1) * 65536 / (x2 - x1);
    int64_t y = y1 * 1024;
    // Turning back along the same axis: the turn gets an end of its own.
    if ((trace.direction ^ mask) == direction)
        caps |= swapped ? CapEnd : CapBegin;
    if (caps & CapBegin) {
        x1 -= 32;
        y -= inc >> 1;
    }
    if (caps & CapEnd)
        x2 += 32;
    int64_t x = (x1 + 32) >> 6, xs = (x2 + 32) >> 6;
    // An end added where the segment before ended would start a step early.
    if ((caps & CapBegin) && !trace.last.none() && (steep ? trace.last.y : trace.last.x) == x + 1)
        ++x;
    if (x == xs)
        return;
    // The first step's centre, rounded toward the segment's start when it falls.
    y += (x * 64 + (inc > 0 ? 32 : 0) - x1) * inc >> 6;

    Pixel first = real(x, y >> 16), last = real(xs - 1, (y + (xs - x - 1) * inc) >> 16);
    if (swapped)
        std::swap(first, last);
    const bool axisAligned = std::abs(inc) < (1 << 14);
    if (!trace.last.none()) {
        if (first == trace.last) {
            // Already set by the segment before.
            if (swapped) {
                --xs;
            } else {
                ++x;
                y += inc;
            }
        } else if (trace.direction != direction
            && ((axisAligned && trace.axisAligned && trace.last.x != first.x
                    && trace.last.y != first.y)
                || std::abs(trace.last.x - first.x) > 1 || std::abs(trace.last.y - first.y) > 1)) {
            // A gap at the turn: one more pixel closes it.
            if (swapped) {
                ++xs;
            } else {
                --x;
                y -= inc;
            }
        } else if (trace.direction == direction && std::abs(trace.last.x - first.x) <= 1
            && std::abs(trace.last.y - first.y) > 1) {
            // Two steps apart along the same way: half a step closer.
            y += inc >> 1;
            last = swapped ? real(x, y >> 16) : real(xs - 1, (y + (xs - x - 1) * inc) >> 16);
        }
    }
    trace.direction = direction;
    trace.axisAligned = axisAligned;
    trace.last = last;

    // At least one pixel; only the steps within the clip are walked.
    const int64_t end = std::max(xs, x + 1) - 1;
    const int64_t low = steep ? m_clip.top() : m_clip.left();
    const int64_t high = steep ? m_clip.bottom() : m_clip.right();
    const int64_t from = std::max(x, low), to = std::min(end, high);
    if (from > to)
        return;
    y += (from - x) * inc;
    if (steep) {
        column(from, to, y, inc);
        return;
    }
    // Along a row, neighbouring pixels go out as one span.
    int64_t row = y >> 16, start = from;
    for (int64_t k = from; k <= to; ++k, y += inc) {
        if ((y >> 16) != row) {
            if (row >= m_clip.top() && row <= m_clip.bottom())
                span(int(row), int(start), int(k - 1));
            row = y >> 16;
            start = k;
        }
    }
    if (row >= m_clip.top() && row <= m_clip.bottom())
        span(int(row), int(start), int(to));
    return;
}

} // namespace kavelo
