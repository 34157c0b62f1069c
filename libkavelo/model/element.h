// One overlay element: what was asked for at creation and the state that operations change.
#pragma once

#include "uKavelo.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace kavelo {

enum class ElementKind { Point, Line, Rectangle, Ellipse, Polyline, Text, Bitmap };

// Point symbols.
enum PointSymbol { SymbolDot = 0, SymbolCross = 1, SymbolRing = 2 };

struct Element
{
    ElementID id = -1;
    ElementKind kind = ElementKind::Point;

    // Screen coordinates as given: Point, Text and Bitmap one (x, y); Line two ends;
    // Rectangle and Ellipse two corners in the order given; Polyline every vertex.
    std::vector<QPoint> points;

    int symbol = SymbolDot; // Point
    QString text; // Text
    QString fontName; // Text
    int fontSize = 0; // Text, pixels
    bool bold = false; // Text, flag A
    bool italic = false; // Text, flag B
    QImage image; // Bitmap, ARGB32 premultiplied with the key colour made transparent

    COLORREF colour = 0;

    // State changed by operations.
    bool visible = true;
    int lineWidth = 1;
    bool filled = false;
    bool clickThrough = false;
    bool autoHide = false;
    bool autoHidden = false; // hidden right now because the pointer is over it
    bool draggable = false;
    int transparency = 0; // percent, 0 opaque .. 100 invisible

    bool shown() const { return visible && !autoHidden; }

    // The colour as Qt sees it, with the element's transparency as alpha.
    QColor color() const
    {
        return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF),
            (100 - transparency) * 255 / 100);
    }

    // Rectangle through the two corners (Rectangle, Ellipse), normalised; the bounding box of
    // the points for the other kinds. Line width, text extent and image size are not included.
    QRect pointBounds() const
    {
        if (points.empty())
            return {};
        int left = points[0].x(), right = left, top = points[0].y(), bottom = top;
        for (const QPoint &p : points) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }
};

} // namespace kavelo
