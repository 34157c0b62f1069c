#include "scenerenderer.h"

#include "callgate.h"
#include "drawing/pointprobe.h"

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
// How often the pointer is looked at while an auto-hide element may need to come back.
constexpr int AutoHidePollMs = 40;
// Areas painted in halves on two threads: at least this many elements over this many rows
// (below that, handing half over costs more than it saves).
constexpr size_t MinElementsInHalves = 32;
constexpr int MinRowsInHalves = 64;
// Beyond this many elements whose colour alone changed, they are repainted as any change is.
constexpr size_t MaxPaintedOver = 8;

// The image a painter draws on, if it draws on one through a whole-pixel translation at one
// pixel per unit.
QImage *imageOf(QPainter *painter)
{
    QPaintDevice *device = painter ? painter->device() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    const QTransform t = painter->combinedTransform();
    if (image->devicePixelRatio() != 1.0 || t.type() > QTransform::TxTranslate
        || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    return image;
}

// What a painter draws with, taken on its own thread for a painter of the same on another one.
struct PainterState
{
    explicit PainterState(const QPainter &painter)
        : hints(painter.renderHints())
        , mode(painter.compositionMode())
        , transform(painter.worldTransform())
        , clipped(painter.hasClipping())
        , clip(clipped ? painter.clipRegion() : QRegion())
    { }
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode;
    QTransform transform;
    bool clipped;
    QRegion clip;
};

// A painter on a second image of the same pixels as image, in the state given, clipped further
// to part.
struct AliasPainter
{
    AliasPainter(QImage &image, const PainterState &state, const QRect &part)
        : alias(image.bits(), image.width(), image.height(), image.bytesPerLine(), image.format())
        , painter(&alias)
    {
        painter.setRenderHints(state.hints);
        painter.setCompositionMode(state.mode);
        painter.setTransform(state.transform);
        if (state.clipped)
            painter.setClipRegion(state.clip);
        painter.setClipRect(part, state.clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    QImage alias;
    QPainter painter;
};

} // namespace

SceneRenderer::SceneRenderer(PointerFacts &facts)
    : m_facts(facts)
    , m_mouse(
          facts, [this](ElementID id) { return find(id); }, [this](QPoint p) { return hitTest(p); })
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_mouse.setDoubleClickInterval(app->styleHints()->mouseDoubleClickInterval());
    m_autoHideTimer.setParent(this); // moves with the renderer to the thread that runs it
    m_posted = new PostedCalls(this);
    m_autoHideTimer.setInterval(AutoHidePollMs);
    connect(&m_autoHideTimer, &QTimer::timeout, this, &SceneRenderer::pollAutoHide);
    setPaintInHalves(std::thread::hardware_concurrency() > 1);
}

// The helper, once made, stays while painting in halves is off: what its thread keeps for
// painting (glyphs above all) is kept for when it is on again.
void SceneRenderer::setPaintInHalves(bool inHalves)
{
    if (inHalves && !m_helper) {
        m_helper = std::make_unique<PaintHelper>();
        m_helperPainter.setPaintingThread(m_helper->threadId());
    }
    m_inHalves = inHalves;
}

SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::startOnThisThread()
{
    m_threadId = std::this_thread::get_id();
    m_painter.setPaintingThread(m_threadId);
    updateAutoHideTimer();
}

void SceneRenderer::displayLost()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_autoHideTimer.stop();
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
    // The grid takes ids fastest in ascending order.
    std::vector<ElementID> ids;
    ids.reserve(m_entries.size());
    for (const auto &[id, entry] : m_entries)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (ElementID id : ids)
        m_grid.insert(id, m_entries[id].bounds);
    m_autoHideStale = true;
    markAllDirty();
}

void SceneRenderer::markAllDirty()
{
    m_dirty.clear();
    m_dirtyAll = true;
    schedule();
}

void SceneRenderer::track(const Element &e)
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
        if (m_clickThrough.insert(e.id).second && m_clickThrough.size() == 1)
            markAllDirty(); // the pixels that take the pointer now differ from the drawn ones
    } else {
        m_clickThrough.erase(e.id);
    }
    updateAutoHideTimer();
}

