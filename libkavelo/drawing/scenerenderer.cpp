#include "scenerenderer.h"

#include "pointprobe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace kavelo {

namespace {

// Beyond this many separate areas waiting, one full repaint is cheaper.
constexpr size_t MaxDirtyAreas = 256;
// An element reaching its bounds' cells in more separate runs than this is painted again in its
// whole bounds.
constexpr size_t MaxRunsPerElement = 48;
// Beyond this many elements whose colour alone changed, they are repainted as any change is.
constexpr size_t MaxPaintedOver = 8;

} // namespace

SceneRenderer::SceneRenderer(PointerFacts &facts, RunLocked runLocked)
    : m_facts(facts)
    , m_runLocked(std::move(runLocked))
    , m_cache(m_options.keptPixelsCap)
    , m_areaPainter(m_painter, m_cache)
    , m_mouse(
          facts, [this](ElementID id) { return find(id); }, [this](QPoint p) { return hitTest(p); },
          [this](const Element *moved) { drawChanged(moved); })
    , m_autoHide(*this, m_runLocked, this)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_mouse.setDoubleClickInterval(app->styleHints()->mouseDoubleClickInterval());
    m_posted = new PostedCalls(this);
    m_areaPainter.setThreads(m_options.paintingThreads);
}

int SceneRenderer::defaultPaintingThreads()
{
    return int(
        std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(AreaPainter::MaxThreads)));
}

void SceneRenderer::setOptions(const Options &options)
{
    m_options = options;
    m_areaPainter.setThreads(options.paintingThreads);
    m_cache.setCap(options.keptPixelsCap);
}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::startOnThisThread()
{
    m_painter.setPaintingThread(std::this_thread::get_id());
    m_autoHide.start();
}

void SceneRenderer::drawChanged(const Element *changed)
{
    if (changed)
        this->changed(*changed);
}

void SceneRenderer::displayLost()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_autoHide.stop();
    if (m_lost)
        m_lost();
    else
        std::fprintf(stderr, "kavelo: the connection to %s was lost\n", displayName());
}

QRect SceneRenderer::elementBounds(ElementID id) const
{
    auto it = m_entries.find(id);
    return it == m_entries.end() ? QRect() : it->second.bounds;
}

void SceneRenderer::setSceneArea(const QRect &area)
{
    m_grid.reset(area);
    placeAll();
    m_autoHide.markStale();
    markAllDirty();
}

void SceneRenderer::placeAll()
{
    m_grid.clear();
    // The grid takes ids fastest in ascending order, which the map's is.
    for (const auto &[id, entry] : m_entries)
        place(*entry.element, entry.bounds);
}

void SceneRenderer::place(const Element &e, const QRect &bounds)
{
    const ElementPainter::Reach reach = m_painter.reach(e);
    m_grid.insert(
        e.id, bounds, [&](int top, int bottom, const std::function<void(int, int)> &range) {
            reach.spans(top, bottom, range);
        });
}

// The cells an element is listed in are those it may reach: a change of it paints again its
// bounds' parts in them alone, each row's neighbouring parts as one, and all of its bounds when
// that is nearly the same.
void SceneRenderer::markListed(ElementID id, const QRect &bounds)
{
    if (m_dirtyAll || !bounds.intersects(m_grid.area()))
        return;
    m_runs.clear();
    QRect run;
    size_t cells = 0, listed = 0;
    m_grid.forEachCell(bounds, [&](const QRect &part, size_t cell, bool rowEnds) {
        ++cells;
        if (m_grid.lists(cell, id)) {
            ++listed;
            run = run.isEmpty() ? part : run.united(part);
        } else if (!run.isEmpty()) {
            m_runs.push_back(run);
            run = QRect();
        }
        if (rowEnds && !run.isEmpty()) {
            m_runs.push_back(run);
            run = QRect();
        }
    });
    if (listed * 5 >= cells * 4 || m_runs.size() > MaxRunsPerElement) {
        markDirty(bounds);
        return;
    }
    for (const QRect &part : m_runs)
        markDirty(part);
}

void SceneRenderer::markAllDirty()
{
    m_dirty.clear();
    m_dirtyAll = true;
    schedule();
}

void SceneRenderer::track(const Element &e)
{
    m_autoHide.track(e);
    if (e.clickThrough) {
        if (m_clickThrough.insert(e.id).second && m_clickThrough.size() == 1)
            markAllDirty(); // the pixels that take the pointer now differ from the drawn ones
    } else {
        m_clickThrough.erase(e.id);
    }
}

