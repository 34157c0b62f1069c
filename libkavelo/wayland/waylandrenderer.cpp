#include "waylandrenderer.h"

#include "callgate.h"
#include "layersurface.h"

#include <QAbstractEventDispatcher>
#include <QPainter>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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

WaylandRenderer::WaylandRenderer(PointerFacts &facts, std::unique_ptr<WaylandConnection> connection)
    : SceneRenderer(facts)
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
    CallGate::run([this] {
        if (!m_lost && !m_wayland->readAndDispatch())
            connectionLost();
        return 0;
    });
}

void WaylandRenderer::dispatchBeforeSleep()
{
    if (m_lost)
        return;
    CallGate::run([this] {
        if (!m_lost && !m_wayland->dispatchPendingAndFlush())
            connectionLost();
        return 0;
    });
}

void WaylandRenderer::sync()
{
    CallGate::run([this] {
        // A part waiting for a buffer is drawn when the compositor releases one, which a
        // roundtrip hears of; the compositor has that drawing too after the next.
        for (int round = 0; round < 100 && !m_lost; ++round) {
            if (!m_wayland->roundtrip()) {
                connectionLost();
                break;
            }
            if (std::none_of(m_surfaces.begin(), m_surfaces.end(),
                    [](const Placed &placed) { return placed.surface->waiting(); })
                && round > 0)
                break;
        }
        return 0;
    });
}

void WaylandRenderer::connectionLost()
{
    if (m_lost)
        return;
    // The compositor ended: what is left is kept, nothing more is drawn.
    m_lost = true;
    stopDrawing();
    m_events.reset();
    std::fprintf(stderr, "kavelo: the connection to the Wayland compositor was lost\n");
}

void WaylandRenderer::buildSurfaces()
{
    m_rebuildQueued = false;
    if (m_lost)
        return;
    m_surfaces.clear();
    m_pointerInside = false;
    for (const auto &output : m_wayland->outputs()) {
        Placed placed;
        const size_t index = m_surfaces.size();
        placed.surface = std::make_unique<LayerSurface>(
            *m_wayland, output->output, output->scale,
            [this, index](QPainter &colour, QPainter &input, const QRect &area) {
                const QPoint origin = m_surfaces[index].origin;
                colour.translate(-origin);
                input.translate(-origin);
                paintArea(colour, &input, area.translated(origin));
            },
            [this](LayerSurface &) { layout(); });
        m_surfaces.push_back(std::move(placed));
    }
    layout();
}

// Outputs change in bursts of events: the surfaces are made anew once they are handled.
void WaylandRenderer::rebuildLater()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            CallGate::run([this] {
                buildSurfaces();
                return 0;
            });
        },
        Qt::QueuedConnection);
}

// Places the surfaces in library coordinates and makes the scene their union; everything is
// drawn again.
void WaylandRenderer::layout()
{
    const auto &outputs = m_wayland->outputs();
    if (outputs.empty() || m_surfaces.empty())
        return;
    QRect scene;
    QPoint primary;
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        const WaylandConnection::Output *output = nullptr;
        for (const auto &o : outputs) {
            if (o->output == m_surfaces[i].surface->output())
                output = o.get();
        }
        if (!output)
            continue; // gone: made anew soon
        if (i == 0)
            primary = output->position;
        m_surfaces[i].origin = output->position - primary;
        QSize size = m_surfaces[i].surface->size();
        if (size.isEmpty())
            size = output->logicalSize();
        if (i == 0)
            m_primarySize = size;
        if (!m_surfaces[i].surface->closed())
            scene |= QRect(m_surfaces[i].origin, size);
    }
    setSceneArea(scene);
    markAllDirty();
}

QRect WaylandRenderer::primaryScreen() const
{
    return QRect(QPoint(0, 0), m_primarySize);
}

WaylandRenderer::Placed *WaylandRenderer::placedOf(wl_surface *surface)
{
    for (Placed &placed : m_surfaces) {
        if (placed.surface->surface() == surface)
            return &placed;
    }
    return nullptr;
}

void WaylandRenderer::redraw(bool all, const std::vector<QRect> &dirty, bool)
{
    QRegion held;
    for (const auto &[id, bounds] : m_held)
        held += bounds;
    for (Placed &placed : m_surfaces) {
        LayerSurface &surface = *placed.surface;
        const QRect area(placed.origin, surface.size());
        if (area.isEmpty() || surface.closed())
            continue;
        QRegion part;
        if (all) {
            part = area;
        } else {
            for (const QRect &rect : dirty)
                part += rect & area;
        }
        surface.setHeld((held & area).translated(-placed.origin));
        surface.redraw(part.translated(-placed.origin));
    }
    m_wayland->flush();
}

void WaylandRenderer::changed(const Element &element)
{
    // Showing or hiding an element marks its area to be drawn again, which sends the input
    // region with the held areas.
    SceneRenderer::changed(element);
    if (element.autoHidden)
        m_held[element.id] = elementBounds(element.id);
    else
        m_held.erase(element.id);
}

void WaylandRenderer::removed(const Element &element)
{
    m_held.erase(element.id);
    SceneRenderer::removed(element);
}

void WaylandRenderer::cleared()
{
    m_held.clear();
    SceneRenderer::cleared();
}

std::optional<QPoint> WaylandRenderer::queryPointer()
{
    return m_pointerInside ? m_lastPointer : Nowhere;
}

void WaylandRenderer::outputsChanged()
{
    rebuildLater();
}

void WaylandRenderer::pointerEntered(wl_surface *surface, double x, double y)
{
    Placed *placed = placedOf(surface);
    if (!placed)
        return;
    m_pointerInside = true;
    m_pointerOrigin = placed->origin;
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

} // namespace kavelo
