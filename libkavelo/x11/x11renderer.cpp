#include "x11renderer.h"

#include "callgate.h"
#include "compositorwatch.h"
#include "drawing/pointprobe.h"
#include "overlaywindow.h"
#include "stackingwatch.h"
#include "xcbconnection.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QThread>

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavelo {

namespace {

// Beyond this many separate areas waiting, one full repaint is cheaper.
constexpr size_t MaxDirtyAreas = 256;
// How often the pointer is looked at while an auto-hide element may need to come back.
constexpr int AutoHidePollMs = 40;

Qt::MouseButton buttonOf(uint8_t detail)
{
    switch (detail) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        return Qt::NoButton; // wheel and extra buttons
    }
}

Qt::MouseButtons buttonsOf(uint16_t state)
{
    Qt::MouseButtons buttons;
    if (state & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (state & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (state & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    return buttons;
}

} // namespace

X11Renderer::X11Renderer(
    PointerFacts &facts, std::unique_ptr<XcbConnection> connection, qreal ratio)
    : m_facts(facts)
    , m_mouse(
          facts, [this](ElementID id) { return find(id); }, [this](QPoint p) { return hitTest(p); })
    , m_ratio(ratio > 0 ? ratio : 1.0)
    , m_xcb(std::move(connection))
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_mouse.setDoubleClickInterval(app->styleHints()->mouseDoubleClickInterval());
    m_autoHideTimer.setParent(this); // moves with the renderer to the thread that runs it
    m_autoHideTimer.setInterval(AutoHidePollMs);
    connect(&m_autoHideTimer, &QTimer::timeout, this, &X11Renderer::pollAutoHide);

    buildWindows();
    m_compositor = std::make_unique<CompositorWatch>(
        *m_xcb, [this](bool active) { setTranslucent(active); });
    m_painter.setTranslucent(m_compositor->active());
    m_stacking = std::make_unique<StackingWatch>(
        *m_xcb,
        [this](uint32_t window) {
            return std::any_of(m_windows.begin(), m_windows.end(),
                [window](const auto &w) { return w->owns(window); });
        },
        [this] { raiseWindows(); });
    m_xcb->flush();
}

X11Renderer::~X11Renderer()
{
    m_events.reset();
    m_stacking.reset();
    m_compositor.reset();
    m_windows.clear();
    m_xcb.reset();
}

void X11Renderer::start()
{
    if (m_events)
        return;
    m_threadId = std::this_thread::get_id();
    m_events = std::make_unique<QSocketNotifier>(m_xcb->fd(), QSocketNotifier::Read);
    connect(m_events.get(), &QSocketNotifier::activated, this, &X11Renderer::processEvents);
    // Waiting for a reply reads the events that came before it into xcb's queue, where the
    // socket no longer tells of them: they are taken before the thread sleeps.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &X11Renderer::processQueuedEvents);
    processEvents();
}

void X11Renderer::processEvents()
{
    CallGate::run([this] {
        while (!m_lost) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_xcb->get());
            if (!event)
                break;
            handle(event);
            std::free(event);
        }
        if (!m_lost && m_xcb->broken()) {
            // The server ended: what is left is kept, nothing more is drawn.
            m_lost = true;
            m_events.reset();
            m_autoHideTimer.stop();
            std::fprintf(stderr, "kavelo: the connection to the X display was lost\n");
        }
        return 0;
    });
}

void X11Renderer::processQueuedEvents()
{
    if (m_lost)
        return;
    xcb_generic_event_t *first = xcb_poll_for_queued_event(m_xcb->get());
    if (!first)
        return;
    CallGate::run([this, first] {
        handle(first);
        std::free(first);
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_xcb->get())) {
            handle(event);
            std::free(event);
        }
        return 0;
    });
}

