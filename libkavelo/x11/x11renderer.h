// The renderer for X11: one overlay window per monitor in which all elements are painted, a
// spatial grid for hit tests and partial repaints, and the pointer handling. It draws through a
// connection of its own and handles that connection's events in the event loop of the thread it
// lives on (the host's GUI thread, or the library's own thread in a host without Qt); every
// handler runs under the library's call lock, as the library's functions do. Elements, hit tests
// and pointer positions are in library coordinates, whose (0, 0) is the top-left corner of the
// primary screen; only the windows and the pointer's own events use the desktop's coordinates,
// and toLibrary/toDesktop convert between the two. Every change only
// marks the area it touches; the marked areas are painted together once control returns to the
// event loop, so that making many elements costs no drawing per element.
#pragma once

#include "drawing/elementpainter.h"
#include "drawing/hitgrid.h"
#include "drawing/mouserouter.h"
#include "renderer.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kavelo {

class CompositorWatch;
class OverlayWindow;
class StackingWatch;
class XcbConnection;

class X11Renderer : public QObject, public Renderer
{
public:
    // ratio: device pixels per unit of the library's coordinates. Handles events once started.
    X11Renderer(PointerFacts &facts, std::unique_ptr<XcbConnection> connection, qreal ratio = 1.0);
    ~X11Renderer() override;

    // Starts handling the connection's events; call on the thread the renderer lives on.
    void start();
    // Handles every event the server has sent, now.
    void processEvents();
    // Waits until the server has drawn everything asked so far (tests, benchmarks).
    void sync();
    XcbConnection &connection() { return *m_xcb; }

    void added(const Element &element) override;
    void changed(const Element &element) override;
    void removed(const Element &element) override;
    void cleared() override;
    QRect primaryScreen() const override;

    // Paints whatever is waiting to be painted, now.
    void flush();
    // Redraws everything now.
    void repaintAll();
    // The topmost shown element that takes the pointer at a position, or -1.
    ElementID hitTest(QPoint position);
    // Whether elements are drawn translucent (a compositing manager runs).
    bool translucent() const { return m_painter.translucent(); }
    // Switches between translucent and opaque drawing; follows the compositing manager.
    void setTranslucent(bool translucent);
    const std::vector<std::unique_ptr<OverlayWindow>> &windows() const { return m_windows; }

private:
    // What decides an element's pixels besides its kind and content, which never change.
    struct Look
    {
        QPoint origin;
        COLORREF colour = 0;
        int lineWidth = 1;
        int transparency = 0;
        bool shown = true;
        bool filled = false;
        bool clickThrough = false;
        bool operator==(const Look &) const = default;
        bool sameShape(const Look &o) const
        {
            return origin == o.origin && lineWidth == o.lineWidth && filled == o.filled;
        }
    };

    struct Entry
    {
        const Element *element = nullptr; // the store's, valid until it is removed
        QRect bounds;
        Look look;
    };

    static Look lookOf(const Element &element);
    const Element *find(ElementID id) const;
    QPoint toLibrary(QPoint desktop) const;
    QRect toDesktop(const QRect &library) const;
    void buildWindows();
    void rebuildLater();
    void handle(const xcb_generic_event_t *event);
    void processQueuedEvents();
    void drainSoon();
    void flushLocked();
    void updateAutoHideTimer();
    QPoint pointerPosition();
    void track(const Element &element);
    void untrack(ElementID id);
    void markDirty(const QRect &rect);
    void schedule();
    void paintArea(QPainter &colour, QPainter *input, const QRect &area);
    void pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
        Qt::MouseButtons buttons, ulong timestamp);
    void pollAutoHide();
    void checkAutoHide(QPoint position);
    void raiseWindows();

    PointerFacts &m_facts;
    ElementPainter m_painter;
    HitGrid m_grid;
    MouseRouter m_mouse;
    std::map<ElementID, Entry> m_entries; // in drawing order, the topmost last
    std::set<ElementID> m_autoHide; // auto-hide on and not hidden by operation
    std::set<ElementID> m_autoHidden; // of those, hidden now because the pointer is over them
    QPoint m_autoHidePointer; // where the pointer was when auto-hide was last looked at
    bool m_autoHideStale = true; // auto-hide elements changed since
    std::set<ElementID> m_clickThrough;
    std::vector<QRect> m_dirty;
    bool m_dirtyAll = false;
    bool m_scheduled = false;
    QTimer m_autoHideTimer;
    std::vector<std::unique_ptr<OverlayWindow>> m_windows;
    QPoint m_origin; // the primary screen's top-left on the desktop
    QSize m_primarySize;
    QPoint m_lastPointer { INT_MIN, INT_MIN }; // where the last pointer event was, on the desktop
    qreal m_ratio = 1.0;
    bool m_rebuildQueued = false;
    std::atomic<bool> m_drainQueued = false;
    bool m_lost = false; // the connection broke: nothing more is drawn
    std::thread::id m_threadId; // of the thread that handles the events, once started
    std::unique_ptr<XcbConnection> m_xcb;
    std::unique_ptr<QSocketNotifier> m_events;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<StackingWatch> m_stacking;
};

} // namespace kavelo
