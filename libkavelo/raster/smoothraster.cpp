#include "smoothraster.h"

#include "imagetarget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavelo {

namespace {

constexpr double Far = 1 << 20; // pixels: beyond any image, and the products below fit 64 bits
constexpr int One = 256; // steps of a pixel's side

// Kept for their memory, one set per painting thread.
thread_local std::vector<SmoothRaster::Cell> rowCells;
thread_local std::vector<QPointF> chainPoints;
thread_local std::vector<int> chainEnds, chainSigns;
thread_local std::vector<SmoothRaster::Point> chainSteps;

// A coordinate at the nearest 1/64 of a pixel, in steps.
int64_t steps(double v)
{
    v = std::clamp(v, -Far, Far) * 64;
    return int64_t(v >= 0 ? v + 0.5 : v - 0.5) * (One / 64);
}

int64_t floorDiv(int64_t a, int64_t b) // b > 0
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// x * a / 255 for each 8-bit channel of x, rounded as QPainter's blending rounds it.
Q_ALWAYS_INLINE uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// The coverage (0 to 255) of a pixel twice whose covered area, in steps squared, is doubleArea:
// odd-even, cut down to 255.
Q_ALWAYS_INLINE int coverageOf(int64_t doubleArea)
{
    int64_t c = doubleArea >> 9; // 2 * One * One / 256
    if (c < 0)
        c = -c;
    c &= 511;
    if (c > 256)
        c = 512 - c;
    return int(std::min<int64_t>(c, 255));
}

} // namespace

std::optional<SmoothRaster> SmoothRaster::of(QPainter &painter, const QColor &colour)
{
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    // Far enough that the clip's pixels stay within the coordinates the rows are worked out in.
    const auto target = ImageTarget::of(painter, Far / 2, MaxScale);
    if (!target)
        return std::nullopt;
    SmoothRaster raster;
    switch (target->image->format()) {
    case QImage::Format_ARGB32_Premultiplied:
        raster.m_wide = true;
        break;
    case QImage::Format_Alpha8:
        raster.m_wide = false;
        break;
    default:
        return std::nullopt;
    }
    raster.m_colour = qPremultiply(colour.rgba64()).toArgb32();
    raster.m_scale = target->scale;
    raster.m_offset = target->offset;
    raster.m_pixels = target->clip;
    raster.m_clip = target->painterClip();
    raster.m_bits = target->image->bits();
    raster.m_stride = target->image->bytesPerLine();
    return raster;
}

bool SmoothRaster::fillPolygon(const QPointF *points, int count)
{
    if (count < 3)
        return true; // encloses nothing
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            return false;
    }
    // Cut the closed outline into runs that go only down or only up (level edges join either),
    // starting where it turns, so that no run is split at the start.
    auto direction = [&](int i) {
        const double a = points[i].y(), b = points[(i + 1) % count].y();
        return a < b ? 1 : a > b ? -1 : 0;
    };
    int start = -1;
    for (int i = 0; i < count && start < 0; ++i) {
        const int d = direction(i);
        if (d != 0 && d != direction((i + count - 1) % count))
            start = i;
    }
    if (start < 0)
        return true; // level throughout: no area
    chainPoints.clear();
    chainEnds.clear();
    chainSigns.clear();
    int run = 0, runStart = 0;
    auto endRun = [&] {
        if (run < 0) // an upward run is given downwards
            std::reverse(chainPoints.begin() + runStart, chainPoints.end());
        chainEnds.push_back(int(chainPoints.size()));
        chainSigns.push_back(run);
    };
    for (int k = 0; k < count; ++k) {
        const int i = (start + k) % count;
        const int d = direction(i);
        if (d != 0 && d != run) {
            if (run != 0) {
                endRun();
                if (int(chainEnds.size()) >= MaxChains)
                    return false;
            }
            run = d;
            runStart = int(chainPoints.size());
            chainPoints.push_back(points[i]);
        }
        chainPoints.push_back(points[(i + 1) % count]);
    }
    endRun();
    return fillChains(
        chainPoints.data(), chainEnds.data(), chainSigns.data(), int(chainEnds.size()));
}

