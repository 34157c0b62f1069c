// The display on Wayland compositors that offer the layer shell: one overlay surface per output
// (LayerSurface), on which the scene paints, and the pointer's events on them. It draws through a
// connection of its own, whose events the scene has it handle in the event loop of the scene's
// thread (the host's GUI thread, or the library's own thread in a host without Qt); every handler
// runs under the library's call lock, as the library's functions do.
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

#include "display.h"
#include "waylandconnection.h"

#include <QObject>

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kavelo {

class LayerSurface;
class PostedCalls;

class WaylandDisplay : public QObject, public Display, private WaylandConnection::Listener
{
public:
    explicit WaylandDisplay(std::unique_ptr<WaylandConnection> connection);
    ~WaylandDisplay() override;

    WaylandConnection &connection() { return *m_wayland; }
    // The overlay's surfaces, the primary output's first.
    const std::vector<std::unique_ptr<LayerSurface>> &surfaces() const { return m_surfaces; }

    const char *name() const override { return "the Wayland compositor"; }
    void attach(Display::Scene &scene) override { m_scene = &scene; }
    bool lost() const override { return m_lost; }
    std::vector<Output> outputs() const override { return m_outputs; }
    QRect primaryScreen() const override;
    double refreshRate() const override { return m_refresh; }
    // The compositor blends every surface with what is beneath.
    bool translucent() const override { return true; }
    void beginFrame(const Frame &frame, std::vector<CanvasPart> &parts) override;
    void endFrame() override;
    bool ready() override;
    std::optional<QPoint> queryPointer() override;
    int socket() const override;
    void processEvents() override;
    // Events read while waiting for a reply, and requests made since the last flush, are handled
    // and sent.
    void beforeSleep() override;
    // Waits until the compositor has handled everything asked so far, parts that waited for a
    // buffer included (tests, benchmarks).
    void sync() override;

private:
    void buildSurfaces();
    void rebuildLater();
    void later(void (WaylandDisplay::*step)());
    void runLocked(const std::function<void()> &call) { m_scene->runLocked(call); }
    // The scene is told of the pointer while it is attached.
    void pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
        Qt::MouseButtons buttons, ulong timestamp);
    void layout();
    void surfaceConfigured(LayerSurface &surface);
    void dropClosed();
    void connectionLost();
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

    Display::Scene *m_scene = nullptr;
    std::unique_ptr<WaylandConnection> m_wayland;
    std::vector<std::unique_ptr<LayerSurface>> m_surfaces;
    std::vector<LayerSurface *> m_painting; // the surfaces of the frame begun
    std::vector<Output> m_outputs;
    double m_refresh = 0;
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
    PostedCalls *m_posted; // a child: moves with the display
};

} // namespace kavelo
