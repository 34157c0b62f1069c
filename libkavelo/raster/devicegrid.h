// Whole device pixels at a fractional scale: where the painter's device has 1.25, 1.5 ... pixels
// a unit, the device pixels nearest an area or a level line of whole units, so that such shapes
// are drawn sharp.
#pragma once

#include <QLineF>
#include <QPainter>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kavelo {

// At a fractional scale of the painter's device, where a unit's edge can fall inside a device
// pixel, the device pixels nearest an area of whole units: each edge taken to the nearest edge of a
// device pixel (halves down and to the right), so that areas meeting at an edge still meet. None at
// a whole scale, where units are whole device pixels.
struct DeviceGrid
{
    double scale = 1, dx = 0, dy = 0;

    static std::optional<DeviceGrid> of(const QPainter &painter)
    {
        // Most painting is at a whole ratio and only translated: told without working out the
        // device's transform, which costs as much as painting a short line.
        const QPaintDevice *device = painter.device();
        const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
        if (ratio == std::floor(ratio)
            && painter.worldTransform().type() <= QTransform::TxTranslate)
            return std::nullopt;
        const QTransform t = painter.deviceTransform();
        if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() <= 0
            || t.m11() == std::floor(t.m11()))
            return std::nullopt;
        return DeviceGrid { t.m11(), t.dx(), t.dy() };
    }
    // Fills an area of whole device pixels: hard-edged, so that each pixel is in or out by its
    // centre, whatever the rounding of the units and the clip (smoothed, a pixel beside an edge
    // could take a step of coverage from it).
    static void fill(QPainter &painter, const QRectF &area, const QColor &colour)
    {
        const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(area, colour);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
    }
    static double nearest(double device) { return std::floor(device + 0.5); }
    // From device pixels back to the painter's units.
    QRectF units(double left, double top, double right, double bottom) const
    {
        return QRectF(QPointF((left - dx) / scale, (top - dy) / scale),
            QPointF((right - dx) / scale, (bottom - dy) / scale));
    }
    QRectF snapped(const QRect &area) const
    {
        return units(nearest(area.left() * scale + dx), nearest(area.top() * scale + dy),
            nearest((area.right() + 1) * scale + dx), nearest((area.bottom() + 1) * scale + dy));
    }
    // A level or upright line's pen of width w: round(w x scale) device pixels across (at least
    // one), placed nearest the pen's true place; its square ends taken to the nearest edges.
    std::optional<QRectF> pen(const QLineF &line, int w) const
    {
        if (line.y1() != line.y2() && line.x1() != line.x2())
            return std::nullopt; // slanted: smoothed as ever
        const double across = std::max(1.0, nearest(w * scale));
        const double half = w / 2.0;
        const bool level = line.y1() == line.y2();
        const double from = std::min(level ? line.x1() : line.y1(), level ? line.x2() : line.y2());
        const double to = std::max(level ? line.x1() : line.y1(), level ? line.x2() : line.y2());
        const double offsetAlong = level ? dx : dy, offsetAcross = level ? dy : dx;
        const double start = nearest((from - half) * scale + offsetAlong);
        const double end = std::max(start + 1, nearest((to + half) * scale + offsetAlong));
        const double centre = (level ? line.y1() : line.x1()) * scale + offsetAcross;
        const double first = nearest(centre - across / 2);
        if (level)
            return units(start, first, end, first + across);
        return units(first, start, first + across, end);
    }
};

} // namespace kavelo
