// The overlay of one monitor, in which the renderer draws the elements. It keeps the drawing in
// its own canvas, from which it puts pixels on the screen and shows them again when exposed, and
// limits its X shapes to what is drawn: the bounding shape to the drawn pixels, the input shape
// to the pixels of elements that take the pointer.
//
// On screen it is a grid of override-redirect windows, one per tile of TileSize device pixels.
// The X server works out what a window shows anew whenever its shape changes, at a cost that
// grows with the number of rectangles in the whole shape: tiles keep each shape small, and a
// shape is sent only where the drawn pixels differ from what the shape already holds. Putting
// pixels costs the server a walk over the shape's rectangles too: only the pixels that differ
// from what the windows were last sent are put.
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

    static constexpr int TileSize = 512;

    // Whether window is one of the overlay's X windows.
    bool owns(uint32_t window) const;
    // The X windows, row by row, each showing one tile.
    std::vector<uint32_t> windowIds() const;
    // The monitor's area in desktop coordinates.
    QRect area() const { return m_area; }
    qreal devicePixelRatio() const { return m_ratio; }

    // Redraws part of the window (desktop coordinates): clears it, lets paintElements draw each
    // of its rectangles, updates the shapes and puts the result on the window, however many
    // rectangles there are. inputFromBounding: no element is click-through, the input shape is
    // the bounding shape.
    void redraw(const QRegion &part, bool inputFromBounding, const ElementPainting &paintElements);
    // Lets paintElements paint over part of the window (desktop coordinates) as it is drawn,
    // without clearing it, onto the colour only (its input painter is null), then puts what
    // changed on the window.
    void redrawOver(const QRect &part, const ElementPainting &paintElements);
    // Shows a part the server lost of one of its windows again (device pixels of that window).
    void expose(uint32_t window, const QRect &device);
    // Puts the window above all others.
    void raise();

    const QImage &canvas() const { return m_canvas; }

private:
    struct Tile
    {
        uint32_t window = 0;
        QRect device; // in the canvas
        std::unique_ptr<XcbShape> shape;
    };

    QRect toDevice(const QRect &local) const;
    // Brings the shapes in line with what was painted in local (the window's coordinates) and
    // puts it on the window.
    void show(const QRegion &local, bool inputFromBounding);
    // Brings a tile's shape of one kind in line with image (a pixel is in it when its alpha is
    // not 0) within parts of the canvas; held: what the shape holds now, kept up to date. False
    // when nothing differed.
    bool updateShape(
        Tile &tile, XcbShape::Kind kind, const QImage &image, QImage &held, const QRegion &parts);
    static QRect differing(const QImage &image, const QImage &held, const QRect &part);
    // The smallest rectangle within part holding every pixel that differs between two images of
    // 32-bit pixels, or an empty one.
    static QRect changed(const QImage &image, const QImage &shown, const QRect &part);
    // Sends the canvas's pixels of a device rectangle to the windows.
    void put(const QRect &device);
    // The same, only where they differ from what was sent before, which they then are.
    void putChanged(const QRect &device);
    void putTile(const Tile &tile, const QRect &device);

    XcbConnection &m_connection;
    std::vector<Tile> m_tiles;
    uint32_t m_gc = 0;
    uint32_t m_colormap = 0;
    uint8_t m_depth = 24;
    QRect m_area;
    qreal m_ratio = 1.0;
    QImage m_canvas; // ARGB32 premultiplied, device pixels
    QImage m_shown; // the same: the pixels last sent to the windows
    QImage m_input; // Alpha8, device pixels: where elements take the pointer
    bool m_inputFromBounding = true; // the input shapes are copies of the bounding shapes
    QImage m_bounding; // Alpha8: the pixels the bounding shapes hold
    QImage m_inputHeld; // Alpha8: the pixels the input shapes hold, while not copies
    ShapeRuns m_runs; // kept for their memory
    ShapeRuns m_allRuns;
    std::vector<uint8_t> m_rows; // pixels of a rectangle narrower than the canvas, row after row
};

} // namespace kavelo
