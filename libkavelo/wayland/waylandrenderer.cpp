#include "waylandrenderer.h"

#include "layersurface.h"

#include <QAbstractEventDispatcher>
#include <QPainter>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace kavelo {

namespace {

Qt::MouseButton buttonOf(uint32_t button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    default:
        return Qt::NoButton; // extra buttons
    }
}

// Where the pointer is while it is over none of the overlay's surfaces: beyond every element.
constexpr QPoint Nowhere(-(1 << 24), -(1 << 24));

} // namespace

WaylandRenderer::WaylandRenderer(
    PointerFacts &facts, RunLocked runLocked, std::unique_ptr<WaylandConnection> connection)
    : SceneRenderer(facts, std::move(runLocked))
    , m_wayland(std::move(connection))
{
    m_wayland->setListener(this);
    // The compositor blends every surface with what is beneath.
    setTranslucent(true);
    buildSurfaces();
    // The surfaces' sizes, so that the screen is known when the first call returns.
    if (!m_wayland->roundtrip())
        connectionLost();
}

WaylandRenderer::~WaylandRenderer()
{
    m_events.reset();
    m_surfaces.clear();
    m_wayland->setListener(nullptr);
    m_wayland.reset();
}

void WaylandRenderer::start()
{
    if (m_events || m_lost)
        return;
    startOnThisThread();
    m_events = std::make_unique<QSocketNotifier>(m_wayland->fd(), QSocketNotifier::Read);
    connect(m_events.get(), &QSocketNotifier::activated, this, &WaylandRenderer::processEvents);
    // Events read while waiting for a reply, and requests made since the last flush, are
    // handled and sent before the thread sleeps.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &WaylandRenderer::dispatchBeforeSleep);
    processEvents();
}

void WaylandRenderer::processEvents()
{
    runLocked([this] {
        if (!m_lost && !m_wayland->readAndDispatch())
            connectionLost();
    });
}

void WaylandRenderer::dispatchBeforeSleep()
{
    if (m_lost)
        return;
    runLocked([this] {
        if (!m_lost && !m_wayland->dispatchPendingAndFlush())
            connectionLost();
    });
}

void WaylandRenderer::drawWhenReady()
{
    if (m_lost)
        return;
    for (const auto &surface : m_surfaces)
        surface->drawWaiting();
    m_wayland->flush();
    displayReadyAgain();
}

bool WaylandRenderer::displayReady()
{
    return std::none_of(m_surfaces.begin(), m_surfaces.end(),
        [](const auto &surface) { return surface->awaitingFrame(); });
}

void WaylandRenderer::sync()
{
    drawNoted();
    runLocked([this] {
        // A part waiting for a buffer is drawn when the compositor releases one, which a
        // roundtrip hears of; the compositor has that drawing too after the next.
        for (int round = 0; round < 100 && !m_lost; ++round) {
            if (!m_wayland->roundtrip()) {
                connectionLost();
                break;
            }
            if (std::none_of(m_surfaces.begin(), m_surfaces.end(),
                    [](const auto &surface) { return surface->waiting(); })
                && round > 0)
                break;
        }
    });
}

void WaylandRenderer::connectionLost()
{
    if (m_lost)
        return;
    // The compositor ended: nothing more is drawn on this connection.
    m_lost = true;
    m_events.reset();
    displayLost();
}

void WaylandRenderer::buildSurfaces()
{
    m_rebuildQueued = false;
    if (m_lost)
        return;
    m_surfaces.clear();
    m_pointerInside = false;
    m_finger = -1;
    for (const auto &output : m_wayland->outputs()) {
        if (!output->done || m_refused.count(output->output))
            continue;
        m_surfaces.push_back(std::make_unique<LayerSurface>(
            *m_wayland, output->output, output->scale,
            [this](QPainter &colour, QPainter *input, const std::vector<QRect> &areas) {
                paintAreas(colour, input, areas);
            },
            [this](LayerSurface &surface) { surfaceConfigured(surface); }));
        // Told while the connection's events are handled, under the call lock: what it draws
        // waits until that is done.
        m_surfaces.back()->setFrameDone([this] { post([this] { drawWhenReady(); }); });
    }
    layout();
    m_wayland->flush();
}