bool SmoothRaster::fillChains(const QPointF *points, const int *ends, const int *signs, int count)
{
    if (count > MaxChains)
        return false;
    for (int i = 0, begin = 0; i < count; begin = ends[i++]) {
        for (int k = begin; k < ends[i]; ++k) {
            if (!std::isfinite(points[k].x()) || !std::isfinite(points[k].y())
                || (k > begin && points[k].y() < points[k - 1].y()))
                return false;
        }
    }
    // Rounded once, not for every row an edge crosses.
    chainSteps.resize(size_t(count > 0 ? ends[count - 1] : 0));
    for (size_t k = 0; k < chainSteps.size(); ++k) {
        chainSteps[k] = { steps(points[k].x() * m_scale + m_offset.x()),
            steps(points[k].y() * m_scale + m_offset.y()) };
    }
    Chain chains[MaxChains];
    int kept = 0;
    for (int i = 0, begin = 0; i < count; begin = ends[i++]) {
        if (ends[i] - begin >= 2)
            chains[kept++] = { chainSteps.data() + begin, chainSteps.data() + ends[i], signs[i] };
    }
    fill(chains, kept);
    return true;
}

void SmoothRaster::fill(Chain *chains, int count)
{
    if (count == 0)
        return;
    int64_t top = steps(Far), bottom = steps(-Far);
    for (int i = 0; i < count; ++i) {
        top = std::min(top, chains[i].at->y);
        bottom = std::max(bottom, (chains[i].end - 1)->y);
    }
    if (top >= bottom)
        return;
    m_cells = &rowCells;
    const int first = int(std::max<int64_t>(m_pixels.top(), floorDiv(top, One)));
    const int last = int(std::min<int64_t>(m_pixels.bottom(), floorDiv(bottom + One - 1, One) - 1));
    for (int y = first; y <= last; ++y) {
        m_cells->clear();
        for (int i = 0; i < count; ++i)
            addRow(chains[i], y);
        if (!m_cells->empty())
            blendRow(y);
    }
}

// Every value here is exact or rounded down from the edge's own ends, whatever the clip: a row
// or a part of one is painted alike whether painted alone or with the rest.
void SmoothRaster::addRow(Chain &chain, int y)
{
    const int64_t top = int64_t(y) * One, bottom = top + One;
    // Edges above the row are done with: later rows lie lower still.
    while (chain.at + 1 < chain.end && chain.at[1].y <= top)
        ++chain.at;
    for (const Point *p = chain.at; p + 1 < chain.end && p->y < bottom; ++p) {
        const Point a = p[0], b = p[1];
        if (b.y <= a.y || b.y <= top)
            continue;
        const int64_t from = std::max(a.y, top), to = std::min(b.y, bottom);
        const int64_t x0
            = from == a.y ? a.x : a.x + floorDiv((from - a.y) * (b.x - a.x), b.y - a.y);
        const int64_t x1 = to == b.y ? b.x : a.x + floorDiv((to - a.y) * (b.x - a.x), b.y - a.y);
        addPiece(x0, from - top, x1, to - top, chain.sign);
    }
}

