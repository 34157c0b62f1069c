// One override-redirect window covering one monitor, in which the renderer draws the elements.
// It keeps the drawing in its own canvas, from which it puts pixels on the window and shows them
// again when the window is exposed, and limits its X shapes to what is drawn: the bounding shape
// to the drawn pixels, the input shape to the pixels of elements that take the pointer.
#pragma once

#include "xcbshape.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace kavelo {

class XcbConnection;

class OverlayWindow
{
public:
    // Paints the elements touching area (desktop coordinates) onto colour and, when input is not
    // null, those taking the pointer onto input.
    using ElementPainting
        = std::function<void(QPainter &colour, QPainter *input, const QRect &area)>;

    // device: the monitor in the desktop's device pixels; ratio: device pixels per unit of the
    // desktop coordinates the renderer works in.
    OverlayWindow(XcbConnection &connection, const QRect &device, qreal ratio);
    ~OverlayWindow();

    OverlayWindow(const OverlayWindow &) = delete;
    OverlayWindow &operator=(const OverlayWindow &) = delete;

    uint32_t winId() const { return m_window; }
    // The monitor's area in desktop coordinates.
    QRect area() const { return m_area; }
    qreal devicePixelRatio() const { return m_ratio; }

    // Redraws part of the window (desktop coordinates): clears it, lets paintElements draw each
    // of its rectangles, updates the shapes and puts the result on the window, however many
    // rectangles there are. inputFromBounding: no element is click-through, the input shape is
    // the bounding shape.
    void redraw(const QRegion &part, bool inputFromBounding, const ElementPainting &paintElements);
    // Shows a part the server lost again (device pixels of the window).
    void expose(const QRect &device);
    // Puts the window above all others.
    void raise();

    const QImage &canvas() const { return m_canvas; }

private:
    QRect toDevice(const QRect &local) const;
    // The runs of every rectangle of local into m_allRuns.
    void scan(const QImage &image, const QRegion &local);
    // Sends the canvas's pixels of a device rectangle to the window.
    void put(const QRect &device);

    XcbConnection &m_connection;
    uint32_t m_window = 0;
    uint32_t m_gc = 0;
    uint32_t m_colormap = 0;
    uint8_t m_depth = 24;
    QRect m_area;
    qreal m_ratio = 1.0;
    QImage m_canvas; // ARGB32 premultiplied, device pixels
    QImage m_input; // Alpha8, device pixels: where elements take the pointer
    bool m_inputValid = false;
    std::unique_ptr<XcbShape> m_shape;
    ShapeRuns m_runs; // kept for their memory
    ShapeRuns m_allRuns;
    bool m_allBanded = true; // m_allRuns come from one rectangle
    std::vector<uint8_t> m_rows; // pixels of a rectangle narrower than the canvas, row after row
};

} // namespace kavelo
