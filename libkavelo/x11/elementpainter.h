// Draws elements with QPainter and tells which pixels an element covers. All coordinates are
// the library's coordinates; the painter is translated to its device by the caller.
#pragma once

#include "element.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QStaticText>

class QPainter;

namespace kavelo {

class ElementPainter
{
public:
    // Far-away geometry never reaches the rasteriser: lines and polylines are cut exactly at
    // this distance from the origin, the corners of rectangles and ellipses are moved to it.
    // Nothing beyond it is on any screen.
    static constexpr int CoordinateLimit = 1 << 16;

    // Translucent: blend with the element's transparency and smooth edges (a compositing
    // manager shows them); otherwise every drawn pixel is opaque and edges are hard.
    void setTranslucent(bool translucent);
    bool translucent() const { return m_translucent; }

    // Every pixel that painting the element can touch lies inside this rectangle.
    QRect bounds(const Element &element);

    // Paints the element in its colour, or entirely in solid when that is valid (a mask).
    void paint(QPainter &painter, const Element &element, const QColor &solid = QColor());

    // Whether painting leaves any pixel at all (a fully transparent element leaves none).
    bool paintsAnything(const Element &element) const;

    // The pixels the element covers inside limit, as painted (a text: its glyphs).
    QRegion mask(const Element &element, const QRect &limit);

private:
    struct FontEntry
    {
        QFont font;
        QFontMetrics metrics;
    };

    static QString fontKey(const Element &element);
    const FontEntry &font(const Element &element);
    const QFontMetrics &metrics(const Element &element) { return font(element).metrics; }
    const QStaticText &staticText(const Element &element);
    void paintEllipse(
        QPainter &painter, const QRectF &box, int width, bool filled, const QColor &colour);
    QRect textBox(const Element &element);
    void paintShape(QPainter &painter, const Element &element, const QColor &colour);
    void paintPoint(QPainter &painter, const Element &element, const QColor &colour);
    void paintPolyline(QPainter &painter, const Element &element);

    bool m_translucent = false;
    QHash<QString, FontEntry> m_fonts;
    QHash<QString, QStaticText> m_texts; // laid out texts, shared by equal elements
    QPolygonF m_polygon; // reused for ellipses
};

} // namespace kavelo