void SmoothRaster::addPiece(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int sign)
{
    // Walked from left to right: the ends swapped, the direction turned.
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        sign = -sign;
    }
    std::vector<Cell> &cells = *m_cells;
    const int64_t clipLeft = int64_t(m_pixels.left()) * One;
    const int64_t clipEnd = (int64_t(m_pixels.right()) + 1) * One;
    if (x0 >= clipEnd)
        return; // right of the clip: it covers none of its pixels
    // Where the piece crosses column boundary x, rounded down.
    auto rowAt = [&](int64_t x) { return y0 + floorDiv((x - x0) * (y1 - y0), x1 - x0); };
    // Left of the clip, a piece adds its whole height to every pixel of the clip.
    int64_t x = x0, y = y0;
    if (x1 <= clipLeft) {
        cells.push_back({ m_pixels.left(), 0, int(sign * (y1 - y0)) });
        return;
    }
    if (x0 < clipLeft) {
        y = rowAt(clipLeft);
        cells.push_back({ m_pixels.left(), 0, int(sign * (y - y0)) });
        x = clipLeft;
    }
    // Each pixel the piece crosses takes the part of its height there, with the area between
    // that part and the pixel's left side (doubled).
    int64_t column = floorDiv(x, One);
    while (true) {
        const int64_t edge = (column + 1) * One;
        const bool last = x1 <= edge;
        const int64_t nextX = last ? x1 : edge, nextY = last ? y1 : rowAt(edge);
        const int64_t dy = sign * (nextY - y);
        const int64_t fx = (x - column * One) + (nextX - column * One);
        cells.push_back({ int(column), int(fx * dy), int(dy) });
        if (last || nextX >= clipEnd)
            return;
        x = nextX;
        y = nextY;
        ++column;
    }
}

void SmoothRaster::blendSpan(int y, int left, int right, int coverage)
{
    if (left > right)
        return;
    const uint32_t source = coverage == 255 ? m_colour : byteMul(m_colour, uint32_t(coverage));
    const uint32_t alpha = source >> 24, rest = 255 - alpha;
    uchar *line = m_bits + qsizetype(y) * m_stride;
    const int count = right - left + 1;
    if (m_wide) {
        uint32_t *pixels = reinterpret_cast<uint32_t *>(line) + left;
        if (rest == 0) {
            std::fill_n(pixels, count, source);
            return;
        }
        for (int i = 0; i < count; ++i)
            pixels[i] = source + byteMul(pixels[i], rest);
        return;
    }
    uchar *pixels = line + left;
    for (int i = 0; i < count; ++i)
        pixels[i] = uchar(alpha + (byteMul(pixels[i], rest) & 0xFFu));
}

void SmoothRaster::blendRow(int y)
{
    std::vector<Cell> &cells = *m_cells;
    if (cells.size() < 24) {
        for (size_t i = 1; i < cells.size(); ++i) {
            const Cell c = cells[i];
            size_t j = i;
            for (; j > 0 && cells[j - 1].x > c.x; --j)
                cells[j] = cells[j - 1];
            cells[j] = c;
        }
    } else {
        std::sort(
            cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.x < b.x; });
    }
    const int clipRight = m_pixels.right();
    uchar *const line = m_bits + qsizetype(y) * m_stride;
    // Most cells stand for one pixel each, blended here rather than as a span.
    auto blendPixel = [&](int x, int coverage) {
        const uint32_t source = coverage == 255 ? m_colour : byteMul(m_colour, uint32_t(coverage));
        const uint32_t rest = 255 - (source >> 24);
        if (m_wide) {
            uint32_t &pixel = reinterpret_cast<uint32_t *>(line)[x];
            pixel = source + byteMul(pixel, rest);
        } else {
            uchar &pixel = line[x];
            pixel = uchar((source >> 24) + (byteMul(pixel, rest) & 0xFFu));
        }
    };
    int64_t cover = 0;
    size_t i = 0;
    while (i < cells.size()) {
        const int x = cells[i].x;
        if (x > clipRight)
            break;
        int64_t area = 0;
        for (; i < cells.size() && cells[i].x == x; ++i) {
            area += cells[i].area;
            cover += cells[i].cover;
        }
        if (const int coverage = coverageOf(cover * 2 * One - area))
            blendPixel(x, coverage);
        // The pixels up to the next cell are covered alike.
        const int to = i < cells.size() ? std::min(cells[i].x - 1, clipRight) : clipRight;
        if (x + 1 <= to) {
            if (const int coverage = coverageOf(cover * 2 * One))
                blendSpan(y, x + 1, to, coverage);
        }
    }
}

} // namespace kavelo
