// The overlay of one output: a surface on the layer shell's overlay layer, anchored to all four
// edges so that it covers the output, with no exclusive zone (nothing is moved for it) and no
// keyboard. The elements are painted into one of two shared-memory buffers while the compositor
// holds the other: the parts painted into the other since it was last shown are copied over
// first, then the changed parts painted, and only those are told as damage. Its input region is
// the pixels of elements that take the pointer, so that the pointer reaches the windows beneath
// everywhere else.
//
// Coordinates are the surface's logical ones. Where the compositor offers fractional scales and
// viewports, the buffers are the surface's size at the scale the compositor prefers for it
// (1.25, 1.5 ...: each side rounded halfway away from zero), with a buffer scale of 1 and a
// viewport that shows them at the surface's size; a change of that scale draws the surface anew.
// Elsewhere they have scale times as many pixels each way (the output's integer scale: a
// fractional one is told rounded up, and the compositor scales the buffer down).
#pragma once

#include "canvas.h"
#include "shmbuffer.h"

#include <QImage>
#include <QRegion>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
struct wl_callback;
struct wl_output;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace kavelo {

class WaylandConnection;

class LayerSurface
{
public:
    // The surface was told its size (ready to draw), or was closed by the compositor.
    using Configured = std::function<void(LayerSurface &surface)>;
    // A compositor that does not say it took a frame within this time is not waited for (an
    // output switched off sends no frame callbacks).
    static constexpr int FrameWaitMs = 100;

    LayerSurface(
        WaylandConnection &connection, wl_output *output, int scale, Configured configured);
    ~LayerSurface();

    LayerSurface(const LayerSurface &) = delete;
    LayerSurface &operator=(const LayerSurface &) = delete;

    wl_surface *surface() const { return m_surface; }
    wl_output *output() const { return m_output; }
    // The size the compositor gave, empty before it did.
    QSize size() const { return m_size; }
    // The output's integer scale, as the surface was made with.
    int scale() const { return m_scale; }
    // The buffers' device pixels per logical pixel, in 120ths: the compositor's preferred
    // fractional scale once told, else the integer scale.
    int scale120() const;
    // The size of the buffers.
    QSize deviceSize() const;
    // Where the surface's top-left is in library coordinates.
    QPoint origin() const { return m_origin; }
    void setOrigin(QPoint origin) { m_origin = origin; }
    bool closed() const { return m_closed; }

    // Starts painting part again (surface coordinates), with the part that waited: the buffer's
    // canvas and its input mask to paint, and the part of them, or nothing when nothing is to be
    // painted or the compositor holds both buffers (the part then waits until it releases one).
    // endRedraw() shows what was painted. inputFromColour: every element takes the pointer, so
    // that the pixels taking it are those painted (the canvas has no input mask then).
    std::optional<CanvasPart> beginRedraw(const QRegion &part, bool inputFromColour);
    void endRedraw();
    // Area that takes the pointer besides the painted elements (surface coordinates).
    void setHeld(const QRegion &held);
    // Whether a part waits to be painted until the compositor releases a buffer.
    bool waiting() const { return !m_pending.isEmpty() && !m_closed; }
    // Whether the compositor has yet to say that it took the last frame (its frame callback),
    // for at most FrameWaitMs.
    bool awaitingFrame() const;
    // What runs when the compositor says it took the last frame, or gives back a buffer while a
    // part waits for one (the next beginRedraw then paints it): on the connection's event
    // handling, which draws nothing itself.
    void setFrameDone(std::function<void()> done) { m_frameDone = std::move(done); }
    // The input region as last sent, in surface coordinates (tests).
    const QRegion &inputRegion() const { return m_inputRegion; }
    // The pixels of an Alpha8 mask that are set, as at most about MaxInputRectangles rectangles:
    // exactly when that many do, else in square cells of 2, 4, 8 ... pixels that hold them all.
    static QRegion regionOf(const QImage &mask);
    static constexpr size_t MaxInputRectangles = 2048;
    // What the compositor was last given to show (tests, benchmarks).
    const QImage *shown() const;

private:
    struct Slot
    {
        std::unique_ptr<ShmBuffer> buffer;
        QRegion stale; // painted into the other buffer since this one was last shown
    };

    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void preferScale(uint32_t scale120);
    // The buffers and the input mask go: everything is drawn again at the surface's size.
    void resized();
    void askFrameDone();
    void frameDone();
    void makeBuffers();
    std::optional<CanvasPart> beginPending();
    void updateInputRegion();
    // Sets m_input within rect (surface coordinates) where image (device pixels) is painted.
    void inputFromColour(const QImage &image, const QRect &rect);
    QRect toDevice(const QRect &rect) const;

    WaylandConnection &m_connection;
    wl_output *m_output = nullptr;
    wl_surface *m_surface = nullptr;
    zwlr_layer_surface_v1 *m_layer = nullptr;
    wp_viewport *m_viewport = nullptr;
    wp_fractional_scale_v1 *m_fractionalScale = nullptr;
    int m_preferred120 = 0; // the compositor's preferred scale, 0 until told
    bool m_destinationSet = false; // the viewport shows the buffers at the surface's size
    Configured m_configured;
    QSize m_size;
    QPoint m_origin;
    int m_scale = 1;
    bool m_closed = false;
    std::array<Slot, 2> m_slots;
    int m_front = -1; // the slot the compositor was last given
    QRegion m_pending; // waiting to be painted
    QRegion m_painted; // being painted, into the buffer of m_paintedSlot
    int m_paintedSlot = -1;
    QImage m_inputBefore; // the input mask within m_painted's bounds before it was painted
    QImage m_input; // Alpha8, surface coordinates: where elements take the pointer
    bool m_inputFromColour = false; // m_input is read off the colour's pixels, not painted
    QRegion m_inputRegion; // the input region as last sent
    QRegion m_held;
    bool m_inputChanged = true;
    wl_callback *m_frame = nullptr; // the frame callback asked for with the last frame
    std::chrono::steady_clock::time_point m_frameAsked;
    std::function<void()> m_frameDone;

    friend struct LayerSurfaceListener;
};

} // namespace kavelo
