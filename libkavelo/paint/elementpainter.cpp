#include "elementpainter.h"

#include "devicegrid.h"
#include "ellipsearcs.h"
#include "smoothraster.h"
#include "spanraster.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kavelo {

namespace {

// The largest text drawn aside to find out whether all its pixels are of its pen's colour.
constexpr QSize ProbeSize(512, 128);
// The largest side of a thin ellipse QPainter steps by the midpoint rule rather than strokes.
constexpr int MidpointLimit = 32767;

// The area a pen of width w covers along the line, square ends included: a rectangle turned
// with the line (a square for a line of no length). Filled, it gives the same pixels whatever
// the painter's clip, where QPainter's own wide lines are cut to the clip first, which moves
// their edges.
std::array<QPointF, 4> lineArea(const QLineF &line, int w)
{
    const double half = w / 2.0;
    const double length = line.length();
    const QPointF along = length > 0 ? (line.p2() - line.p1()) * (half / length) : QPointF(half, 0);
    const QPointF across(-along.y(), along.x());
    const QPointF a = line.p1() - along, b = line.p2() + along;
    return { a + across, b + across, b - across, a - across };
}

// The part of the virtual desktop the painter can change: its clip, else its whole device.
QRect paintedArea(const QPainter &painter)
{
    if (painter.hasClipping())
        return painter.clipBoundingRect().toAlignedRect();
    const QPaintDevice *device = painter.device();
    const QRectF all(
        QPointF(0, 0), QSizeF(device->width(), device->height()) / device->devicePixelRatioF());
    return painter.transform().inverted().mapRect(all).toAlignedRect();
}

// 2^level + 1 points around the unit circle, the last one equal to the first.
// Made once for every level, whichever thread paints first, and never destroyed: made after the
// library's thread registered its end at exit, a static would be destroyed before that end,
// while the thread may still be painting.
const std::vector<QPointF> &unitCircle(int level)
{
    using Circles = std::array<std::vector<QPointF>, 11>;
    static const Circles &circles = *new Circles([] {
        Circles made;
        for (int level = 0; level < int(made.size()); ++level) {
            const int steps = 1 << level;
            for (int i = 0; i <= steps; ++i) {
                const double a = 2 * M_PI * i / steps;
                made[size_t(level)].emplace_back(std::cos(a), std::sin(a));
            }
        }
        return made;
    }());
    return circles[size_t(level)];
}

bool insideLimit(const std::vector<QPoint> &points)
{
    return std::all_of(points.begin(), points.end(), [](QPoint p) {
        return std::abs(qint64(p.x())) <= CoordinateLimit
            && std::abs(qint64(p.y())) <= CoordinateLimit;
    });
}

} // namespace

ElementPainter::ElementPainter() = default;
ElementPainter::~ElementPainter() = default;

void ElementPainter::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    m_layouts.setTranslucent(translucent);
}

void ElementPainter::forget(const Element &e)
{
    if (e.kind == ElementKind::Text)
        m_layouts.forget(e);
}

void ElementPainter::clearCaches()
{
    m_layouts.clear();
}

Footprint ElementPainter::footprint(const Element &e)
{
    return Footprint(e, textBox(e), m_translucent);
}

std::optional<Footprint> ElementPainter::footprintNow(const Element &e)
{
    std::optional<Footprint> found;
    if (e.kind != ElementKind::Text || m_layouts.onPaintingThread() || m_layouts.knownBox(e))
        found.emplace(e, textBox(e), m_translucent);
    return found;
}

QRect ElementPainter::bounds(const Element &e)
{
    return boundsOf(e, textBox(e));
}

QRect ElementPainter::textBox(const Element &e)
{
    return e.kind == ElementKind::Text && !e.points.empty() ? m_layouts.layout(e).box : QRect();
}

bool ElementPainter::recolour(QPainter &painter, const Element &e, QRgb from)
{
    if (m_translucent || m_painterOnly || e.points.empty() || e.kind == ElementKind::Point
        || e.kind == ElementKind::Text || e.kind == ElementKind::Bitmap)
        return false;
    auto raster = SpanRaster::of(painter, e.color().rgb());
    return raster && raster->recolourFrom(from) && paintSpans(*raster, e);
}