void X11Renderer::handle(const xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7F;
    auto windowOf = [this](uint32_t id) -> OverlayWindow * {
        for (auto &window : m_windows) {
            if (window->owns(id))
                return window.get();
        }
        return nullptr;
    };
    auto desktop = [this](int16_t x, int16_t y) {
        if (m_ratio == 1.0)
            return QPoint(x, y);
        return QPoint(int(std::floor(x / m_ratio)), int(std::floor(y / m_ratio)));
    };
    switch (type) {
    case XCB_EXPOSE: {
        const auto *expose = reinterpret_cast<const xcb_expose_event_t *>(event);
        if (OverlayWindow *window = windowOf(expose->window))
            window->expose(
                expose->window, QRect(expose->x, expose->y, expose->width, expose->height));
        return;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
        const Qt::MouseButton which = buttonOf(button->detail);
        if (which == Qt::NoButton || !windowOf(button->event))
            return;
        const bool press = type == XCB_BUTTON_PRESS;
        Qt::MouseButtons buttons = buttonsOf(button->state);
        buttons.setFlag(which, press);
        m_lastPointer = desktop(button->root_x, button->root_y);
        pointer(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, m_lastPointer, which,
            buttons, button->time);
        return;
    }
    case XCB_MOTION_NOTIFY: {
        const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
        const QPoint position = desktop(motion->root_x, motion->root_y);
        // The server also tells of moves that end where the pointer was: they move nothing.
        if (!windowOf(motion->event) || position == m_lastPointer)
            return;
        m_lastPointer = position;
        pointer(QEvent::MouseMove, position, Qt::NoButton, buttonsOf(motion->state), motion->time);
        return;
    }
    case 0: // an error of a request whose reply nobody waits for: nothing to do about it
        return;
    default:
        break;
    }
    if (m_xcb->randr()
        && (type == m_xcb->randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY
            || type == m_xcb->randrEventBase() + XCB_RANDR_NOTIFY)) {
        rebuildLater();
        return;
    }
    if (m_compositor && m_compositor->handle(event))
        return;
    if (m_stacking)
        m_stacking->handle(event);
}

void X11Renderer::sync()
{
    m_xcb->sync();
    drainSoon();
}

// Waiting for a reply reads the events before it into xcb's queue, where the socket no longer
// tells of them, and an event loop that is made to run without waiting never says it is about to
// sleep: they are taken once control returns to the event loop.
void X11Renderer::drainSoon()
{
    if (m_drainQueued || m_lost)
        return;
    m_drainQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drainQueued = false;
            processQueuedEvents();
        },
        Qt::QueuedConnection);
}

void X11Renderer::buildWindows()
{
    m_rebuildQueued = false;
    if (m_lost)
        return;
    m_windows.clear();
    const std::vector<XcbConnection::Monitor> monitors = m_xcb->monitors();
    QRect desktop;
    for (const XcbConnection::Monitor &monitor : monitors) {
        auto window = std::make_unique<OverlayWindow>(*m_xcb, monitor.geometry, m_ratio);
        desktop |= window->area();
        m_windows.push_back(std::move(window));
    }
    m_origin = m_windows.front()->area().topLeft(); // the primary monitor comes first
    m_primarySize = m_windows.front()->area().size();
    m_grid.reset(desktop.translated(-m_origin));
    // The grid takes ids fastest in ascending order.
    std::vector<ElementID> ids;
    ids.reserve(m_entries.size());
    for (const auto &[id, entry] : m_entries)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (ElementID id : ids)
        m_grid.insert(id, m_entries[id].bounds);
    m_autoHideStale = true;
    m_dirtyAll = true;
    schedule();
    drainSoon();
}

// Monitors change in bursts of events: the windows are made anew once they are handled.
void X11Renderer::rebuildLater()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            CallGate::run([this] {
                buildWindows();
                return 0;
            });
        },
        Qt::QueuedConnection);
}

QRect X11Renderer::primaryScreen() const
{
    return QRect(QPoint(0, 0), m_primarySize);
}

QPoint X11Renderer::toLibrary(QPoint desktop) const
{
    return desktop - m_origin;
}

QRect X11Renderer::toDesktop(const QRect &library) const
{
    return library.translated(m_origin);
}

void X11Renderer::track(const Element &e)
{
    if (e.autoHide && e.visible)
        m_autoHide.insert(e.id);
    else
        m_autoHide.erase(e.id);
    if (e.autoHidden)
        m_autoHidden.insert(e.id);
    else
        m_autoHidden.erase(e.id);
    if (e.autoHide)
        m_autoHideStale = true;
    if (e.clickThrough) {
        if (m_clickThrough.insert(e.id).second && m_clickThrough.size() == 1) {
            m_dirtyAll = true; // the input shape now differs from the drawing
            schedule();
        }
    } else {
        m_clickThrough.erase(e.id);
    }
    updateAutoHideTimer();
}

