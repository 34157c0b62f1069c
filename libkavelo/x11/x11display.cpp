#include "x11display.h"

#include "compositorwatch.h"
#include "overlaywindow.h"
#include "postedcalls.h"
#include "restackwatch.h"
#include "stackingwatch.h"
#include "xcbconnection.h"

#include <QPainter>
#include <QTimer>

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavelo {

namespace {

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

X11Display::X11Display(std::unique_ptr<XcbConnection> connection, qreal ratio)
    : m_ratio(ratio > 0 ? ratio : 1.0)
    , m_xcb(std::move(connection))
{
    m_posted = new PostedCalls(this);
    m_compositor = std::make_unique<CompositorWatch>(*m_xcb, [this](bool active) {
        for (auto &window : m_windows)
            window->setComposited(active);
        // Everything is drawn again, which makes the windows' shapes anew.
        if (m_scene)
            m_scene->translucencyChanged();
    });
    // The watch asks for the root's stacking events before the windows exist: the server may
    // take another client's requests before this connection's last ones, and a window mapped
    // between the overlay's making and the watch's start would stay above it unnoticed. Making
    // the windows waits for replies, so the request has been taken by then.
    m_stacking = std::make_unique<StackingWatch>(
        *m_xcb,
        [this](uint32_t window) {
            return std::any_of(m_windows.begin(), m_windows.end(),
                [window](const auto &w) { return w->owns(window); });
        },
        [this] { raiseWindows(); });
    // A stack changes in bursts (a window mapped changes the stacking list several times), and
    // shapes restated while it still changes were seen lost again on mutter 43: the tiles are
    // restated once it has been quiet a while. The timer moves with the scene to its thread.
    m_restackQuiet.setParent(this);
    m_restackQuiet.setSingleShot(true);
    m_restackQuiet.setInterval(RestackQuietDelay);
    connect(&m_restackQuiet, &QTimer::timeout, this, [this] {
        runLocked([this] {
            if (m_lost)
                return;
            for (auto &window : m_windows)
                window->restateEveryTile();
            refreshShapesSoon();
        });
    });
    m_restack = std::make_unique<RestackWatch>(*m_xcb,
        [this] { QMetaObject::invokeMethod(&m_restackQuiet, qOverload<>(&QTimer::start)); });
    buildWindows();
    m_xcb->flush();
}

X11Display::~X11Display()
{
    m_restack.reset();
    m_stacking.reset();
    m_compositor.reset();
    m_windows.clear();
    m_xcb.reset();
}

void X11Display::attach(Display::Scene &scene)
{
    m_scene = &scene;
    drainSoon();
}

int X11Display::socket() const
{
    return m_xcb->fd();
}

void X11Display::post(std::function<void()> call)
{
    m_posted->post(std::move(call));
}

void X11Display::processEvents()
{
    runLocked([this] {
        while (!m_lost) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_xcb->get());
            if (!event)
                break;
            handle(event);
            std::free(event);
        }
        if (!m_lost && m_xcb->broken()) {
            // The server ended: nothing more is drawn on this connection.
            m_lost = true;
            m_scene->displayLost();
        }
        // The server caught up: the frame waiting is drawn once these events are handled.
        if (m_frameAnswer && !m_lost && ready())
            post([this] { m_scene->readyAgain(); });
    });
}

void X11Display::askFrameAnswer()
{
    if (m_frameAnswer)
        return; // a frame drawn before the last one was answered goes with it
    m_frameAnswer = xcb_get_input_focus(m_xcb->get()).sequence;
    m_xcb->flush();
}

bool X11Display::ready()
{
    if (!m_frameAnswer)
        return true;
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_xcb->get(), *m_frameAnswer, &reply, &error))
        return m_xcb->broken();
    std::free(reply);
    std::free(error);
    m_frameAnswer.reset();
    return true;
}

void X11Display::processQueuedEvents()
{
    if (m_lost)
        return;
    xcb_generic_event_t *first = xcb_poll_for_queued_event(m_xcb->get());
    if (!first)
        return;
    runLocked([this, first] {
        handle(first);
        std::free(first);
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_xcb->get())) {
            handle(event);
            std::free(event);
        }
    });
}

void X11Display::handle(const xcb_generic_event_t *event)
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
        m_scene->pointer(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
            toLibrary(m_lastPointer), which, buttons, button->time);
        return;
    }
    case XCB_MOTION_NOTIFY: {
        const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
        const QPoint position = desktop(motion->root_x, motion->root_y);
        // The server also tells of moves that end where the pointer was: they move nothing.
        if (!windowOf(motion->event) || position == m_lastPointer)
            return;
        m_lastPointer = position;
        m_scene->pointer(QEvent::MouseMove, toLibrary(position), Qt::NoButton,
            buttonsOf(motion->state), motion->time);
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
    if (m_restack)
        m_restack->handle(event);
}

void X11Display::sync()
{
    m_xcb->sync();
    drainSoon();
}

