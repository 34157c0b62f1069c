// Far-away geometry never reaches the rasteriser: lines, polylines and ellipses are cut exactly at
// this distance from the origin, the corners of rectangles are moved to it. Nothing beyond it is
// on any screen.
#pragma once

#include <QLineF>
#include <QPoint>
#include <QRectF>

#include <optional>

namespace kavelo {

constexpr int CoordinateLimit = 1 << 16;

// The part of the line within rect, if any: the line itself when it lies wholly within.
std::optional<QLineF> clippedTo(const QLineF &line, const QRectF &rect);
// The part of the segment inside the square of CoordinateLimit, if any.
std::optional<QLineF> clippedToLimit(QPoint a, QPoint b);

} // namespace kavelo