bool ElementPainter::singleColour(const Element &e)
{
    if (m_translucent || e.kind == ElementKind::Bitmap)
        return false;
    if (e.kind != ElementKind::Text)
        return true; // hard-edged shapes and pens of one colour
    // Glyphs drawn hard-edged set whole pixels in the pen's colour, unless a font brings its
    // own: the text is drawn once, aside, and looked at. A text too large to look at counts as
    // of many colours.
    const TextLayouts::Layout &layout = m_layouts.layout(e);
    if (layout.singleColour >= 0)
        return layout.singleColour;
    const QRect &box = layout.box;
    if (box.width() > ProbeSize.width() || box.height() > ProbeSize.height())
        return false;
    if (!m_probePainter) {
        // One painter serves every text: beginning one costs more than drawing a short text.
        m_probe = QImage(ProbeSize, QImage::Format_ARGB32_Premultiplied);
        m_probePainter = std::make_unique<QPainter>(&m_probe);
        m_probePainter->setCompositionMode(QPainter::CompositionMode_Source);
    }
    const QRgb pen = qRgb(0x12, 0x9A, 0x56);
    const QRect part(QPoint(0, 0), box.size());
    m_probePainter->fillRect(part, Qt::transparent);
    m_probePainter->setFont(layout.font);
    m_probePainter->setPen(QColor(pen));
    m_probePainter->drawStaticText(-box.topLeft(), TextLayouts::staticText(layout));
    bool single = true;
    for (int y = 0; y < part.height() && single; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(m_probe.constScanLine(y));
        for (int x = 0; x < part.width(); ++x)
            single &= line[x] == 0 || line[x] == pen;
    }
    layout.singleColour = single;
    return single;
}

void ElementPainter::paint(QPainter &painter, const Element &e, const QColor &solid)
{
    if (e.points.empty())
        return;
    QColor colour = solid.isValid() ? solid : e.color();
    if (!m_translucent)
        colour.setAlpha(255);
    // Hard-edged outlines and areas of one colour go straight into the image, row by row.
    if (!m_translucent && !m_painterOnly && e.kind != ElementKind::Point
        && e.kind != ElementKind::Text && e.kind != ElementKind::Bitmap) {
        if (auto raster = SpanRaster::of(painter, colour.rgb()); raster && paintSpans(*raster, e))
            return;
    }
    // Smoothed lines and wide or filled ellipses too: the general rasteriser is slow on long
    // thin areas.
    if (m_translucent && !m_painterOnly
        && (e.kind == ElementKind::Line || e.kind == ElementKind::Ellipse)) {
        if (auto raster = SmoothRaster::of(painter, colour); raster && paintSmooth(*raster, e))
            return;
    }
    if (painter.testRenderHint(QPainter::Antialiasing) != m_translucent)
        painter.setRenderHint(QPainter::Antialiasing, m_translucent);
    switch (e.kind) {
    case ElementKind::Point:
        paintPoint(painter, e, colour);
        break;
    case ElementKind::Text: {
        const TextLayouts::Layout &layout = m_layouts.layout(e);
        if (!(painter.font() == layout.font))
            painter.setFont(layout.font);
        painter.setPen(colour);
        painter.drawStaticText(e.points[0], TextLayouts::staticText(layout));
        break;
    }
    case ElementKind::Bitmap:
        painter.setOpacity(solid.isValid() || !m_translucent ? 1.0 : colour.alphaF());
        painter.drawImage(e.points[0], e.image);
        painter.setOpacity(1.0);
        break;
    default:
        paintShape(painter, e, colour);
        break;
    }
}

