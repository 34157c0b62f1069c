// Elements made by name for the tests and the benchmarks: the kind, its points and what a case
// sets besides; every other field as a new element has it.
#pragma once

#include "element.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <utility>
#include <vector>

namespace elementtest {

using kavelo::Element;
using kavelo::ElementKind;

// What a case sets beside the points; left out, as a new element has it: no id, black, one pixel
// wide, opaque, an outline, taking the pointer, shown, not a bold or italic text.
struct Style
{
    ElementID id = -1;
    COLORREF colour = 0;
    int width = 1; // line width
    int transparency = 0; // percent
    bool filled = false;
    bool clickThrough = false;
    bool visible = true;
    bool bold = false; // texts: flag A
    bool italic = false; // texts: flag B
};

// An element of any kind through the points given (for cases that go through the kinds).
inline Element element(ElementKind kind, std::vector<QPoint> points, const Style &style = {})
{
    Element e;
    e.id = style.id;
    e.kind = kind;
    e.colour = style.colour;
    e.lineWidth = style.width;
    e.transparency = int8_t(style.transparency);
    e.points = std::move(points);
    e.filled = style.filled;
    e.clickThrough = style.clickThrough;
    e.visible = style.visible;
    e.bold = style.bold;
    e.italic = style.italic;
    return e;
}

inline Element point(QPoint at, int symbol = kavelo::SymbolDot, const Style &style = {})
{
    Element e = element(ElementKind::Point, { at }, style);
    e.symbol = int8_t(symbol);
    return e;
}

inline Element line(QPoint from, QPoint to, const Style &style = {})
{
    return element(ElementKind::Line, { from, to }, style);
}

// Between two corners, in either order.
inline Element rectangle(QPoint corner, QPoint opposite, const Style &style = {})
{
    return element(ElementKind::Rectangle, { corner, opposite }, style);
}

// Within the rectangle between two corners, in either order.
inline Element ellipse(QPoint corner, QPoint opposite, const Style &style = {})
{
    return element(ElementKind::Ellipse, { corner, opposite }, style);
}

inline Element polyline(std::vector<QPoint> points, const Style &style = {})
{
    return element(ElementKind::Polyline, std::move(points), style);
}

// size: the font's pixel size.
inline Element text(
    QPoint at, const QString &content, const QString &fontName, int size, const Style &style = {})
{
    Element e = element(ElementKind::Text, { at }, style);
    e.text = content;
    e.fontName = fontName;
    e.fontSize = size;
    return e;
}

// image: ARGB32 premultiplied, as a picture file's pixels are kept.
inline Element bitmap(QPoint at, QImage image, const Style &style = {})
{
    Element e = element(ElementKind::Bitmap, { at }, style);
    e.image = std::move(image);
    return e;
}

} // namespace elementtest
