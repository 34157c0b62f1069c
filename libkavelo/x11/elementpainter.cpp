/*
 * Turns elements into QPainter calls and works out which pixels they cover. paint() settles colour
 * and antialiasing, then hands points and shapes to helpers, while bounds() computes a rectangle
 * from the geometry alone. mask() joins the two: it paints into an image cut to the bounds and
 * scans that into a region. Whether output is translucent decides in several of these steps how
 * alpha and edges are treated, so painting and masks follow the same mode.
 */
#include "elementpainter.h"

#include "shapescanner.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kavelo {

namespace {

constexpr qint64 BoundsLimit = 1 << 30;

// Edges are inclusive: box(0, 0, 9, 9) is 10 pixels wide. They arrive in 64 bits, so that a margin
// added to a coordinate near the end of the int range cannot overflow before the clamp.
QRect box(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    auto clamp = [](qint64 v) { return int(std::clamp(v, -BoundsLimit, BoundsLimit)); };
    return QRect(QPoint(clamp(left), clamp(top)), QPoint(clamp(right), clamp(bottom)));
}

int limited(int v)
{
    return std::clamp(v, -ElementPainter::CoordinateLimit, ElementPainter::CoordinateLimit);
}

// Liang-Barsky: the part of the segment inside the square of CoordinateLimit, if any.
std::optional<QLineF> clipped(QPoint a, QPoint b)
{
    const double limit = ElementPainter::CoordinateLimit;
    const double x0 = a.x(), y0 = a.y(), dx = double(b.x()) - x0, dy = double(b.y()) - y0;
    double t0 = 0, t1 = 1;
    // One entry per side of the square: left, right, top, bottom. The point at parameter t is
    // within a side while p * t <= q.
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4] = { x0 + limit, limit - x0, y0 + limit, limit - y0 };
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side, the segment is wholly within or beyond it, and there is nothing
        // to divide by. A segment of no length takes this path four times, which makes the
        // function a test of a single point.
        if (p[i] == 0) {
            if (q[i] < 0)
                return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        // With p negative the segment comes in across this side, which can only raise the start;
        // otherwise it goes out, which can only lower the end. From (0, 0) to (131072, 0) the
        // right side gives 65536 / 131072 = 0.5, so the line ends at x = 65536.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    if (t0 == 0 && t1 == 1)
        return QLineF(a, b);
    return QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
}

bool insideLimit(const std::vector<QPoint> &points)
{
    // Widened first, since the absolute value of the smallest int does not fit an int.
    return std::all_of(points.begin(), points.end(), [](QPoint p) {
        return std::abs(qint64(p.x())) <= ElementPainter::CoordinateLimit
            && std::abs(qint64(p.y())) <= ElementPainter::CoordinateLimit;
    });
}

// A polyline whose last point returns to its first encloses an area.
bool closedPolyline(const Element &e)
{
    // Four points are the least: a triangle's three corners and the first one again.
    return e.points.size() >= 4 && e.points.front() == e.points.back();
}

// The box given by the two corners, each clamped to the coordinate limit, as floats whose
// aliased outline runs through the corner pixels.
QRectF cornerBox(const Element &e)
{
    // The two corners may come in any order; sorting them keeps width and height from being
    // negative.
    const int l = limited(std::min(e.points[0].x(), e.points[1].x()));
    const int r = limited(std::max(e.points[0].x(), e.points[1].x()));
    const int t = limited(std::min(e.points[0].y(), e.points[1].y()));
    const int b = limited(std::max(e.points[0].y(), e.points[1].y()));
    return QRectF(l, t, r - l, b - t);
}

} // namespace