void ElementPainter::paintPoint(QPainter &painter, const Element &e, const QColor &colour)
{
    const QPointF c = e.points[0];
    const int w = e.lineWidth;
    switch (e.symbol) {
    case SymbolDot: {
        const double radius = 1.5 + w;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(c + QPointF(0.5, 0.5), radius, radius);
        break;
    }
    case SymbolCross: {
        const double arm = 4 + w;
        painter.setPen(QPen(colour, w, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
        painter.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
        break;
    }
    default:
        painter.setPen(QPen(colour, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, 4.0 + w, 4.0 + w);
        break;
    }
}

void ElementPainter::paintShape(QPainter &painter, const Element &e, const QColor &colour)
{
    const int w = e.lineWidth;
    auto usePen = [&] {
        painter.setPen(QPen(colour, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
    };
    switch (e.kind) {
    case ElementKind::Line:
        if (auto line = clippedToLimit(e.points[0], e.points[1])) {
            const std::optional<DeviceGrid> grid = DeviceGrid::of(painter);
            if (const auto pen = grid ? grid->pen(*line, w) : std::nullopt) {
                DeviceGrid::fill(painter, *pen, colour);
            } else if (w == 1 && !m_translucent) {
                usePen(); // the one-pixel stepping
                painter.drawLine(*line);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                const auto area = lineArea(*line, w);
                painter.drawPolygon(area.data(), int(area.size()));
            }
        }
        break;
    case ElementKind::Rectangle: {
        // Cut to the clip first: QPainter's smoothed fill of a rectangle that the clip cuts
        // leaves the pixels a step short of opaque.
        const QRect within = paintedArea(painter);
        const std::optional<DeviceGrid> grid = DeviceGrid::of(painter);
        for (const QRect &band : rectangleBands(e)) {
            const QRect part = band & within;
            if (part.isEmpty())
                continue;
            // At a fractional scale, the edges on whole device pixels.
            if (grid)
                DeviceGrid::fill(painter, grid->snapped(part), colour);
            else
                painter.fillRect(part, colour);
        }
        break;
    }
    case ElementKind::Ellipse:
        paintEllipse(painter, e, w, e.filled, colour);
        break;
    default:
        usePen();
        paintPolyline(painter, e);
        break;
    }
}

void ElementPainter::paintEllipse(
    QPainter &painter, const Element &e, int w, bool filled, const QColor &colour)
{
    if (beyondLimit(e.points[0]) || beyondLimit(e.points[1])) {
        paintFarEllipse(painter, e, w, filled, colour);
        return;
    }
    const QRectF box = cornerBox(e);
    if (!filled && w == 1) {
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box); // the rasteriser's own thin ellipse is the fastest
        return;
    }
    ellipseRing(e, w, filled);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(m_polygon, Qt::OddEvenFill);
}

// Wide outlines and fills as polygons: one fill, no stroking of curves. An outline is the ring
// between the outer and the inner ellipse (odd-even fill).
ElementPainter::Ring ElementPainter::ring(const Element &e, int w, bool filled)
{
    const QRectF box = cornerBox(e);
    const double half = w / 2.0;
    const QRectF outer = box.adjusted(-half + 0.5, -half + 0.5, half + 0.5, half + 0.5);
    const QRectF inner = box.adjusted(half + 0.5, half + 0.5, -half + 0.5, -half + 0.5);
    // Vertices about four pixels apart, in steps of powers of two from 16 to 1024.
    const double perimeter = 2 * (outer.width() + outer.height());
    int level = 4;
    while (level < 10 && (1 << level) * 4 < perimeter)
        ++level;
    Ring ring;
    ring.n = 1 << level;
    ring.circle = &unitCircle(level);
    for (const QRectF &r : { outer, inner }) {
        if (ring.count == 1 && (filled || inner.width() <= 0 || inner.height() <= 0))
            break;
        ring.ellipses[ring.count++] = { r.center(), r.width() / 2, r.height() / 2 };
    }
    return ring;
}

bool ElementPainter::Ring::arc(int i, double top, double bottom, double &from, double &to) const
{
    const Ellipse &e = ellipses[i];
    const double s0 = (top - e.centre.y()) / e.ry, s1 = (bottom - e.centre.y()) / e.ry;
    if (!(e.ry > 0) || s1 < -1 || s0 > 1)
        return false;
    from = std::asin(std::max(s0, -1.0));
    to = std::asin(std::min(s1, 1.0));
    return true;
}

void ElementPainter::ellipseRing(const Element &e, int w, bool filled)
{
    const Ring shape = ring(e, w, filled);
    m_polygon.resize(qsizetype(shape.count) * (shape.n + 1));
    QPointF *out = m_polygon.data();
    for (int i = 0; i < shape.count; ++i) {
        for (int k = 0; k <= shape.n; ++k)
            *out++ = shape.vertex(i, k);
    }
}

// The same outline as ellipseRing's, for rows top to bottom, as chains that each run downwards:
// each ellipse's right half (from its top vertex through the last vertex and the first to its
// bottom one) and its left half. Only where the last vertex and the first lie on one row (as
// they do for every box of whole or half pixels) are the edges joining the ellipses, or closing
// one, level: false when they are not, for the general fill.
bool ElementPainter::ellipseHalves(const Element &e, int w, bool filled, double top, double bottom)
{
    const Ring shape = ring(e, w, filled);
    const int n = shape.n, quarter = n / 4;
    // Each half takes at most n / 2 + 2 vertices; written in place, not appended one by one.
    if (m_halves.size() < size_t(2 * n + 8))
        m_halves.resize(size_t(2 * n + 8));
    QPointF *const begin = m_halves.data();
    QPointF *out = begin;
    m_chainEnds.clear();
    for (int i = 0; i < shape.count; ++i) {
        if (std::lround(shape.vertex(i, 0).y() * 64) != std::lround(shape.vertex(i, n).y() * 64))
            return false;
        double a0, a1;
        if (!shape.arc(i, top, bottom, a0, a1))
            continue;
        const double steps = n / (2 * M_PI);
        // Right half: angles -90 to 90 degrees, the vertices 3n/4 .. n, then 0 .. n/4 (the last
        // and the first both, as in the outline). A step more each way takes in the edges that
        // cross the rows from beyond them.
        const int from = std::max(int(std::floor(a0 * steps)) - 1, -quarter);
        const int to = std::min(int(std::ceil(a1 * steps)) + 1, quarter);
        for (int j = from; j <= std::min(to, 0); ++j)
            *out++ = shape.vertex(i, n + j);
        for (int j = std::max(from, 0); j <= to; ++j)
            *out++ = shape.vertex(i, j);
        m_chainEnds.push_back(int(out - begin));
        // Left half: angles 270 down to 90 degrees.
        const int high = std::min(int(std::ceil((M_PI - a0) * steps)) + 1, 3 * quarter);
        const int low = std::max(int(std::floor((M_PI - a1) * steps)) - 1, quarter);
        for (int k = high; k >= low; --k)
            *out++ = shape.vertex(i, k);
        m_chainEnds.push_back(int(out - begin));
    }
    return true;
}

bool ElementPainter::paintSpans(SpanRaster &raster, const Element &e)
{
    const int w = e.lineWidth;
    switch (e.kind) {
    case ElementKind::Rectangle:
        for (const QRect &band : rectangleBands(e))
            raster.fillRect(band);
        return true;
    case ElementKind::Line:
        if (auto line = clippedToLimit(e.points[0], e.points[1])) {
            if (w == 1) {
                raster.thinLine(line->p1(), line->p2());
            } else {
                const auto area = lineArea(*line, w);
                raster.fillPolygon(area.data(), int(area.size()));
            }
        }
        return true;
    case ElementKind::Ellipse: {
        if (beyondLimit(e.points[0]) || beyondLimit(e.points[1])) {
            if (!farEllipseArea(e, w, e.filled))
                return false;
            raster.fillPolygon(m_polygon.constData(), int(m_polygon.size()));
            return true;
        }
        if (!e.filled && w == 1) {
            // QPainter steps thin outlines of boxes of whole pixels by the midpoint rule, up to
            // a size; larger ones, and flat ones, it strokes.
            const QRect box = cornerBox(e).toRect();
            if (box.width() <= 0 || box.height() <= 0
                || std::max(box.width(), box.height()) >= MidpointLimit)
                return false;
            raster.thinEllipse(box);
            return true;
        }
        // Only the edges that reach the clip's rows, and a row's edges found without sorting
        // where the outline allows it.
        const QRect &clip = raster.clip();
        const double top = clip.top() - 1.0, bottom = clip.bottom() + 1.0;
        if (ellipseHalves(e, w, e.filled, top, bottom)
            && raster.fillMonotone(m_halves.data(), m_chainEnds.data(), int(m_chainEnds.size())))
            return true;
        ellipseRing(e, w, e.filled);
        raster.fillPolygon(m_polygon.constData(), int(m_polygon.size()));
        return true;
    }
    case ElementKind::Polyline:
        // Thin open polylines; wide ones have joins, closed ones no ends.
        if (w != 1 || e.points.size() < 2 || e.points.size() > size_t(PolylineRun) + 1
            || e.points.front() == e.points.back() || !insideLimit(e.points))
            return false;
        raster.thinPolyline(e.points.data(), int(e.points.size()));
        return true;
    default:
        return false;
    }
}

bool ElementPainter::paintSmooth(SmoothRaster &raster, const Element &e)
{
    const int w = e.lineWidth;
    if (e.kind == ElementKind::Line) {
        if (auto line = clippedToLimit(e.points[0], e.points[1])) {
            const auto area = lineArea(*line, w);
            return raster.fillPolygon(area.data(), int(area.size()));
        }
        return true;
    }
    // Thin outlines are stroked by QPainter's own pen; far ellipses are cut at the limit.
    if (beyondLimit(e.points[0]) || beyondLimit(e.points[1]))
        return farEllipseArea(e, w, e.filled)
            && raster.fillPolygon(m_polygon.constData(), int(m_polygon.size()));
    if (!e.filled && w == 1)
        return false;
    const QRect &clip = raster.clip();
    if (ellipseHalves(e, w, e.filled, clip.top() - 1.0, clip.bottom() + 1.0)) {
        // Each ellipse's right half runs down as its outline does, its left half up; two
        // ellipses at most.
        static constexpr int signs[] = { 1, -1, 1, -1 };
        Q_ASSERT(m_chainEnds.size() <= std::size(signs));
        return raster.fillChains(
            m_halves.data(), m_chainEnds.data(), signs, int(m_chainEnds.size()));
    }
    ellipseRing(e, w, e.filled);
    return raster.fillPolygon(m_polygon.constData(), int(m_polygon.size()));
}

// The true ellipse through the far corners, cut at the coordinate limit: a thin outline as its
// visible arcs, anything else as the ring (or the area) inside the limit. The rows of the
// element's own rasters paint that area where they can: QPainter (since Qt 6.5) first cuts an
// outline reaching far beyond the image to the image, which rounds where it cuts, so that
// painting into a one-pixel image for a hit test would not give the screen's pixels.
void ElementPainter::paintFarEllipse(
    QPainter &painter, const Element &e, int w, bool filled, const QColor &colour)
{
    if (farEllipseArea(e, w, filled)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(m_polygon, Qt::OddEvenFill);
        return;
    }
    const double rx = std::abs(double(e.points[1].x()) - e.points[0].x()) / 2;
    const double ry = std::abs(double(e.points[1].y()) - e.points[0].y()) / 2;
    if (rx < 1 || ry < 1) {
        // As flat as a line: the clamped box draws the same.
        const QRectF box = cornerBox(e);
        const double half = w / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRect(box.adjusted(-half + 0.5, -half + 0.5, half + 0.5, half + 0.5));
        return;
    }
    const QPointF centre((double(e.points[0].x()) + e.points[1].x()) / 2,
        (double(e.points[0].y()) + e.points[1].y()) / 2);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF &arc : EllipseArcs(centre, rx, ry, CoordinateLimit).arcs)
        painter.drawPolyline(arc);
}

bool ElementPainter::farEllipseArea(const Element &e, int w, bool filled)
{
    const double left = std::min(e.points[0].x(), e.points[1].x());
    const double right = std::max(e.points[0].x(), e.points[1].x());
    const double top = std::min(e.points[0].y(), e.points[1].y());
    const double bottom = std::max(e.points[0].y(), e.points[1].y());
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx < 1 || ry < 1 || (!filled && w == 1))
        return false;
    const double limit = CoordinateLimit;
    const double half = w / 2.0;
    const QPointF shifted = QPointF((left + right) / 2, (top + bottom) / 2) + QPointF(0.5, 0.5);
    m_polygon = EllipseArcs(shifted, rx + half, ry + half, limit).area();
    if (!filled && rx - half > 0 && ry - half > 0)
        m_polygon += EllipseArcs(shifted, rx - half, ry - half, limit).area();
    return true;
}

void ElementPainter::paintPolyline(QPainter &painter, const Element &e)
{
    if (e.points.size() == 1) {
        if (auto line = clippedToLimit(e.points[0], e.points[0]))
            painter.drawPoint(line->p1());
        return;
    }
    if (e.points.size() > size_t(PolylineRun) + 1) {
        const QRect area = paintedArea(painter) & bounds(e);
        const QColor colour = painter.pen().color();
        if (e.filled && closedPolyline(e) && insideLimit(e.points)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPolygon(e.points.data(), int(e.points.size()));
        }
        m_polylines.stroke(painter, e.points, e.lineWidth, colour, area);
        return;
    }
    if (insideLimit(e.points)) {
        if (e.filled && closedPolyline(e)) {
            painter.setBrush(painter.pen().color());
            painter.drawPolygon(e.points.data(), int(e.points.size()));
        } else {
            painter.drawPolyline(e.points.data(), int(e.points.size()));
        }
        return;
    }
    for (size_t i = 1; i < e.points.size(); ++i) {
        if (auto line = clippedToLimit(e.points[i - 1], e.points[i]))
            painter.drawLine(*line);
    }
}

} // namespace kavelo
