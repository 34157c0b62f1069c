// The renderer for Wayland compositors that offer the layer shell: one overlay surface per output
// (LayerSurface), painted as the shared scene says, and the pointer's events on them. It draws
// through a connection of its own and handles that connection's events in the event loop of the
// thread it lives on (the host's GUI thread, or the library's own thread in a host without Qt);
// every handler runs under the library's call lock, as the library's functions do.
//
// Library coordinates are the compositor's logical ones moved so that the primary output's
// top-left corner is (0, 0); the primary output is the one at the origin of the compositor's
// layout (see layout()).
//
// The library sees the pointer only while it is over its own surfaces' input regions, so an
// element hidden because the pointer came over it keeps its area in the input region while it
// is hidden: the pointer leaving that area is what brings it back.
//
// A finger on a touchscreen acts as the left button of a pointer at its place: it comes there
// and presses, moves with the button held, and releases where it is lifted; while it touches, it
// is where the pointer is for auto-hide. Only a finger that touches the overlay while no other
// does is followed: the fingers beside it are not heard, so a second finger neither presses nor
// drags. A touch the compositor takes back (cancelled) ends with MOUSEUP and no click.
#pragma once

#include "scenerenderer.h"
#include "waylandconnection.h"

#include <QSocketNotifier>

#include <climits>
#include <memory>
#include <set>
#include <vector>

namespace kavelo {

class LayerSurface;

class WaylandRenderer : public SceneRenderer, private WaylandConnection::Listener
{
public:
    WaylandRenderer(
        PointerFacts &facts, RunLocked runLocked, std::unique_ptr<WaylandConnection> connection);
    ~WaylandRenderer() override;

    // Starts handling the connection's events; call on the thread the renderer lives on.
    void start() override;
    const char *displayName() const override { return "the Wayland compositor"; }
    void processEvents() override;
    // Waits until the compositor has handled everything asked so far, parts that waited for a
    // buffer included (tests, benchmarks).
    void sync() override;
    WaylandConnection &connection() { return *m_wayland; }

    QRect primaryScreen() const override;

    // The overlay's surfaces, the primary output's first.
    const std::vector<std::unique_ptr<LayerSurface>> &surfaces() const { return m_surfaces; }

protected:
    void redraw(bool all, const std::vector<QRect> &dirty, bool inputFromColour) override;
    bool displayReady() override;
    std::optional<QPoint> queryPointer() override;

private:
    void buildSurfaces();
    void rebuildLater();
    void later(void (WaylandRenderer::*step)());
    void layout();
    void surfaceConfigured(LayerSurface &surface);
    void dropClosed();
    void connectionLost();
    void dispatchBeforeSleep();
    // A surface took its frame or freed a buffer: what waited is drawn, and the next frame.
    void drawWhenReady();
    LayerSurface *surfaceOf(wl_surface *surface);

    void outputsChanged() override;
    void pointerEntered(wl_surface *surface, double x, double y) override;
    void pointerMoved(uint32_t time, double x, double y) override;
    void pointerButton(uint32_t time, uint32_t button, bool pressed) override;
    void pointerLeft() override;
    void touchDown(uint32_t time, wl_surface *surface, int32_t id, double x, double y) override;
    void touchMoved(uint32_t time, int32_t id, double x, double y) override;
    void touchUp(uint32_t time, int32_t id) override;
    void touchCancelled() override;

    std::unique_ptr<WaylandConnection> m_wayland;
    std::vector<std::unique_ptr<LayerSurface>> m_surfaces;
    // Outputs whose surface the compositor closed: none is made for them again until they change.
    std::set<wl_output *> m_refused;
    QSize m_primarySize;
    QPoint m_lastPointer { INT_MIN, INT_MIN };
    QPoint m_pointerOrigin; // of the surface the pointer is on
    bool m_pointerInside = false;
    Qt::MouseButtons m_buttons;
    // The finger that acts as the left button, or -1; where it is, and the origin of its surface.
    int32_t m_finger = -1;
    QPoint m_fingerAt;
    QPoint m_fingerOrigin;
    bool m_rebuildQueued = false;
    bool m_lost = false;
    std::unique_ptr<QSocketNotifier> m_events;
};

} // namespace kavelo