QFont ElementPainter::font(const Element &e) const
{
    QFont font(e.fontName);
    font.setPixelSize(e.fontSize);
    font.setBold(e.bold);
    font.setItalic(e.italic);
    // Smooth glyph edges are partly transparent pixels, which opaque output cannot show.
    if (!m_translucent)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

const QFontMetrics &ElementPainter::metrics(const Element &e)
{
    // Metrics are built once per name, size and style: Sans at 12 pixels, bold and upright, has
    // the key Sans/12b-.
    const QString key = e.fontName + QLatin1Char('/') + QString::number(e.fontSize)
        + (e.bold ? QLatin1Char('b') : QLatin1Char('-'))
        + (e.italic ? QLatin1Char('i') : QLatin1Char('-'));
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.insert(key, QFontMetrics(font(e)));
    return *it;
}

// The text's line box joined with its ink, so that overhanging italics stay inside.
QRect ElementPainter::textBox(const Element &e)
{
    const QFontMetrics &fm = metrics(e);
    const QPoint origin = e.points[0];
    const QRect ink = fm.boundingRect(e.text);
    // The element's point is the top-left of the line, while the ink is measured from the
    // baseline. With y = 100 and an ascent of 12 the baseline is 112; ink starting 14 above it
    // moves the top to 98.
    const qint64 x = origin.x(), y = origin.y(), baseline = y + fm.ascent();
    const qint64 left = x + std::min(0, ink.left());
    // The right and bottom are kept one past the last pixel here, as an advance is a width; the
    // call to box() takes the one off again.
    const qint64 right = x + std::max<qint64>(fm.horizontalAdvance(e.text), ink.right() + 1);
    const qint64 top = std::min<qint64>(y, baseline + ink.top());
    const qint64 bottom = std::max<qint64>(y + fm.height(), baseline + ink.bottom() + 1);
    return box(left, top, right - 1, bottom - 1);
}

QRect ElementPainter::bounds(const Element &e)
{
    if (e.points.empty())
        return {};
    const qint64 pen = e.lineWidth;
    // Half the pen lies outside the geometry, and two pixels are added to it: a width of 5 gives a
    // margin of 4.
    const qint64 margin = pen / 2 + 2;
    const QPoint p = e.points[0];
    switch (e.kind) {
    case ElementKind::Point: {
        // Enough for the largest symbol, the ring, whose radius is 4 + pen with half the pen
        // outside: a pen of 2 reaches 7 pixels, against 10 here.
        const qint64 reach = 6 + 2 * pen;
        return box(qint64(p.x()) - reach, qint64(p.y()) - reach, qint64(p.x()) + reach,
            qint64(p.y()) + reach);
    }
    case ElementKind::Text:
        return textBox(e);
    case ElementKind::Bitmap:
        return box(p.x(), p.y(), qint64(p.x()) + e.image.width() - 1,
            qint64(p.y()) + e.image.height() - 1);
    default: {
        // Limiting the points suits cut lines too: what is left of them lies both in the box of
        // their points and inside the limit.
        qint64 left = limited(p.x()), right = left, top = limited(p.y()), bottom = top;
        for (const QPoint &q : e.points) {
            left = std::min<qint64>(left, limited(q.x()));
            right = std::max<qint64>(right, limited(q.x()));
            top = std::min<qint64>(top, limited(q.y()));
            bottom = std::max<qint64>(bottom, limited(q.y()));
        }
        return box(left - margin, top - margin, right + margin, bottom + margin);
    }
    }
}

bool ElementPainter::paintsAnything(const Element &e) const
{
    if (!e.shown() || e.points.empty())
        return false;
    // Only blending can make an element vanish; in opaque mode paint() forces full alpha, so a
    // fully transparent element is still drawn.
    if (m_translucent && e.transparency >= 100)
        return false;
    return e.kind != ElementKind::Text || !e.text.isEmpty();
}

void ElementPainter::paint(QPainter &painter, const Element &e, const QColor &solid)
{
    if (e.points.empty())
        return;
    QColor colour = solid.isValid() ? solid : e.color();
    if (!m_translucent)
        colour.setAlpha(255);
    painter.setRenderHint(QPainter::Antialiasing, m_translucent);
    switch (e.kind) {
    case ElementKind::Point:
        paintPoint(painter, e, colour);
        break;
    case ElementKind::Text:
        painter.setFont(font(e));
        painter.setPen(colour);
        // drawText() wants the baseline, hence the ascent below the element's top.
        painter.drawText(
            QPointF(e.points[0].x(), qint64(e.points[0].y()) + metrics(e).ascent()), e.text);
        break;
    case ElementKind::Bitmap:
        // An image keeps its own colours, even when solid is given: the element's colour lends it
        // only its alpha, and a mask takes the image at full opacity.
        painter.setOpacity(solid.isValid() || !m_translucent ? 1.0 : colour.alphaF());
        painter.drawImage(e.points[0], e.image);
        // Put back, or whatever this painter draws next would be faded too.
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
        // Half a pixel on, the dot is centred in the middle of its pixel instead of on the pixel's
        // corner.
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
        // The brush is cleared because a dot painted earlier with the same painter leaves its own
        // set.
        painter.setPen(QPen(colour, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c, 4.0 + w, 4.0 + w);
        break;
    }
}

void ElementPainter::paintShape(QPainter &painter, const Element &e, const QColor &colour)
{
    const int w = e.lineWidth;
    // Square caps carry a line half a pen beyond its ends; mitred joins keep corners sharp.
    const QPen pen(colour, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (e.kind) {
    case ElementKind::Line:
        if (auto line = clipped(e.points[0], e.points[1]))
            painter.drawLine(*line);
        break;
    case ElementKind::Rectangle:
    case ElementKind::Ellipse: {
        const QRectF r = cornerBox(e);
        // Filled: one fill out to the outer edge of the outline, so that a translucent element
        // is not blended twice where outline and inside meet.
        const double h = (w - 1) / 2;
        // The extra 1 takes in the last pixel. With corners at 10 and 20 and a width of 3, h is 1:
        // the fill starts at 9 and is 13 wide, covering pixels 9 to 21 as the outline would.
        const QRectF outer
            = QRectF(r.left() - h, r.top() - h, r.width() + 1 + 2 * h, r.height() + 1 + 2 * h);
        if (e.filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
        }
        if (e.kind == ElementKind::Rectangle) {
            if (e.filled)
                painter.drawRect(outer);
            else
                painter.drawRect(r);
        } else {
            if (e.filled)
                painter.drawEllipse(outer);
            else
                painter.drawEllipse(r);
        }
        break;
    }
    default:
        paintPolyline(painter, e);
        break;
    }
}

void ElementPainter::paintPolyline(QPainter &painter, const Element &e)
{
    if (e.points.size() == 1) {
        // A segment from the point to itself is kept only if the point is within the limit.
        if (auto line = clipped(e.points[0], e.points[0]))
            painter.drawPoint(line->p1());
        return;
    }
    if (insideLimit(e.points)) {
        if (e.filled && closedPolyline(e)) {
            // The colour comes in through the pen, which paintShape() must have set before.
            painter.setBrush(painter.pen().color());
            painter.drawPolygon(e.points.data(), int(e.points.size()));
        } else {
            painter.drawPolyline(e.points.data(), int(e.points.size()));
        }
        return;
    }
    // Some point is too far out: each segment is cut and drawn by itself, as outline only, and
    // those wholly outside are skipped.
    for (size_t i = 1; i < e.points.size(); ++i) {
        if (auto line = clipped(e.points[i - 1], e.points[i]))
            painter.drawLine(*line);
    }
}

QRegion ElementPainter::mask(const Element &e, const QRect &limit)
{
    const QRect area = bounds(e) & limit;
    if (area.isEmpty() || e.points.empty())
        return {};
    // A text counts with its whole box, the gaps between letters included, so nothing needs
    // painting.
    if (e.kind == ElementKind::Text)
        return QRegion(textBox(e) & limit);
    QImage image(area.size(), QImage::Format_Alpha8);
    image.fill(0);
    {
        // The scope ends the painter before the image is read.
        QPainter painter(&image);
        // With the area at (300, 200), the element's pixel (305, 207) lands on (5, 7) of the
        // image; the last line moves the region back.
        painter.translate(-area.topLeft());
        paint(painter, e, QColor(Qt::black));
    }
    QRegion region;
    const std::vector<QRect> rects = ShapeScanner::scan(image, image.rect()).covered;
    // setRects() expects rectangles that do not overlap, sorted in bands from top to bottom, so
    // the scanner's list must keep that order.
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region.translated(area.topLeft());
}

} // namespace kavelo
