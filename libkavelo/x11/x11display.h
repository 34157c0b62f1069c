// The display on X11: one overlay window per monitor on which the scene paints all elements, and
// the pointer's events on them. It draws through a connection of its own, whose events the scene
// has it handle in the event loop of the scene's thread (the host's GUI thread, or the library's
// own thread in a host without Qt). Elements, hit tests and pointer positions are in
// library coordinates, whose (0, 0) is the top-left corner of the primary screen; only the
// windows' placing and the pointer's own events use the desktop's coordinates (toLibrary).
#pragma once

#include "display.h"

#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace kavelo {

class CompositorWatch;
class OverlayWindow;
class PostedCalls;
class RestackWatch;
class StackingWatch;
class XcbConnection;

class X11Display : public QObject, public Display
{
public:
    // ratio: device pixels per unit of the library's coordinates.
    explicit X11Display(std::unique_ptr<XcbConnection> connection, qreal ratio = 1.0);
    ~X11Display() override;

    XcbConnection &connection() { return *m_xcb; }
    const std::vector<std::unique_ptr<OverlayWindow>> &windows() const { return m_windows; }

    const char *name() const override { return "the X display"; }
    void attach(Display::Scene &scene) override;
    bool lost() const override { return m_lost; }
    std::vector<Output> outputs() const override;
    QRect primaryScreen() const override;
    double refreshRate() const override { return m_refresh; }
    bool translucent() const override;
    bool paintsOver() const override { return true; }
    void beginFrame(const Frame &frame, std::vector<CanvasPart> &parts) override;
    void endFrame() override;
    // Whether the server has handled the last frame's requests: a server that falls behind gets
    // the next frame once it caught up, with everything changed meanwhile, not a queue of them.
    bool ready() override;
    std::optional<QPoint> queryPointer() override;
    int socket() const override;
    void processEvents() override;
    // Events read into xcb's queue while waiting for a reply are handled.
    void beforeSleep() override { processQueuedEvents(); }
    void sync() override;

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

    void runLocked(const std::function<void()> &call) { m_scene->runLocked(call); }
    // Runs call on the display's thread once its event loop gets to it; from any thread.
    void post(std::function<void()> call);

    Display::Scene *m_scene = nullptr;
    std::vector<std::unique_ptr<OverlayWindow>> m_windows;
    std::vector<OverlayWindow *> m_redrawing; // the windows of the frame begun
    QPoint m_origin; // the primary screen's top-left on the desktop
    QSize m_primarySize;
    QPoint m_lastPointer { INT_MIN, INT_MIN }; // where the last pointer event was, on the desktop
    qreal m_ratio = 1.0;
    double m_refresh = 0;
    bool m_rebuildQueued = false;
    bool m_lost = false;
    std::optional<unsigned> m_frameAnswer; // the request the last frame waits to be answered
    std::atomic<bool> m_drainQueued = false;
    std::atomic<bool> m_refreshQueued = false;
    std::unique_ptr<XcbConnection> m_xcb;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<StackingWatch> m_stacking;
    std::unique_ptr<RestackWatch> m_restack;
    QTimer m_restackQuiet;
    PostedCalls *m_posted; // a child: moves with the display
};

} // namespace kavelo