// Outputs change in bursts of events: the surfaces are made anew once they are handled.
void WaylandRenderer::rebuildLater()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    later(&WaylandRenderer::buildSurfaces);
}

// Runs a step once control is back in the event loop, under the call lock.
void WaylandRenderer::later(void (WaylandRenderer::*step)())
{
    QMetaObject::invokeMethod(
        this, [this, step] { runLocked([this, step] { (this->*step)(); }); }, Qt::QueuedConnection);
}

void WaylandRenderer::surfaceConfigured(LayerSurface &surface)
{
    if (surface.closed()) {
        // The output went or was switched off: its surface goes once the compositor's event
        // has been handled.
        m_refused.insert(surface.output());
        later(&WaylandRenderer::dropClosed);
        return;
    }
    layout();
}

void WaylandRenderer::dropClosed()
{
    const auto closed = std::remove_if(m_surfaces.begin(), m_surfaces.end(),
        [](const auto &surface) { return surface->closed(); });
    if (closed == m_surfaces.end())
        return;
    m_surfaces.erase(closed, m_surfaces.end());
    m_pointerInside = false;
    m_finger = -1;
    layout();
}

// Places the surfaces in library coordinates, the primary output's top-left at (0, 0), and makes
// the scene their union; everything is drawn again. Wayland has no primary output, and the order
// in which compositors announce outputs differs between compositors and their versions: the
// primary is the output at the origin of the compositor's layout, where the user's arrangement
// puts the main monitor, else the one whose top-left corner is nearest that origin (the first
// announced among equals). Its surface is moved to the front.
void WaylandRenderer::layout()
{
    const auto &outputs = m_wayland->outputs();
    struct Placed
    {
        QRect area; // in the compositor's logical coordinates
        bool valid = false;
    };
    std::vector<Placed> placed(m_surfaces.size());
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        const LayerSurface &surface = *m_surfaces[i];
        const auto it = std::find_if(outputs.begin(), outputs.end(),
            [&surface](const auto &o) { return o->output == surface.output(); });
        if (it == outputs.end() || surface.closed())
            continue; // gone: made anew or dropped soon
        const QSize size = surface.size().isEmpty() ? (*it)->logicalSize() : surface.size();
        placed[i] = { QRect((*it)->position, size), true };
    }
    const auto distance = [](const QRect &area) {
        if (area.contains(QPoint(0, 0)))
            return qint64(-1);
        return qint64(std::abs(area.left())) + std::abs(area.top());
    };
    std::optional<size_t> primary;
    for (size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].valid
            && (!primary || distance(placed[i].area) < distance(placed[*primary].area)))
            primary = i;
    }
    if (primary && *primary != 0) {
        std::rotate(
            m_surfaces.begin(), m_surfaces.begin() + *primary, m_surfaces.begin() + *primary + 1);
        std::rotate(placed.begin(), placed.begin() + *primary, placed.begin() + *primary + 1);
    }
    // Frames come as often as the fastest output refreshes.
    int refresh = 0;
    for (const auto &surface : m_surfaces) {
        for (const auto &output : outputs) {
            if (output->output == surface->output())
                refresh = std::max(refresh, output->refresh);
        }
    }
    setRefreshRate(refresh / 1000.0);
    QRect scene;
    const QPoint origin = primary ? placed.front().area.topLeft() : QPoint();
    if (primary)
        m_primarySize = placed.front().area.size();
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        if (!placed[i].valid)
            continue;
        m_surfaces[i]->setOrigin(placed[i].area.topLeft() - origin);
        scene |= placed[i].area.translated(-origin);
    }
    setSceneArea(scene);
    markAllDirty();
}

QRect WaylandRenderer::primaryScreen() const
{
    return QRect(QPoint(0, 0), m_primarySize);
}

LayerSurface *WaylandRenderer::surfaceOf(wl_surface *surface)
{
    for (const auto &each : m_surfaces) {
        if (each->surface() == surface)
            return each.get();
    }
    return nullptr;
}