// The timer belongs to the renderer's thread; calls from other threads ask that thread. (Asking
// Qt which thread this is would leave an object behind on a host's thread that Qt did not start.)
void X11Renderer::updateAutoHideTimer()
{
    const bool wanted = !m_autoHide.empty() && !m_lost;
    if (wanted == m_autoHideTimer.isActive())
        return;
    if (std::this_thread::get_id() != m_threadId) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                CallGate::run([this] {
                    updateAutoHideTimer();
                    return 0;
                });
            },
            Qt::QueuedConnection);
        return;
    }
    if (wanted)
        m_autoHideTimer.start();
    else
        m_autoHideTimer.stop();
}

void X11Renderer::untrack(ElementID id)
{
    m_autoHide.erase(id);
    m_autoHidden.erase(id);
    m_clickThrough.erase(id);
    updateAutoHideTimer();
}

X11Renderer::Look X11Renderer::lookOf(const Element &e)
{
    return { e.points.empty() ? QPoint() : e.points.front(), e.colour, e.lineWidth, e.transparency,
        e.shown(), e.filled, e.clickThrough };
}

const Element *X11Renderer::find(ElementID id) const
{
    auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.element;
}

void X11Renderer::added(const Element &e)
{
    Entry entry;
    entry.element = &e;
    entry.bounds = m_painter.bounds(e);
    entry.look = lookOf(e);
    m_grid.insert(e.id, entry.bounds);
    if (m_painter.paintsAnything(e))
        markDirty(entry.bounds);
    m_entries[e.id] = std::move(entry);
    if (e.autoHide || e.clickThrough)
        track(e);
}

void X11Renderer::changed(const Element &e)
{
    auto it = m_entries.find(e.id);
    if (it == m_entries.end()) {
        added(e);
        return;
    }
    Entry &entry = it->second;
    entry.element = &e;
    const QRect bounds = m_painter.bounds(e);
    const Look look = lookOf(e);
    // Operations that change nothing visible (the same visibility again, dragging or auto-hide
    // switched on or off) cost no painting.
    if (bounds != entry.bounds || !(look == entry.look)) {
        markDirty(entry.bounds);
        if (bounds != entry.bounds) {
            m_grid.remove(e.id, entry.bounds);
            m_grid.insert(e.id, bounds);
            markDirty(bounds);
        }
        entry.bounds = bounds;
        entry.look = look;
    }
    track(e);
}

void X11Renderer::removed(const Element &e)
{
    auto it = m_entries.find(e.id);
    if (it == m_entries.end())
        return;
    m_grid.remove(e.id, it->second.bounds);
    markDirty(it->second.bounds);
    m_entries.erase(it);
    untrack(e.id);
    m_painter.forget(e);
}

void X11Renderer::cleared()
{
    // Only what was drawn is painted over: clearing an empty overlay costs nothing.
    for (const auto &[id, entry] : m_entries)
        markDirty(entry.bounds);
    m_entries.clear();
    m_painter.clearCaches();
    m_grid.clear();
    m_autoHide.clear();
    m_autoHidden.clear();
    m_clickThrough.clear();
    updateAutoHideTimer();
    m_mouse.reset();
}

void X11Renderer::markDirty(const QRect &rect)
{
    if (m_dirtyAll || !rect.intersects(m_grid.area()))
        return;
    if (m_dirty.size() >= MaxDirtyAreas) {
        m_dirty.clear();
        m_dirtyAll = true;
    } else {
        m_dirty.push_back(rect & m_grid.area());
    }
    schedule();
}

void X11Renderer::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &X11Renderer::flushLocked, Qt::QueuedConnection);
}

void X11Renderer::flushLocked()
{
    CallGate::run([this] {
        flush();
        return 0;
    });
}

void X11Renderer::setTranslucent(bool translucent)
{
    if (translucent == m_painter.translucent())
        return;
    m_painter.setTranslucent(translucent);
    m_autoHideStale = true; // edges change with smoothing
    m_dirtyAll = true;
    schedule();
}

void X11Renderer::repaintAll()
{
    m_dirtyAll = true;
    flush();
}

