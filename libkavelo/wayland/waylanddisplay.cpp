#include "waylanddisplay.h"

#include "layersurface.h"
#include "postedcalls.h"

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

WaylandDisplay::WaylandDisplay(std::unique_ptr<WaylandConnection> connection)
    : m_wayland(std::move(connection))
{
    m_posted = new PostedCalls(this);
    m_wayland->setListener(this);
    buildSurfaces();
    // The surfaces' sizes, so that the screen is known when the first call returns.
    if (!m_wayland->roundtrip())
        connectionLost();
}

WaylandDisplay::~WaylandDisplay()
{
    m_surfaces.clear();
    m_wayland->setListener(nullptr);
    m_wayland.reset();
}

int WaylandDisplay::socket() const
{
    return m_lost ? -1 : m_wayland->fd();
}

void WaylandDisplay::processEvents()
{
    runLocked([this] {
        if (!m_lost && !m_wayland->readAndDispatch())
            connectionLost();
    });
}

void WaylandDisplay::beforeSleep()
{
    if (m_lost)
        return;
    runLocked([this] {
        if (!m_lost && !m_wayland->dispatchPendingAndFlush())
            connectionLost();
    });
}

void WaylandDisplay::drawWhenReady()
{
    if (!m_lost && m_scene)
        m_scene->paintWaiting();
}

bool WaylandDisplay::ready()
{
    return std::none_of(m_surfaces.begin(), m_surfaces.end(),
        [](const auto &surface) { return surface->awaitingFrame(); });
}

void WaylandDisplay::sync()
{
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

void WaylandDisplay::connectionLost()
{
    if (m_lost)
        return;
    // The compositor ended: nothing more is drawn on this connection.
    m_lost = true;
    if (m_scene)
        m_scene->displayLost();
}

void WaylandDisplay::buildSurfaces()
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
        m_surfaces.push_back(std::make_unique<LayerSurface>(*m_wayland, output->output,
            output->scale, [this](LayerSurface &surface) { surfaceConfigured(surface); }));
        // Told while the connection's events are handled, under the call lock: what it draws
        // waits until that is done.
        m_surfaces.back()->setFrameDone([this] { m_posted->post([this] { drawWhenReady(); }); });
    }
    layout();
    m_wayland->flush();
}

// Outputs change in bursts of events: the surfaces are made anew once they are handled.
void WaylandDisplay::rebuildLater()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    later(&WaylandDisplay::buildSurfaces);
}

// Runs a step once control is back in the event loop, under the call lock.
void WaylandDisplay::later(void (WaylandDisplay::*step)())
{
    QMetaObject::invokeMethod(
        this, [this, step] { runLocked([this, step] { (this->*step)(); }); }, Qt::QueuedConnection);
}

void WaylandDisplay::surfaceConfigured(LayerSurface &surface)
{
    if (surface.closed()) {
        // The output went or was switched off: its surface goes once the compositor's event
        // has been handled.
        m_refused.insert(surface.output());
        later(&WaylandDisplay::dropClosed);
        return;
    }
    layout();
}

void WaylandDisplay::dropClosed()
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
void WaylandDisplay::layout()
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
    m_refresh = refresh / 1000.0;
    const QPoint origin = primary ? placed.front().area.topLeft() : QPoint();
    if (primary)
        m_primarySize = placed.front().area.size();
    m_outputs.clear();
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        if (!placed[i].valid)
            continue;
        m_surfaces[i]->setOrigin(placed[i].area.topLeft() - origin);
        m_outputs.push_back({ placed[i].area.translated(-origin), qreal(m_surfaces[i]->scale()) });
    }
    if (m_scene)
        m_scene->outputsChanged();
}

QRect WaylandDisplay::primaryScreen() const
{
    return QRect(QPoint(0, 0), m_primarySize);
}

void WaylandDisplay::pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
    Qt::MouseButtons buttons, ulong timestamp)
{
    if (m_scene)
        m_scene->pointer(type, position, button, buttons, timestamp);
}

