/*
 * Paints an element in solid black with m_position moved onto the only pixel of an image cleared
 * beforehand, so that any alpha left there means it is covered.
 */
#include "pointprobe.h"

#include "elementpainter.h"

namespace kavelo {

PointProbe::PointProbe(ElementPainter &painter, QPoint position)
    : m_painter(painter)
    , m_position(position)
    , m_pixel(1, 1, QImage::Format_Alpha8)
    , m_bits(m_pixel.bits())
{
    m_qpainter.begin(&m_pixel);
}

bool PointProbe::covers(const Element &element)
{
    *m_bits = 0;
    m_qpainter.save();
    m_qpainter.translate(-m_position);
    m_painter.paint(m_qpainter, element, QColor(Qt::black));
    m_qpainter.restore();
    return *m_bits != 0;
}

} // namespace kavelo