void X11Renderer::flush()
{
    m_scheduled = false;
    if (m_lost)
        return;
    const bool all = m_dirtyAll;
    std::vector<QRect> dirty;
    dirty.swap(m_dirty);
    m_dirtyAll = false;
    const bool inputFromBounding = m_clickThrough.empty();
    // The windows paint in desktop coordinates, the elements are in the library's.
    auto paint = [this](QPainter &colour, QPainter *input, const QRect &area) {
        colour.translate(m_origin);
        if (input)
            input->translate(m_origin);
        paintArea(colour, input, area.translated(-m_origin));
    };
    // A full repaint is the same redraw as a partial one, of the whole window.
    for (auto &window : m_windows) {
        QRegion region;
        if (all) {
            region = window->area();
        } else {
            // Areas of one window that overlap are joined, so that no pixel is painted twice.
            for (const QRect &rect : dirty) {
                const QRect onDesktop = toDesktop(rect);
                if (onDesktop.intersects(window->area()))
                    region += onDesktop & window->area();
            }
        }
        window->redraw(region, inputFromBounding, paint);
    }
}

void X11Renderer::paintArea(QPainter &colour, QPainter *input, const QRect &area)
{
    auto paintOne = [&](const Element &e) {
        if (!m_painter.paintsAnything(e))
            return;
        m_painter.paint(colour, e);
        if (input && !e.clickThrough)
            m_painter.paint(*input, e, QColor(Qt::black));
    };
    // A large area touches most elements: walking them all in order beats gathering the cells.
    const qint64 areaSize = qint64(area.width()) * area.height();
    const qint64 gridSize = qint64(m_grid.area().width()) * m_grid.area().height();
    if (areaSize * 4 >= gridSize) {
        for (const auto &[id, entry] : m_entries) {
            if (entry.bounds.intersects(area))
                paintOne(*entry.element);
        }
        return;
    }
    for (ElementID id : m_grid.within(area)) {
        auto it = m_entries.find(id);
        if (it != m_entries.end() && it->second.bounds.intersects(area))
            paintOne(*it->second.element);
    }
}

ElementID X11Renderer::hitTest(QPoint position)
{
    // From the top down, painting each candidate into the one pixel: the first hit ends it.
    PointProbe probe(m_painter, position);
    return m_grid.topmost(position, [&](ElementID id) {
        auto it = m_entries.find(id);
        const Element *e = it == m_entries.end() ? nullptr : it->second.element;
        return e && it->second.bounds.contains(position) && e->shown() && !e->clickThrough
            && m_painter.paintsAnything(*e) && probe.covers(*e);
    });
}

QPoint X11Renderer::pointerPosition()
{
    xcb_connection_t *c = m_xcb->get();
    auto reply = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_xcb->root()), nullptr));
    drainSoon();
    if (!reply)
        return m_autoHidePointer;
    const QPoint device(reply->root_x, reply->root_y);
    if (m_ratio == 1.0)
        return toLibrary(device);
    return toLibrary(
        QPoint(int(std::floor(device.x() / m_ratio)), int(std::floor(device.y() / m_ratio))));
}

void X11Renderer::pollAutoHide()
{
    CallGate::run([this] {
        if (m_lost)
            return 0;
        const QPoint position = pointerPosition();
        if (position != m_autoHidePointer || m_autoHideStale)
            checkAutoHide(position);
        return 0;
    });
}

void X11Renderer::checkAutoHide(QPoint position)
{
    // Only elements listed where the pointer is can be under it; only those hidden now can
    // have to come back.
    std::vector<ElementID> ids(m_autoHidden.begin(), m_autoHidden.end());
    m_grid.forEachAt(position, [&](ElementID id) {
        if (m_autoHide.count(id) && !m_autoHidden.count(id))
            ids.push_back(id);
    });
    std::sort(ids.begin(), ids.end());
    PointProbe probe(m_painter, position);
    for (ElementID id : ids) {
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        const Element *e = it->second.element;
        // A text counts as a whole, or it would come and go between its letters.
        bool over = it->second.bounds.contains(position);
        if (over && e->kind != ElementKind::Text)
            over = m_grid.area().contains(position) && probe.covers(*e);
        if (over != e->autoHidden)
            m_facts.pointerOver(id, over); // tracked again through changed()
    }
    m_autoHidePointer = position;
    m_autoHideStale = false;
}

void X11Renderer::pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
    Qt::MouseButtons buttons, ulong timestamp)
{
    position = toLibrary(position);
    switch (type) {
    case QEvent::MouseButtonPress:
        m_mouse.press(position, button, timestamp);
        break;
    case QEvent::MouseMove:
        checkAutoHide(position);
        m_mouse.move(position, buttons);
        break;
    case QEvent::MouseButtonRelease:
        m_mouse.release(position, button);
        break;
    default:
        break;
    }
}

void X11Renderer::raiseWindows()
{
    for (auto &window : m_windows)
        window->raise();
}

} // namespace kavelo