LayerSurface *WaylandDisplay::surfaceOf(wl_surface *surface)
{
    for (const auto &each : m_surfaces) {
        if (each->surface() == surface)
            return each.get();
    }
    return nullptr;
}

// An element hidden because the pointer is over it keeps its area in the input region while it is
// hidden, so that the pointer leaving that area is heard of, which brings it back. Showing or
// hiding an element marks its area to be drawn again, which sends the input region anew. A part
// a surface could not take for want of a buffer waits there, and is painted with the next frame
// begun (paintWaiting once a buffer is released).
void WaylandDisplay::beginFrame(const Frame &frame, std::vector<CanvasPart> &parts)
{
    m_painting.clear();
    for (const auto &each : m_surfaces) {
        LayerSurface &surface = *each;
        const QRect area(surface.origin(), surface.size());
        if (area.isEmpty() || surface.closed())
            continue;
        QRegion region;
        for (const QRect &rect : frame.areas)
            region += rect & area;
        surface.setHeld((frame.held & area).translated(-surface.origin()));
        if (std::optional<CanvasPart> part
            = surface.beginRedraw(region.translated(-surface.origin()), frame.inputFromColour)) {
            parts.push_back(std::move(*part));
            m_painting.push_back(&surface);
        }
    }
}

void WaylandDisplay::endFrame()
{
    for (LayerSurface *surface : m_painting)
        surface->endRedraw();
    m_painting.clear();
    m_wayland->flush();
}

std::optional<QPoint> WaylandDisplay::queryPointer()
{
    if (m_finger >= 0)
        return m_fingerAt;
    return m_pointerInside ? m_lastPointer : Nowhere;
}

void WaylandDisplay::outputsChanged()
{
    // An output that changes may take a surface again (switched on).
    m_refused.clear();
    rebuildLater();
}

void WaylandDisplay::pointerEntered(wl_surface *surface, double x, double y)
{
    LayerSurface *on = surfaceOf(surface);
    if (!on)
        return;
    m_pointerInside = true;
    m_pointerOrigin = on->origin();
    m_lastPointer = QPoint(INT_MIN, INT_MIN);
    pointerMoved(0, x, y);
}

void WaylandDisplay::pointerMoved(uint32_t, double x, double y)
{
    if (!m_pointerInside)
        return;
    const QPoint position = m_pointerOrigin + QPoint(int(std::floor(x)), int(std::floor(y)));
    if (position == m_lastPointer)
        return;
    m_lastPointer = position;
    pointer(QEvent::MouseMove, position, Qt::NoButton, m_buttons, 0);
}

void WaylandDisplay::pointerButton(uint32_t time, uint32_t button, bool pressed)
{
    const Qt::MouseButton which = buttonOf(button);
    if (which == Qt::NoButton || !m_pointerInside)
        return;
    m_buttons.setFlag(which, pressed);
    pointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, m_lastPointer, which,
        m_buttons, time);
}

void WaylandDisplay::pointerLeft()
{
    // Auto-hidden elements come back at the next look, since the pointer is over none of them.
    m_pointerInside = false;
    m_buttons = {};
}

void WaylandDisplay::touchDown(uint32_t time, wl_surface *surface, int32_t id, double x, double y)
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

void WaylandDisplay::touchMoved(uint32_t time, int32_t id, double x, double y)
{
    const QPoint position = m_fingerOrigin + QPoint(int(std::floor(x)), int(std::floor(y)));
    if (id != m_finger || m_finger < 0 || position == m_fingerAt)
        return;
    m_fingerAt = position;
    pointer(QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton, time);
}

void WaylandDisplay::touchUp(uint32_t time, int32_t id)
{
    if (id != m_finger || m_finger < 0)
        return;
    m_finger = -1;
    pointer(QEvent::MouseButtonRelease, m_fingerAt, Qt::LeftButton, Qt::NoButton, time);
}

void WaylandDisplay::touchCancelled()
{
    if (m_finger < 0)
        return;
    m_finger = -1;
    pointer(QEvent::TouchCancel, m_fingerAt, Qt::LeftButton, Qt::NoButton, 0);
}

} // namespace kavelo