// Waiting for a reply reads the events before it into xcb's queue, where the socket no longer
// tells of them, and an event loop that is made to run without waiting never says it is about to
// sleep: they are taken once control returns to the event loop.
void X11Display::drainSoon()
{
    if (m_drainQueued || m_lost || !m_scene)
        return;
    m_drainQueued = true;
    post([this] {
        m_drainQueued = false;
        processQueuedEvents();
    });
}

void X11Display::buildWindows()
{
    m_rebuildQueued = false;
    if (m_lost)
        return;
    m_windows.clear();
    const std::vector<XcbConnection::Monitor> monitors = m_xcb->monitors();
    for (const XcbConnection::Monitor &monitor : monitors) {
        m_windows.push_back(std::make_unique<OverlayWindow>(
            *m_xcb, monitor.geometry, m_ratio, m_compositor && m_compositor->active()));
    }
    // The primary monitor comes first: its top-left is the library's (0, 0).
    m_origin = m_windows.front()->desktopArea().topLeft();
    m_primarySize = m_windows.front()->desktopArea().size();
    for (auto &window : m_windows)
        window->setOrigin(window->desktopArea().topLeft() - m_origin);
    m_refresh = m_xcb->fastestRefresh();
    if (m_scene)
        m_scene->outputsChanged();
    drainSoon();
}

// Monitors change in bursts of events: the windows are made anew once they are handled.
void X11Display::rebuildLater()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { runLocked([this] { buildWindows(); }); }, Qt::QueuedConnection);
}

QRect X11Display::primaryScreen() const
{
    return QRect(QPoint(0, 0), m_primarySize);
}

std::vector<Display::Output> X11Display::outputs() const
{
    std::vector<Output> outputs;
    for (const auto &window : m_windows)
        outputs.push_back({ window->area(), m_ratio });
    return outputs;
}

bool X11Display::translucent() const
{
    return m_compositor && m_compositor->active();
}

QPoint X11Display::toLibrary(QPoint desktop) const
{
    return desktop - m_origin;
}

void X11Display::beginFrame(const Frame &frame, std::vector<CanvasPart> &parts)
{
    // Xwayland knows the pointer only over its windows' input shapes: an element hidden because
    // the pointer is over it keeps its area there, so that the pointer leaving it is seen.
    const QRegion held = m_xcb->xwayland() ? frame.held : QRegion();
    m_redrawing.clear();
    for (auto &window : m_windows) {
        // Areas of one window that overlap are joined, so that no pixel is painted twice.
        QRegion region;
        for (const QRect &rect : frame.areas) {
            if (rect.intersects(window->area()))
                region += rect & window->area();
        }
        if (frame.over && region.isEmpty())
            continue;
        if (!frame.over)
            window->setHeld(held);
        if (std::optional<CanvasPart> part
            = window->beginRedraw(region, frame.inputFromColour, frame.over)) {
            parts.push_back(std::move(*part));
            m_redrawing.push_back(window.get());
        }
    }
}

void X11Display::endFrame()
{
    for (OverlayWindow *window : m_redrawing)
        window->endRedraw();
    m_redrawing.clear();
    refreshShapesSoon();
    askFrameAnswer();
}

// Under a compositing manager, the shapes of the tiles that show new pixels are stated again
// (OverlayWindow), in two steps that each wait long enough for the manager to have read what the
// step before sent, short beside a person's next click.
void X11Display::refreshShapesSoon()
{
    if (m_refreshQueued || m_lost)
        return;
    const bool any = std::any_of(m_windows.begin(), m_windows.end(),
        [](const auto &window) { return window->shapesToRestate(); });
    if (!any)
        return;
    m_refreshQueued = true;
    auto step = [this](void (OverlayWindow::*what)()) {
        runLocked([this, what] {
            if (!m_lost) {
                for (auto &window : m_windows)
                    (window.get()->*what)();
            }
        });
    };
    QMetaObject::invokeMethod(
        this,
        [this, step] {
            QTimer::singleShot(ShapeRestateDelay, this, [this, step] {
                step(&OverlayWindow::restateShapes);
                QTimer::singleShot(ShapeRestateDelay, this, [this, step] {
                    step(&OverlayWindow::showRestated);
                    m_refreshQueued = false;
                    // What changed meanwhile is stated again in turn.
                    runLocked([this] { refreshShapesSoon(); });
                });
            });
        },
        Qt::QueuedConnection);
}

std::optional<QPoint> X11Display::queryPointer()
{
    xcb_connection_t *c = m_xcb->get();
    auto reply = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_xcb->root()), nullptr));
    drainSoon();
    if (!reply)
        return std::nullopt;
    // Over no X window Xwayland tells where the pointer last was over one: it is beyond every
    // element then.
    if (m_xcb->xwayland() && reply->child == XCB_NONE)
        return QPoint(-(1 << 24), -(1 << 24));
    const QPoint device(reply->root_x, reply->root_y);
    if (m_ratio == 1.0)
        return toLibrary(device);
    return toLibrary(
        QPoint(int(std::floor(device.x() / m_ratio)), int(std::floor(device.y() / m_ratio))));
}

void X11Display::raiseWindows()
{
    for (auto &window : m_windows)
        window->raise();
}

} // namespace kavelo
