#include "x11renderer.h"

#include "compositorwatch.h"
#include "overlaycore.h"
#include "overlaywindow.h"
#include "drawing/pointprobe.h"
#include "stackingwatch.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace kavelo {

namespace {

// Beyond this many separate areas waiting, one full repaint is cheaper.
constexpr size_t MaxDirtyAreas = 256;
// How often the pointer is looked at while an auto-hide element may need to come back.
constexpr int AutoHidePollMs = 40;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

uint32_t rootWindow(xcb_connection_t *c, uint32_t window)
{
    if (window) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree) {
            const uint32_t root = tree->root;
            std::free(tree);
            return root;
        }
    }
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

X11Renderer::X11Renderer(OverlayCore &core)
    : m_core(core)
    , m_mouse(core, [this](QPoint p) { return hitTest(p); })
{
    m_mouse.setDoubleClickInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_autoHideTimer.setInterval(AutoHidePollMs);
    connect(&m_autoHideTimer, &QTimer::timeout, this, &X11Renderer::pollAutoHide);

    buildWindows();
    xcb_connection_t *c = connection();
    const uint32_t root = rootWindow(c, m_windows.empty() ? 0 : uint32_t(m_windows[0]->winId()));
    m_compositor = std::make_unique<CompositorWatch>(
        c, root, [this](bool active) { setTranslucent(active); });
    m_painter.setTranslucent(m_compositor->active());
    m_stacking = std::make_unique<StackingWatch>(
        c, root,
        [this](uint32_t window) {
            return std::any_of(m_windows.begin(), m_windows.end(),
                [window](const auto &w) { return uint32_t(w->winId()) == window; });
        },
        [this] { raiseWindows(); });

    connect(qGuiApp, &QGuiApplication::screenAdded, this, &X11Renderer::rebuildLater);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &X11Renderer::rebuildLater);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &X11Renderer::rebuildLater);
}

X11Renderer::~X11Renderer()
{
    m_stacking.reset();
    m_compositor.reset();
    m_windows.clear();
}

void X11Renderer::buildWindows()
{
    m_windows.clear();
    const QScreen *primary = QGuiApplication::primaryScreen();
    m_origin = primary ? primary->geometry().topLeft() : QPoint();
    QRect desktop;
    for (QScreen *screen : QGuiApplication::screens()) {
        desktop |= screen->geometry();
        auto window = std::make_unique<OverlayWindow>(screen,
            [this](QEvent::Type type, QPoint position, Qt::MouseButton button,
                Qt::MouseButtons buttons,
                ulong timestamp) { pointer(type, position, button, buttons, timestamp); });
        connect(screen, &QScreen::geometryChanged, window.get(), [this] { rebuildLater(); });
        m_windows.push_back(std::move(window));
    }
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
}

// Screens change inside Qt's own handling of them: the windows are made anew afterwards.
void X11Renderer::rebuildLater()
{
    QMetaObject::invokeMethod(this, &X11Renderer::buildWindows, Qt::QueuedConnection);
}

QRect X11Renderer::primaryScreen() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? QRect(QPoint(0, 0), screen->geometry().size()) : QRect();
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
    if (m_autoHide.empty())
        m_autoHideTimer.stop();
    else if (!m_autoHideTimer.isActive())
        m_autoHideTimer.start();
}

void X11Renderer::untrack(ElementID id)
{
    m_autoHide.erase(id);
    m_autoHidden.erase(id);
    m_clickThrough.erase(id);
    if (m_autoHide.empty())
        m_autoHideTimer.stop();
}

X11Renderer::Look X11Renderer::lookOf(const Element &e)
{
    return { e.points.empty() ? QPoint() : e.points.front(), e.colour, e.lineWidth, e.transparency,
        e.shown(), e.filled, e.clickThrough };
}

void X11Renderer::added(const Element &e)
{
    Entry entry;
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
    m_autoHideTimer.stop();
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
    QMetaObject::invokeMethod(this, &X11Renderer::flush, Qt::QueuedConnection);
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
        for (const auto &[id, e] : m_core.elements()) {
            auto it = m_entries.find(id);
            if (it != m_entries.end() && it->second.bounds.intersects(area))
                paintOne(e);
        }
        return;
    }
    for (ElementID id : m_grid.within(area)) {
        const Element *e = m_core.find(id);
        auto it = m_entries.find(id);
        if (e && it != m_entries.end() && it->second.bounds.intersects(area))
            paintOne(*e);
    }
}

ElementID X11Renderer::hitTest(QPoint position)
{
    // From the top down, painting each candidate into the one pixel: the first hit ends it.
    PointProbe probe(m_painter, position);
    return m_grid.topmost(position, [&](ElementID id) {
        const Element *e = m_core.find(id);
        auto it = m_entries.find(id);
        return e && it != m_entries.end() && it->second.bounds.contains(position) && e->shown()
            && !e->clickThrough && m_painter.paintsAnything(*e) && probe.covers(*e);
    });
}

void X11Renderer::pollAutoHide()
{
    const QPoint position = toLibrary(QCursor::pos());
    if (position != m_autoHidePointer || m_autoHideStale)
        checkAutoHide(position);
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
        const Element *e = m_core.find(id);
        auto it = m_entries.find(id);
        if (!e || it == m_entries.end())
            continue;
        // A text counts as a whole, or it would come and go between its letters.
        bool over = it->second.bounds.contains(position);
        if (over && e->kind != ElementKind::Text)
            over = m_grid.area().contains(position) && probe.covers(*e);
        if (over != e->autoHidden)
            m_core.setAutoHidden(id, over); // tracked again through changed()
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
