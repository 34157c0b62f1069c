// The renderer for X11: one overlay window per monitor in which all elements are painted, and the
// pointer's events on them. It draws through a connection of its own and handles that
// connection's events in the event loop of the thread it lives on (the host's GUI thread, or the
// library's own thread in a host without Qt). Elements, hit tests and pointer positions are in
// library coordinates, whose (0, 0) is the top-left corner of the primary screen; only the
// windows' placing and the pointer's own events use the desktop's coordinates (toLibrary).
#pragma once

#include "scenerenderer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

namespace kavelo {

class CompositorWatch;
class OverlayWindow;
class RestackWatch;
class StackingWatch;
class XcbConnection;

class X11Renderer : public SceneRenderer
{
public:
    // ratio: device pixels per unit of the library's coordinates. Handles events once started.
    X11Renderer(PointerFacts &facts, RunLocked runLocked, std::unique_ptr<XcbConnection> connection,
        qreal ratio = 1.0);
    ~X11Renderer() override;

    // Starts handling the connection's events; call on the thread the renderer lives on.
    void start() override;
    const char *displayName() const override { return "the X display"; }
    void processEvents() override;
    void sync() override;
    XcbConnection &connection() { return *m_xcb; }

    QRect primaryScreen() const override;
    const std::vector<std::unique_ptr<OverlayWindow>> &windows() const { return m_windows; }

protected:
    void redraw(bool all, const std::vector<QRect> &dirty, bool inputFromColour) override;
    bool redrawOver(const std::vector<QRect> &areas) override;
    std::optional<QPoint> queryPointer() override;
    // Whether the server has handled the last frame's requests: a server that falls behind gets
    // the next frame once it caught up, with everything changed meanwhile, not a queue of them.
    bool displayReady() override;

private:
    QPoint toLibrary(QPoint desktop) const;
    void buildWindows();
    void rebuildLater();
    void handle(const xcb_generic_event_t *event);
    void processQueuedEvents();
    void drainSoon();
    void raiseWindows();
    void refreshShapesSoon();
    // Asks the server to answer once it has handled the frame's requests.
    void askFrameAnswer();

    static constexpr int ShapeRestateDelay = 50; // milliseconds, each of two steps
    // Milliseconds without a change of the stack before the tiles are restated after one.
    static constexpr int RestackQuietDelay = 200;

    std::vector<std::unique_ptr<OverlayWindow>> m_windows;
    QPoint m_origin; // the primary screen's top-left on the desktop
    QSize m_primarySize;
    QPoint m_lastPointer { INT_MIN, INT_MIN }; // where the last pointer event was, on the desktop
    qreal m_ratio = 1.0;
    bool m_rebuildQueued = false;
    std::optional<unsigned> m_frameAnswer; // the request the last frame waits to be answered
    std::atomic<bool> m_drainQueued = false;
    std::atomic<bool> m_refreshQueued = false;
    std::unique_ptr<XcbConnection> m_xcb;
    std::unique_ptr<QSocketNotifier> m_events;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<StackingWatch> m_stacking;
    std::unique_ptr<RestackWatch> m_restack;
    QTimer m_restackQuiet;
};

} // namespace kavelo