void SceneRenderer::untrack(ElementID id)
{
    m_autoHide.untrack(id);
    m_clickThrough.erase(id);
}

SceneRenderer::Look SceneRenderer::lookOf(const Element &e)
{
    return { e.points.empty() ? QPoint() : e.points.front(), e.colour, e.lineWidth, e.transparency,
        e.shown(), e.filled, e.clickThrough };
}

const Element *SceneRenderer::find(ElementID id) const
{
    auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.element;
}

void SceneRenderer::added(const Element &e)
{
    Entry entry;
    entry.element = &e;
    entry.look = lookOf(e);
    if (const std::optional<QRect> bounds = m_painter.boundsNow(e)) {
        entry.bounds = *bounds;
        place(e, entry.bounds);
        if (m_painter.paintsAnything(e))
            markListed(e.id, entry.bounds);
    } else {
        boundsLater(e.id);
    }
    m_entries[e.id] = std::move(entry);
    if (e.autoHide || e.clickThrough)
        track(e);
}

// A text made on a host's thread is laid out on the painting thread, which it waits for: until
// then it has no bounds, and so is neither painted nor hit.
void SceneRenderer::boundsLater(ElementID id)
{
    m_boundsLater.push_back(id);
    schedule();
}

void SceneRenderer::findBoundsLater()
{
    if (m_boundsLater.empty() || !m_painter.onPaintingThread())
        return;
    for (ElementID id : m_boundsLater) {
        auto it = m_entries.find(id);
        if (it == m_entries.end() || !it->second.bounds.isNull())
            continue; // gone, or found meanwhile
        const Element &e = *it->second.element;
        it->second.bounds = m_painter.bounds(e);
        place(e, it->second.bounds);
        if (m_painter.paintsAnything(e))
            markListed(id, it->second.bounds);
    }
    m_boundsLater.clear();
}

void SceneRenderer::changed(const Element &e)
{
    auto it = m_entries.find(e.id);
    if (it == m_entries.end()) {
        added(e);
        return;
    }
    Entry &entry = it->second;
    entry.element = &e;
    const std::optional<QRect> found = m_painter.boundsNow(e);
    if (!found) {
        // Drawn again where its bounds are found.
        markListed(e.id, entry.bounds);
        if (!entry.bounds.isNull())
            m_grid.remove(e.id, entry.bounds);
        m_cache.forget(e.id);
        entry.bounds = QRect();
        entry.look = lookOf(e);
        boundsLater(e.id);
        track(e);
        return;
    }
    const QRect bounds = *found;
    const Look look = lookOf(e);
    if (bounds == entry.bounds && look.colourAloneDiffers(entry.look) && !m_painter.translucent()
        && e.kind != ElementKind::Bitmap) {
        const COLORREF from = entry.look.colour;
        entry.look = look;
        // Nothing more to paint for a hidden element, one already waiting to be painted over, or
        // when everything is to be painted again.
        if (look.shown && !m_dirtyAll
            && std::none_of(m_recoloured.begin(), m_recoloured.end(),
                [&](const Recoloured &r) { return r.id == e.id; })) {
            if (m_recoloured.size() < MaxPaintedOver) {
                m_recoloured.push_back({ e.id, from });
                schedule();
            } else {
                markListed(e.id, bounds);
            }
        }
    } else if (bounds != entry.bounds || !(look == entry.look)) {
        // Operations that change nothing visible (the same visibility again, dragging or
        // auto-hide switched on or off) do not get here and cost no painting.
        // Painted again where it was listed, and where it is listed now.
        markListed(e.id, entry.bounds);
        if (bounds != entry.bounds || !look.sameShape(entry.look)) {
            m_cache.forget(e.id);
            m_grid.remove(e.id, entry.bounds);
            place(e, bounds);
            markListed(e.id, bounds);
        }
        entry.bounds = bounds;
        entry.look = look;
    }
    track(e);
}

void SceneRenderer::removed(const Element &e)
{
    auto it = m_entries.find(e.id);
    if (it == m_entries.end())
        return;
    markListed(e.id, it->second.bounds);
    m_grid.remove(e.id, it->second.bounds);
    m_entries.erase(it);
    untrack(e.id);
    m_painter.forget(e);
    m_areaPainter.forget(e);
    m_cache.forget(e.id);
}

void SceneRenderer::cleared()
{
    // Only what was drawn is painted over: clearing an empty overlay costs nothing.
    for (const auto &[id, entry] : m_entries)
        markDirty(entry.bounds);
    m_entries.clear();
    m_boundsLater.clear();
    m_painter.clearCaches();
    m_areaPainter.clearCaches();
    m_cache.clear();
    m_grid.clear();
    m_autoHide.clear();
    m_clickThrough.clear();
    m_mouse.reset();
}