// The timer belongs to the renderer's thread; calls from other threads ask that thread. (Asking
// Qt which thread this is would leave an object behind on a host's thread that Qt did not start.)
void SceneRenderer::updateAutoHideTimer()
{
    const bool wanted = !m_autoHide.empty() && !m_stopped;
    if (wanted == m_autoHideTimer.isActive())
        return;
    if (std::this_thread::get_id() != m_threadId) {
        post([this] {
            CallGate::run([this] {
                updateAutoHideTimer();
                return 0;
            });
        });
        return;
    }
    if (wanted)
        m_autoHideTimer.start();
    else
        m_autoHideTimer.stop();
}

void SceneRenderer::untrack(ElementID id)
{
    m_autoHide.erase(id);
    m_autoHidden.erase(id);
    m_clickThrough.erase(id);
    updateAutoHideTimer();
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
        m_grid.insert(e.id, entry.bounds);
        if (m_painter.paintsAnything(e))
            markDirty(entry.bounds);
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
        m_grid.insert(id, it->second.bounds);
        if (m_painter.paintsAnything(e))
            markDirty(it->second.bounds);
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
        markDirty(entry.bounds);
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
                markDirty(bounds);
            }
        }
    } else if (bounds != entry.bounds || !(look == entry.look)) {
        // Operations that change nothing visible (the same visibility again, dragging or
        // auto-hide switched on or off) do not get here and cost no painting.
        if (bounds != entry.bounds || !look.sameShape(entry.look))
            m_cache.forget(e.id);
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

void SceneRenderer::removed(const Element &e)
{
    auto it = m_entries.find(e.id);
    if (it == m_entries.end())
        return;
    m_grid.remove(e.id, it->second.bounds);
    markDirty(it->second.bounds);
    m_entries.erase(it);
    untrack(e.id);
    m_painter.forget(e);
    m_helperPainter.forget(e);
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
    m_helperPainter.clearCaches();
    m_cache.clear();
    m_grid.clear();
    m_autoHide.clear();
    m_autoHidden.clear();
    m_clickThrough.clear();
    updateAutoHideTimer();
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
    post([this] { flushLocked(); });
}

void SceneRenderer::flushLocked()
{
    CallGate::run([this] {
        flush();
        return 0;
    });
}

void SceneRenderer::setTranslucent(bool translucent)
{
    if (translucent == m_painter.translucent())
        return;
    m_painter.setTranslucent(translucent);
    m_helperPainter.setTranslucent(translucent);
    m_cache.clear(); // kept only of elements drawn opaque
    for (auto &[id, entry] : m_entries)
        entry.singleColour = -1; // glyphs differ with smoothing
    m_autoHideStale = true; // edges change with smoothing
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

void SceneRenderer::paintArea(QPainter &colour, QPainter *input, const QRect &area)
{
    m_listed.clear();
    auto list = [&](const Entry &entry) {
        if (entry.bounds.intersects(area) && m_painter.paintsAnything(*entry.element))
            m_listed.push_back(&entry);
    };
    // A large area touches most elements: walking them all in order beats gathering the cells.
    const qint64 areaSize = qint64(area.width()) * area.height();
    const qint64 gridSize = qint64(m_grid.area().width()) * m_grid.area().height();
    if (areaSize * 4 >= gridSize) {
        for (const auto &[id, entry] : m_entries)
            list(entry);
    } else {
        for (ElementID id : m_grid.within(area)) {
            auto it = m_entries.find(id);
            if (it != m_entries.end())
                list(it->second);
        }
    }
    if (!paintInHalves(colour, input, area))
        paintListed(m_painter, colour, input, area, nullptr);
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
    m_listed.clear();
    for (auto it = m_entries.find(m_paintedOver.at(index).id); it != m_entries.end(); ++it) {
        const Entry &entry = it->second;
        if (entry.bounds.intersects(area) && m_painter.paintsAnything(*entry.element))
            m_listed.push_back(&entry);
    }
    if (!paintInHalves(colour, nullptr, area))
        paintListed(m_painter, colour, nullptr, area, nullptr);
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

void SceneRenderer::paintListed(ElementPainter &painter, QPainter &colour, QPainter *input,
    const QRect &part, const std::vector<const RasterCache::Entry *> *kept)
{
    std::optional<RasterCache::Target> target; // taken once for all the kept elements
    if (kept)
        target.emplace(colour, input);
    for (size_t i = 0; i < m_listed.size(); ++i) {
        const Entry &entry = *m_listed[i];
        if (!entry.bounds.intersects(part))
            continue;
        const Element &e = *entry.element;
        QPainter *takes = e.clickThrough ? nullptr : input;
        if (kept) {
            if (const RasterCache::Entry *bits = (*kept)[i]) {
                RasterCache::paintKept(*bits, e, *target, takes != nullptr, part);
                continue;
            }
        } else if (m_cache.paint(painter, e, entry.bounds, colour, takes, part)) {
            continue;
        }
        painter.paint(colour, e);
        if (takes)
            painter.paint(*takes, e, QColor(Qt::black));
    }
}

// The upper half of the area's rows on this thread, the lower half on the helper's, each
// painter clipped to its half: no pixel is painted by both, and every element is painted in
// order within each half. Kept pixels are made first, here; the halves only read them.
bool SceneRenderer::paintInHalves(QPainter &colour, QPainter *input, const QRect &area)
{
    QImage *colourImage = imageOf(&colour);
    QImage *inputImage = imageOf(input);
    if (!m_inHalves || m_listed.size() < MinElementsInHalves || area.height() < MinRowsInHalves
        || !colourImage || (input && !inputImage))
        return false;
    // QPainter cuts its hard-edged wide strokes to the clip before filling them, which can move
    // a pixel: areas with such polylines are painted in one piece, as they always were.
    if (!m_painter.translucent()) {
        for (const Entry *entry : m_listed) {
            const Element &e = *entry->element;
            if (e.kind == ElementKind::Polyline && e.lineWidth > 1)
                return false;
        }
    }
    m_kept.resize(m_listed.size());
    for (size_t i = 0; i < m_listed.size(); ++i) {
        const Element &e = *m_listed[i]->element;
        m_kept[i] = m_cache.prepare(
            m_painter, e, m_listed[i]->bounds, colour, e.clickThrough ? nullptr : input);
    }
    const int middle = area.top() + area.height() / 2;
    const QRect upper(area.left(), area.top(), area.width(), middle - area.top());
    const QRect lower(area.left(), middle, area.width(), area.bottom() + 1 - middle);
    // The painters' states are taken here: this thread changes them while the helper paints.
    const PainterState colourState(colour);
    std::optional<PainterState> inputState;
    if (input)
        inputState.emplace(*input);
    m_helper->start([&] {
        AliasPainter colourHalf(*colourImage, colourState, lower);
        std::optional<AliasPainter> inputHalf;
        if (input)
            inputHalf.emplace(*inputImage, *inputState, lower);
        paintListed(m_helperPainter, colourHalf.painter, inputHalf ? &inputHalf->painter : nullptr,
            lower, &m_kept);
    });
    for (QPainter *painter : { &colour, input }) {
        if (painter) {
            painter->save();
            painter->setClipRect(
                upper, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
    }
    paintListed(m_painter, colour, input, upper, &m_kept);
    for (QPainter *painter : { &colour, input }) {
        if (painter)
            painter->restore();
    }
    m_helper->wait();
    ++m_areasInHalves;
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

void SceneRenderer::pollAutoHide()
{
    CallGate::run([this] {
        if (m_stopped)
            return 0;
        const QPoint position = queryPointer().value_or(m_autoHidePointer);
        if (position != m_autoHidePointer || m_autoHideStale)
            checkAutoHide(position);
        return 0;
    });
}

void SceneRenderer::checkAutoHide(QPoint position)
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

void SceneRenderer::pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
    Qt::MouseButtons buttons, ulong timestamp)
{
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

} // namespace kavelo
