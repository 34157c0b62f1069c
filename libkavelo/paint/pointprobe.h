// Tells whether elements cover one pixel by painting each into that pixel alone, exactly as it
// is painted on screen: the cost does not grow with the element's area, and nothing is kept.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>

namespace kavelo {

class ElementPainter;
struct Element;

class PointProbe
{
public:
    // position: virtual desktop coordinates.
    PointProbe(ElementPainter &painter, QPoint position);

    bool covers(const Element &element);

private:
    ElementPainter &m_painter;
    QPoint m_position;
    QImage m_pixel; // Alpha8, one pixel
    uchar *m_bits;
    QPainter m_qpainter;
};

} // namespace kavelo
