// One overlay element: what was asked for at creation and the state that operations change.
//
// The store holds each element through a shared pointer and never changes one in place: a change
// makes a new element, so that the drawing side can keep the one it paints from while the store
// goes on (ElementSnapshot).
#pragma once

#include "colour.h"
#include "uKavelo.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <QExplicitlySharedDataPointer>

#include <vector>

namespace kavelo {

enum class ElementKind : uint8_t { Point, Line, Rectangle, Ellipse, Polyline, Text, Bitmap };

// Point symbols.
enum PointSymbol { SymbolDot = 0, SymbolCross = 1, SymbolRing = 2 };

// How many hold an element, kept in the element itself: no block of its own per element. A copy
// of an element starts unheld.
class ElementHolders
{
public:
    ElementHolders() = default;
    ElementHolders(const ElementHolders &) noexcept { }
    ElementHolders &operator=(const ElementHolders &) noexcept { return *this; }
    // Whether anyone holds the element through a shared pointer.
    bool held() const { return ref.loadAcquire() > 0; }

    mutable QAtomicInt ref { 0 }; // what QExplicitlySharedDataPointer counts with
};

// Fields are ordered and sized so that the element takes no padding: a million of them fit in the
// memory budget.
struct Element : ElementHolders
{
    ElementID id = -1;
    COLORREF colour = 0;
    int fontSize = 0; // Text, pixels
    int lineWidth = 1;
    ElementKind kind = ElementKind::Point;
    int8_t symbol = SymbolDot; // Point
    int8_t transparency = 0; // percent, 0 opaque .. 100 invisible

    // Screen coordinates as given: Point, Text and Bitmap one (x, y); Line two ends;
    // Rectangle and Ellipse two corners in the order given; Polyline every vertex.
    std::vector<QPoint> points;

    QString text; // Text
    QString fontName; // Text
    QImage image; // Bitmap, ARGB32 premultiplied with the key colour made transparent

    // State changed by operations, with lineWidth and transparency above.
    bool visible = true;
    bool filled = false;
    bool clickThrough = false;
    bool autoHide = false;
    bool autoHidden = false; // hidden right now because the pointer is over it
    bool draggable = false;
    bool bold = false; // Text, flag A
    bool italic = false; // Text, flag B

    bool shown() const { return visible && !autoHidden; }

    // The colour as Qt sees it, with the element's transparency as alpha.
    QColor color() const
    {
        QColor color(rgbOf(colour));
        color.setAlpha((100 - transparency) * 255 / 100);
        return color;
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

// An element held; the store's are never changed once made (the store changes a copy).
using SharedElement = QExplicitlySharedDataPointer<Element>;
// An element as it is now, kept unchanged for as long as it is held.
using ElementSnapshot = QExplicitlySharedDataPointer<const Element>;

// The element as it is now: the store's own when it is held (no copy), else a copy.
inline ElementSnapshot snapshotOf(const Element &element)
{
    if (element.held())
        return ElementSnapshot(&element);
    return ElementSnapshot(new Element(element));
}

} // namespace kavelo
