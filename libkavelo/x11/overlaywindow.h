// One override-redirect window covering one screen, in which the renderer draws the elements.
// It keeps the drawing in its own canvas and limits its X shapes to what is drawn: the bounding
// shape to the drawn pixels, the input shape to the pixels of elements that take the pointer.
#pragma once

#include "xcbshape.h"

#include <QBackingStore>
#include <QImage>
#include <QWindow>

#include <functional>
#include <memory>

namespace kavelo {

class OverlayWindow : public QWindow
{
public:
    // A pointer event on the window: press, move or release at a virtual desktop position.
    using PointerHandler = std::function<void(QEvent::Type type, QPoint position,
        Qt::MouseButton button, Qt::MouseButtons buttons, ulong timestamp)>;
    // Paints the elements touching area (virtual desktop coordinates) onto colour and, when
    // input is not null, those taking the pointer onto input.
    using ElementPainting
        = std::function<void(QPainter &colour, QPainter *input, const QRect &area)>;

    OverlayWindow(QScreen *screen, PointerHandler pointer);
    ~OverlayWindow() override;

    // The screen's area in virtual desktop coordinates.
    QRect area() const { return m_area; }
    // Follows a change of the screen's geometry; the whole window must be redrawn after it.
    void updateGeometry();

    // Redraws part of the window (virtual desktop coordinates): clears it, lets paintElements
    // draw each of its rectangles, updates the shapes and shows the result, in one exchange
    // with the server however many rectangles there are. inputFromBounding: no element is
    // click-through, the input shape is the bounding shape.
    void redraw(const QRegion &part, bool inputFromBounding, const ElementPainting &paintElements);
    // Puts the window above all others.
    void raise();

    const QImage &canvas() const { return m_canvas; }

protected:
    void exposeEvent(QExposeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRect toDevice(const QRect &local) const;
    // The runs of every rectangle of local into m_allRuns.
    void scan(const QImage &image, const QRegion &local);
    void pointer(QEvent::Type type, QMouseEvent *event);

    QRect m_area;
    qreal m_ratio = 1.0;
    QImage m_canvas; // ARGB32 premultiplied, device pixels
    QImage m_input; // Alpha8, device pixels: where elements take the pointer
    bool m_inputValid = false;
    std::unique_ptr<QBackingStore> m_store;
    std::unique_ptr<XcbShape> m_shape;
    ShapeRuns m_runs; // kept for their memory
    ShapeRuns m_allRuns;
    bool m_allBanded = true; // m_allRuns come from one rectangle
    PointerHandler m_pointer;
};

} // namespace kavelo
