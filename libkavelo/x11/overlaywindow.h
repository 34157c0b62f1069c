// The overlay of one monitor, on which the scene paints the elements. It keeps the drawing in
// its own canvas, from which it puts pixels on the screen and shows them again when exposed, and
// limits its input shape to the pixels of elements that take the pointer.
//
// On screen it is a grid of override-redirect windows, one per tile of TileSize device pixels.
// Without a compositing manager the X server shows a window's pixels wherever its bounding shape
// holds them, and works out what it shows anew whenever that shape changes, at a cost that
// grows with the number of rectangles in the whole shape: the bounding shape is limited to the
// drawn pixels, tiles keep each shape small, and a shape is sent only where the drawn pixels
// differ from what the shape already holds. Putting pixels costs the server a walk over the
// shape's rectangles too: only the pixels that differ from what the windows were last sent are
// put.
//
// Under a compositing manager the windows' own pixels, transparent ones included, are what
// shows: the bounding shapes stay the whole tiles, and every pixel that changes is put. Such a
// manager may take a window's shapes only along with the window's next frame, and may even forget
// them with each new frame unless the shapes changed before it (mutter before version 45 takes a
// window on Xwayland for the pointer wherever it has pixels once it shows a new frame of it). So
// a redraw sends the input shapes together with a change of how the bounding shape says "the
// whole tile", which changes nothing on screen, and waits for the server before it puts the
// pixels; and since the manager may still take the frame before the shapes, the tiles are stated
// again a little later: restateShapes() changes the bounding shape's form once more, and once
// the manager has read that, showRestated() puts one pixel of each tile again.
#pragma once

#include "canvas.h"
#include "xcbshape.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kavelo {

class XcbConnection;

class OverlayWindow
{
public:
    // device: the monitor in the desktop's device pixels; ratio: device pixels per unit of the
    // desktop coordinates the scene works in; composited: whether a compositing manager runs.
    OverlayWindow(XcbConnection &connection, const QRect &device, qreal ratio, bool composited);
    ~OverlayWindow();

    OverlayWindow(const OverlayWindow &) = delete;
    OverlayWindow &operator=(const OverlayWindow &) = delete;

    static constexpr int TileSize = 512;

    // Whether window is one of the overlay's X windows.
    bool owns(uint32_t window) const;
    // The X windows, row by row, each showing one tile.
    std::vector<uint32_t> windowIds() const;
    // The monitor's area in desktop coordinates.
    QRect desktopArea() const { return m_desktop; }
    // The same in library coordinates: where the window's top-left is (setOrigin), its size.
    QRect area() const { return QRect(m_origin, m_desktop.size()); }
    void setOrigin(QPoint origin) { m_origin = origin; }
    qreal devicePixelRatio() const { return m_ratio; }

    // Areas (library coordinates) that take the pointer whatever is drawn there, from the next
    // redraw of each on: an element hidden because the pointer is over it, on a server that knows
    // the pointer only over its windows' input shapes.
    void setHeld(const QRegion &held) { m_held = held; }

    // Starts redrawing part of the window (library coordinates): the canvas to paint and the part
    // of it (the window's coordinates), or nothing when none of it is to be painted. Painted from
    // nothing, the part may be all of the window (its shapes are made anew); over: painted over
    // what is drawn, onto the colour only. inputFromColour: no element is click-through, the
    // input shape is read off the painted pixels (the bounding shape, without a compositing
    // manager). However many rectangles there are, endRedraw() then updates the shapes and puts
    // the result on the window.
    std::optional<CanvasPart> beginRedraw(const QRegion &part, bool inputFromColour, bool over);
    void endRedraw();
    // Shows a part the server lost of one of its windows again (device pixels of that window).
    void expose(uint32_t window, const QRect &device);
    // Puts the window above all others.
    void raise();

    // A compositing manager started or ended: the shapes are made anew by the next redraw, which
    // must be of the whole window.
    void setComposited(bool composited);
    // Whether tiles showed new pixels or changed their input shape since the last
    // restateShapes().
    bool shapesToRestate() const { return !m_touched.empty(); }
    // Under a compositing manager, has every tile's shapes stated again by the next
    // restateShapes(), as if each had changed (the stack of windows beneath changed).
    void restateEveryTile();
    // The first step of stating those tiles' shapes again: their bounding shapes change form.
    void restateShapes();
    // The second, once the compositing manager has read the first: one pixel of each is put again.
    void showRestated();

    const QImage &canvas() const { return m_canvas; }

private:
    struct Tile
    {
        uint32_t window = 0;
        bool boundingStated = false; // the bounding shape is the tile's rectangle, not no shape
        QRect device; // in the canvas
        std::unique_ptr<XcbShape> shape;
    };

    QRect toDevice(const QRect &local) const;
    // Brings the shapes in line with what was painted in local (the window's coordinates) and
    // puts it on the window.
    void show(const QRegion &local, bool inputFromColour);
    // The same under a compositing manager: input shapes only, then every changed pixel.
    void showComposited(const QRegion &local, bool inputFromColour);
    // Sets both shapes of every tile to what a window of the current mode starts with.
    void resetShapes();
    // Puts the pixels of local (the window's coordinates) that changed, or the whole canvas when
    // what the windows hold is unknown.
    void putShown(const QRegion &local);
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
    // The same within a tile, only where they differ from what was sent before, which they then
    // are: one request of the smallest rectangle holding what differs.
    void putChanged(const Tile &tile, const QRect &device);
    static constexpr int MaxPutsPerTile = 32;
    void putTile(const Tile &tile, const QRect &device);
    // Notes that a tile changed, to be restated under a compositing manager.
    void touch(const Tile &tile);
    // Changes how a tile's bounding shape says "the whole tile": a change of its shapes that
    // changes nothing on screen.
    void toggleBounding(Tile &tile);

    XcbConnection &m_connection;
    std::vector<Tile> m_tiles;
    uint32_t m_gc = 0;
    uint32_t m_colormap = 0;
    uint8_t m_depth = 24;
    QRect m_desktop;
    QPoint m_origin; // the window's top-left in library coordinates
    QRegion m_held; // library coordinates
    QRegion m_redrawn; // what the redraw begun paints, the window's coordinates
    QRegion m_redrawHeld; // of it, what takes the pointer whatever is drawn
    bool m_redrawInput = true; // its input shapes are read off the painted pixels
    qreal m_ratio = 1.0;
    QImage m_canvas; // ARGB32 premultiplied, device pixels
    QImage m_shown; // the same: the pixels last sent to the windows
    QImage m_input; // Alpha8, device pixels: where elements take the pointer
    // The input shapes are read off the painted pixels, not off m_input: without a compositing
    // manager they are copies of the bounding shapes, with one they are made of the canvas.
    bool m_inputFromColour = true;
    bool m_composited = false;
    bool m_wholeStale = false; // the next redraw must be of the whole window and put all of it
    QImage m_bounding; // Alpha8: the pixels the bounding shapes hold, without a compositing manager
    QImage m_inputHeld; // Alpha8: the pixels the input shapes hold, while not copies
    std::vector<size_t> m_touched; // tiles to restate, under a compositing manager
    std::vector<size_t> m_restated; // tiles restated, whose pixel is to be put again
    ShapeRuns m_runs; // kept for their memory
    ShapeRuns m_allRuns;
    std::vector<uint8_t> m_rows; // pixels of a rectangle narrower than the canvas, row after row
};

} // namespace kavelo