void SceneRenderer::markDirty(const QRect &rect)
{
    if (m_dirtyAll || !rect.intersects(m_grid.area()))
        return;
    if (m_dirty.size() >= MaxDirtyAreas) {
        markAllDirty();
        return;
    }
    m_dirty.push_back(rect & m_grid.area());
    schedule();
}

void SceneRenderer::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    post([this] { m_runLocked([this] { flush(); }); });
}

void SceneRenderer::setTranslucent(bool translucent)
{
    if (translucent == m_painter.translucent())
        return;
    m_painter.setTranslucent(translucent);
    m_areaPainter.setTranslucent(translucent);
    m_cache.clear(); // kept only of elements drawn opaque
    for (auto &[id, entry] : m_entries)
        entry.singleColour = -1; // glyphs differ with smoothing
    placeAll(); // what an outline reaches differs with smoothing
    m_autoHide.markStale(); // edges change with smoothing
    markAllDirty();
}

void SceneRenderer::repaintAll()
{
    m_dirtyAll = true;
    flush();
}

void SceneRenderer::flush()
{
    m_scheduled = false;
    if (m_stopped)
        return;
    findBoundsLater();
    const bool all = m_dirtyAll;
    std::vector<QRect> dirty;
    dirty.swap(m_dirty);
    std::vector<Recoloured> recoloured;
    recoloured.swap(m_recoloured);
    m_dirtyAll = false;
    if (!all && !recoloured.empty()) {
        std::vector<QRect> areas;
        for (const Recoloured &r : recoloured) {
            auto it = m_entries.find(r.id);
            const QRect area = it == m_entries.end() ? QRect() : it->second.bounds & m_grid.area();
            if (!area.isEmpty()) {
                areas.push_back(area);
                m_paintedOver.push_back(r);
            }
        }
        // Painted over only while nothing else changed: any other change repaints its area from
        // nothing, and these with it.
        const bool over = !areas.empty() && dirty.empty() && canPaintOver(m_paintedOver);
        if (over)
            m_cache.nextRound();
        if (!over || !redrawOver(areas))
            dirty.insert(dirty.end(), areas.begin(), areas.end());
        m_paintedOver.clear();
    }
    if (all || !dirty.empty()) {
        m_cache.nextRound();
        coalesce(dirty);
        redraw(all, dirty, m_clickThrough.empty());
    }
}

// An element's bounds before and after a move overlap: their union is a region of several
// rectangles, and each would be painted with every element reaching it. Where the region fills
// most of the rectangle bounding it, that rectangle is painted once instead.
void SceneRenderer::coalesce(std::vector<QRect> &dirty)
{
    if (dirty.size() < 2)
        return;
    QRegion region;
    for (const QRect &rect : dirty)
        region += rect;
    qint64 covered = 0;
    for (const QRect &rect : region)
        covered += qint64(rect.width()) * rect.height();
    const QRect box = region.boundingRect();
    if (covered * 5 >= qint64(box.width()) * box.height() * 4)
        dirty.assign(1, box);
}

void SceneRenderer::paintAreas(QPainter &colour, QPainter *input, const std::vector<QRect> &areas)
{
    if (m_areas.size() < areas.size())
        m_areas.resize(areas.size());
    const qint64 gridSize = qint64(m_grid.area().width()) * m_grid.area().height();
    for (size_t i = 0; i < areas.size(); ++i) {
        AreaPainter::Area &to = m_areas[i];
        const QRect &area = areas[i];
        to.rect = area;
        to.listed.clear();
        auto list = [&](const Entry &entry) {
            if (entry.bounds.intersects(area) && m_painter.paintsAnything(*entry.element))
                to.listed.push_back(&entry);
        };
        // A large area touches most elements: walking them all in order beats gathering the
        // cells.
        if (qint64(area.width()) * area.height() * 4 >= gridSize) {
            for (const auto &[id, entry] : m_entries)
                list(entry);
        } else {
            for (ElementID id : m_grid.within(area)) {
                auto it = m_entries.find(id);
                if (it != m_entries.end())
                    list(it->second);
            }
        }
    }
    m_areaPainter.paint(colour, input, std::span(m_areas.data(), areas.size()));
}