// An element hidden because the pointer is over it keeps its area in the input region while it is
// hidden, so that the pointer leaving that area is heard of, which brings it back. Showing or
// hiding an element marks its area to be drawn again, which sends the input region anew.
void WaylandRenderer::redraw(bool all, const std::vector<QRect> &dirty, bool inputFromColour)
{
    QRegion held;
    for (ElementID id : autoHidden())
        held += elementBounds(id);
    for (const auto &each : m_surfaces) {
        LayerSurface &surface = *each;
        const QRect area(surface.origin(), surface.size());
        if (area.isEmpty() || surface.closed())
            continue;
        QRegion part;
        if (all) {
            part = area;
        } else {
            for (const QRect &rect : dirty)
                part += rect & area;
        }
        surface.setHeld((held & area).translated(-surface.origin()));
        surface.redraw(part.translated(-surface.origin()), inputFromColour);
    }
    m_wayland->flush();
}

std::optional<QPoint> WaylandRenderer::queryPointer()
{
    if (m_finger >= 0)
        return m_fingerAt;
    return m_pointerInside ? m_lastPointer : Nowhere;
}

void WaylandRenderer::outputsChanged()
{
    // An output that changes may take a surface again (switched on).
    m_refused.clear();
    rebuildLater();
}

void WaylandRenderer::pointerEntered(wl_surface *surface, double x, double y)
{
    LayerSurface *on = surfaceOf(surface);
    if (!on)
        return;
    m_pointerInside = true;
    m_pointerOrigin = on->origin();
    m_lastPointer = QPoint(INT_MIN, INT_MIN);
    pointerMoved(0, x, y);
}

void WaylandRenderer::pointerMoved(uint32_t, double x, double y)
{
    if (!m_pointerInside)
        return;
    const QPoint position = m_pointerOrigin + QPoint(int(std::floor(x)), int(std::floor(y)));
    if (position == m_lastPointer)
        return;
    m_lastPointer = position;
    pointer(QEvent::MouseMove, position, Qt::NoButton, m_buttons, 0);
}

void WaylandRenderer::pointerButton(uint32_t time, uint32_t button, bool pressed)
{
    const Qt::MouseButton which = buttonOf(button);
    if (which == Qt::NoButton || !m_pointerInside)
        return;
    m_buttons.setFlag(which, pressed);
    pointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, m_lastPointer, which,
        m_buttons, time);
}

void WaylandRenderer::pointerLeft()
{
    // Auto-hidden elements come back at the next look, since the pointer is over none of them.
    m_pointerInside = false;
    m_buttons = {};
}

void WaylandRenderer::touchDown(uint32_t time, wl_surface *surface, int32_t id, double x, double y)
{
    LayerSurface *on = surfaceOf(surface);
    if (!on || m_finger >= 0)
        return;
    m_finger = id;
    m_fingerOrigin = on->origin();
    m_fingerAt = m_fingerOrigin + QPoint(int(std::floor(x)), int(std::floor(y)));
    pointer(QEvent::MouseMove, m_fingerAt, Qt::NoButton, Qt::NoButton, time);
    pointer(QEvent::MouseButtonPress, m_fingerAt, Qt::LeftButton, Qt::LeftButton, time);
}

void WaylandRenderer::touchMoved(uint32_t time, int32_t id, double x, double y)
{
    const QPoint position = m_fingerOrigin + QPoint(int(std::floor(x)), int(std::floor(y)));
    if (id != m_finger || m_finger < 0 || position == m_fingerAt)
        return;
    m_fingerAt = position;
    pointer(QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton, time);
}

void WaylandRenderer::touchUp(uint32_t time, int32_t id)
{
    if (id != m_finger || m_finger < 0)
        return;
    m_finger = -1;
    pointer(QEvent::MouseButtonRelease, m_fingerAt, Qt::LeftButton, Qt::NoButton, time);
}

void WaylandRenderer::touchCancelled()
{
    if (m_finger < 0)
        return;
    m_finger = -1;
    pointer(QEvent::TouchCancel, m_fingerAt, Qt::LeftButton, Qt::NoButton, 0);
}

} // namespace kavelo