// Drawn opaque, each pixel shows the topmost element that covers it. An element whose colour
// alone changed covers the same pixels: painting it and then every element above it over what
// is drawn gives each of its pixels the topmost colour, and every other pixel either keeps what
// it shows or is painted again by its own topmost element. A bitmap blends with what is beneath:
// it would be blended twice.
bool SceneRenderer::canPaintOver(std::vector<Recoloured> &recoloured)
{
    if (m_painter.translucent())
        return false;
    for (Recoloured &r : recoloured) {
        auto it = m_entries.find(r.id);
        if (it == m_entries.end() || !m_painter.paintsAnything(*it->second.element))
            return false;
        const QRect &bounds = it->second.bounds;
        r.inPlace = recoloured.size() == 1;
        for (++it; it != m_entries.end(); ++it) {
            Entry &entry = it->second;
            if (!entry.bounds.intersects(bounds))
                continue;
            if (entry.element->kind == ElementKind::Bitmap)
                return false;
            if (r.inPlace && m_painter.paintsAnything(*entry.element)) {
                if (entry.singleColour < 0)
                    entry.singleColour = m_painter.singleColour(*entry.element);
                r.inPlace = ((entry.look.colour ^ r.from) & 0xFFFFFFu) != 0 && entry.singleColour;
            }
        }
    }
    return true;
}

void SceneRenderer::paintOver(QPainter &colour, size_t index, const QRect &area)
{
    if (recolourInPlace(colour, index))
        return;
    if (m_areas.empty())
        m_areas.resize(1);
    AreaPainter::Area &over = m_areas.front();
    over.rect = area;
    over.listed.clear();
    for (auto it = m_entries.find(m_paintedOver.at(index).id); it != m_entries.end(); ++it) {
        const Entry &entry = it->second;
        if (entry.bounds.intersects(area) && m_painter.paintsAnything(*entry.element))
            over.listed.push_back(&entry);
    }
    m_areaPainter.paint(colour, nullptr, std::span(m_areas.data(), 1));
}

// A pixel the changed element covers shows its old colour where it is the topmost element, and
// the colour of the topmost element above it elsewhere. When no element above it that reaches
// its bounds has the old colour, or pixels of any other colour than its own, the pixels it
// covers that show the old colour are exactly those it shows: giving them the new colour is the
// whole change (canPaintOver finds out). With several elements changed at once, one's pixels may
// still show the old colour of another: each is painted over.
bool SceneRenderer::recolourInPlace(QPainter &colour, size_t index)
{
    const Recoloured &r = m_paintedOver.at(index);
    const auto changed = m_entries.find(r.id);
    if (!r.inPlace || changed == m_entries.end())
        return false;
    const QRgb old
        = qRgb(int(r.from & 0xFF), int((r.from >> 8) & 0xFF), int((r.from >> 16) & 0xFF));
    if (!m_painter.recolour(colour, *changed->second.element, old))
        return false;
    ++m_recolouredInPlace;
    return true;
}

ElementID SceneRenderer::hitTest(QPoint position)
{
    findBoundsLater();
    // From the top down, painting each candidate into the one pixel: the first hit ends it.
    PointProbe probe(m_painter, position);
    return m_grid.topmost(position, [&](ElementID id) {
        auto it = m_entries.find(id);
        const Element *e = it == m_entries.end() ? nullptr : it->second.element;
        return e && it->second.bounds.contains(position) && e->shown() && !e->clickThrough
            && m_painter.paintsAnything(*e) && probe.covers(*e);
    });
}

void SceneRenderer::listedAt(QPoint position, std::vector<ElementID> &ids)
{
    m_grid.forEachAt(position, [&](ElementID id) { ids.push_back(id); });
}

bool SceneRenderer::pointerIsOver(ElementID id, QPoint position)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return false;
    const Element &e = *it->second.element;
    // A text counts as a whole, or it would come and go between its letters.
    if (!it->second.bounds.contains(position))
        return false;
    if (e.kind == ElementKind::Text)
        return true;
    return m_grid.area().contains(position) && PointProbe(m_painter, position).covers(e);
}

void SceneRenderer::pointerOver(ElementID id, bool over)
{
    drawChanged(m_facts.pointerOver(id, over));
}

void SceneRenderer::pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
    Qt::MouseButtons buttons, ulong timestamp)
{
    switch (type) {
    case QEvent::MouseButtonPress:
        m_mouse.press(position, button, timestamp);
        break;
    case QEvent::MouseMove:
        m_autoHide.pointerAt(position);
        m_mouse.move(position, buttons);
        break;
    case QEvent::MouseButtonRelease:
        m_mouse.release(position, button);
        break;
    case QEvent::TouchCancel:
        m_mouse.cancel(position);
        break;
    default:
        break;
    }
}

} // namespace kavelo
