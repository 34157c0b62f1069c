#include "scenerenderer.h"

#include "pointprobe.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unordered_map>

namespace kavelo {

namespace {

// Beyond this many separate areas waiting, one full repaint is cheaper.
constexpr size_t MaxDirtyAreas = 256;
// An element reaching its bounds' cells in more separate runs than this is painted again in its
// whole bounds.
constexpr size_t MaxRunsPerElement = 48;
// Beyond this many elements whose colour alone changed, they are repainted as any change is.
constexpr size_t MaxPaintedOver = 8;
// A frame due waits while a host on another thread is calling, until its calls pause this long,
// but no longer than MaxBurstWait: a frame shows a burst of calls whole, not a part of it.
constexpr std::chrono::microseconds BurstPause { 700 };
constexpr std::chrono::milliseconds MaxBurstWait { 6 };

} // namespace

SceneRenderer::SceneRenderer(
    PointerFacts &facts, RunLocked runLocked, std::unique_ptr<Display> display)
    : m_facts(facts)
    , m_runLocked(std::move(runLocked))
    , m_cache(m_options.keptPixelsCap)
    , m_areaPainter(m_painter, m_cache)
    , m_mouse(
          facts, [this](ElementID id) { return find(id); }, [this](QPoint p) { return hitTest(p); })
    , m_autoHide(*this, m_runLocked, this)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_mouse.setDoubleClickInterval(app->styleHints()->mouseDoubleClickInterval());
    m_posted = new PostedCalls(this);
    m_areaPainter.setThreads(m_options.paintingThreads);
    m_frameTimer.setParent(this);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_frameTimer, &QTimer::timeout, this, [this] { frameDue(); });
    m_primary = HeadlessRenderer().primaryScreen();
    m_stopped = true;
    if (display)
        setDisplay(std::move(display));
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
    if (m_grid.poolCells() != options.gridPoolCells) {
        m_grid.setPoolCells(options.gridPoolCells);
        placeAll();
        markAllDirty();
    }
}

SceneRenderer::~SceneRenderer()
{
    unwatchDisplay();
    m_display.reset();
}

void SceneRenderer::startOnThisThread()
{
    m_thread = std::this_thread::get_id();
    m_painter.setPaintingThread(m_thread);
    m_autoHide.start();
}

void SceneRenderer::start()
{
    if (m_started)
        return;
    m_started = true;
    startOnThisThread();
    watchDisplay();
}

void SceneRenderer::startOn(QThread *thread)
{
    moveToThread(thread);
    // Under the call lock, as every call that changes what starting reads.
    post([this] { m_runLocked([this] { start(); }); });
}

// The display's events are handled in the event loop of the renderer's thread: when its socket
// has some, and before the thread sleeps (waiting for a reply reads events into the
// connection's own queue, where the socket no longer tells of them).
void SceneRenderer::watchDisplay()
{
    if (!m_started || m_stopped || m_events)
        return;
    const int socket = m_display->socket();
    if (socket < 0)
        return;
    m_events = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(
        m_events.get(), &QSocketNotifier::activated, this, [this] { processEvents(); });
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        m_beforeSleep
            = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                  if (!m_stopped)
                      m_display->beforeSleep();
              });
    processEvents();
}

void SceneRenderer::unwatchDisplay()
{
    QObject::disconnect(m_beforeSleep);
    m_events.reset();
}

void SceneRenderer::processEvents()
{
    if (!m_stopped)
        m_display->processEvents();
}

void SceneRenderer::sync()
{
    drawNoted();
    if (!m_stopped)
        m_display->sync();
}

void SceneRenderer::setDisplay(std::unique_ptr<Display> display)
{
    unwatchDisplay();
    if (m_display && !m_stopped)
        m_primary = m_display->primaryScreen();
    m_display = std::move(display);
    m_stopped = !m_display || m_display->lost();
    if (!m_display)
        return;
    // Its objects move with the renderer to the thread that runs it.
    if (auto *object = dynamic_cast<QObject *>(m_display.get()))
        object->setParent(this);
    m_display->attach(*this);
    if (m_stopped)
        return;
    m_mouse.reset();
    // Drawn from nothing, with every element, once due: a frame that was asked for while there
    // was no display to draw on is asked for again.
    m_scheduled = false;
    translucencyChanged();
    outputsChanged();
    if (m_started) {
        m_autoHide.start();
        watchDisplay();
    }
}

QRect SceneRenderer::primaryScreen() const
{
    return m_stopped ? m_primary : m_display->primaryScreen();
}

void SceneRenderer::displayLost()
{
    if (m_stopped)
        return;
    m_primary = m_display->primaryScreen();
    m_stopped = true;
    unwatchDisplay();
    m_autoHide.stop();
    if (m_lost)
        m_lost();
    else
        std::fprintf(stderr, "kavelo: the connection to %s was lost\n", displayName());
}

void SceneRenderer::outputsChanged()
{
    QRect area;
    for (const Display::Output &output : m_display->outputs())
        area |= output.area;
    setRefreshRate(m_display->refreshRate());
    setSceneArea(area);
}

void SceneRenderer::translucencyChanged()
{
    setTranslucent(m_display->translucent());
}

std::optional<QPoint> SceneRenderer::pointerNow()
{
    if (m_stopped)
        return std::nullopt;
    return m_display->queryPointer();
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
    for (auto &[id, entry] : m_entries) {
        if (entry.bounds.isNull())
            continue; // placed where its bounds are found
        if (const std::optional<Footprint> found = m_painter.footprintNow(*entry.element)) {
            place(entry, *found);
        } else {
            entry.bounds = QRect();
            boundsLater(id);
        }
    }
}

void SceneRenderer::place(Entry &entry, const Footprint &footprint)
{
    entry.bounds = footprint.bounds;
    entry.paints = footprint.paints;
    m_grid.insert(entry.element->id, footprint.bounds,
        [&](int top, int bottom, const std::function<void(int, int)> &range) {
            footprint.reach.spans(top, bottom, range);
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

void SceneRenderer::setRefreshRate(double hertz)
{
    if (!(hertz >= 20 && hertz <= 1000))
        hertz = 60;
    m_frameInterval = std::chrono::nanoseconds(int64_t(1e9 / hertz));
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
    note(Change::Kind::Added, &e);
}

void SceneRenderer::changed(const Element &e)
{
    note(Change::Kind::Changed, &e);
}

void SceneRenderer::removed(const Element &e)
{
    note(Change::Kind::Removed, &e);
}

void SceneRenderer::cleared()
{
    // What was noted before is cleared anyway.
    m_pending.clear();
    note(Change::Kind::Cleared, nullptr);
}

void SceneRenderer::note(Change::Kind kind, const Element *element)
{
    // A change of the element noted last replaces its note (made and changed at once, moved and
    // retexted): the element noted before goes now, and its memory serves the next one.
    if (kind == Change::Kind::Changed && !m_pending.empty()
        && m_pending.back().kind != Change::Kind::Removed && m_pending.back().element
        && m_pending.back().element->id == element->id) {
        m_pending.back().element = snapshotOf(*element);
    } else {
        m_pending.push_back({ kind, element ? snapshotOf(*element) : ElementSnapshot() });
        if (m_pending.size() >= m_compactAt)
            compactNotes();
    }
    if (std::this_thread::get_id() != m_thread)
        m_lastNoted.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    schedule();
}

// A frame's new texts are measured on every painting thread at once, before the changes are
// applied one after the other here: laying out a text is most of what making or retexting one
// costs.
void SceneRenderer::measureNewTexts(const std::vector<Change> &changes)
{
    if (!m_painter.onPaintingThread())
        return;
    m_texts.clear();
    for (const Change &change : changes) {
        const Element *e = change.element.data();
        if (e && e->kind == ElementKind::Text && change.kind != Change::Kind::Removed
            && !m_painter.textKept(*e))
            m_texts.push_back(e);
    }
    if (m_texts.size() < 2)
        return;
    m_areaPainter.measureTexts(m_texts, m_textBoxes);
    for (size_t i = 0; i < m_texts.size(); ++i)
        m_painter.keepMeasured(*m_texts[i], m_textBoxes[i]);
    m_texts.clear();
}

void SceneRenderer::compactNotes()
{
    size_t start = m_pending.size();
    while (start > 0 && m_pending[start - 1].kind != Change::Kind::Cleared)
        --start;
    struct Net
    {
        bool before = false; // drawn before these notes
        bool after = false; // there after them
        ElementSnapshot last;
    };
    std::unordered_map<ElementID, Net> nets;
    std::vector<ElementID> order;
    for (size_t i = start; i < m_pending.size(); ++i) {
        Change &change = m_pending[i];
        auto [it, first] = nets.try_emplace(change.element->id);
        if (first) {
            it->second.before = change.kind != Change::Kind::Added;
            order.push_back(change.element->id);
        }
        it->second.after = change.kind != Change::Kind::Removed;
        it->second.last = std::move(change.element);
    }
    m_pending.resize(start);
    for (ElementID id : order) {
        Net &net = nets[id];
        if (net.before || net.after) {
            const Change::Kind kind = !net.before ? Change::Kind::Added
                : net.after                       ? Change::Kind::Changed
                                                  : Change::Kind::Removed;
            m_pending.push_back({ kind, std::move(net.last) });
        }
    }
    m_compactAt = std::max(MinCompact, 2 * m_pending.size());
}

void SceneRenderer::apply(const Change &change)
{
    switch (change.kind) {
    case Change::Kind::Added:
        applyAdded(change.element);
        break;
    case Change::Kind::Changed:
        applyChanged(change.element);
        break;
    case Change::Kind::Removed:
        applyRemoved(*change.element);
        break;
    case Change::Kind::Cleared:
        applyCleared();
        break;
    }
}

void SceneRenderer::applyAdded(const ElementSnapshot &held)
{
    const Element &e = *held;
    Entry entry;
    entry.element = &e;
    entry.held = held;
    Entry &placed = m_entries[e.id] = std::move(entry);
    if (const std::optional<Footprint> found = m_painter.footprintNow(e)) {
        place(placed, *found);
        if (placed.paints)
            markListed(e.id, placed.bounds);
    } else {
        boundsLater(e.id);
    }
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
        place(it->second, m_painter.footprint(*it->second.element));
        if (it->second.paints)
            markListed(id, it->second.bounds);
    }
    m_boundsLater.clear();
}

void SceneRenderer::applyChanged(const ElementSnapshot &held)
{
    const Element &e = *held;
    auto it = m_entries.find(e.id);
    if (it == m_entries.end()) {
        applyAdded(held);
        return;
    }
    Entry &entry = it->second;
    // The element as the last frame drew it stays until this one is set up.
    const ElementSnapshot before = std::move(entry.held);
    const Look was = lookOf(*before);
    entry.element = &e;
    entry.held = held;
    // A new text is laid out anew; the old one's layout may go. The painting helpers' layouts
    // of it go as their least recently used do: forgetting it in each would cost more than
    // laying out the new one.
    const bool newContent = e.text != before->text;
    if (newContent)
        m_painter.forget(*before);
    const std::optional<Footprint> found = m_painter.footprintNow(e);
    if (!found) {
        // Drawn again where its bounds are found.
        markListed(e.id, entry.bounds);
        if (!entry.bounds.isNull())
            m_grid.remove(e.id, entry.bounds);
        m_cache.forget(e.id);
        entry.bounds = QRect();
        boundsLater(e.id);
        track(e);
        return;
    }
    const QRect bounds = found->bounds;
    entry.paints = found->paints;
    const Look look = lookOf(e);
    if (!newContent && bounds == entry.bounds && look.colourAloneDiffers(was)
        && !m_painter.translucent() && e.kind != ElementKind::Bitmap) {
        const COLORREF from = was.colour;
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
    } else if (newContent || bounds != entry.bounds || !(look == was)) {
        // Operations that change nothing visible (the same visibility again, dragging or
        // auto-hide switched on or off) do not get here and cost no painting.
        // Painted again where it was listed, and where it is listed now.
        markListed(e.id, entry.bounds);
        if (newContent || bounds != entry.bounds || !look.sameShape(was)) {
            m_cache.forget(e.id);
            m_grid.remove(e.id, entry.bounds);
            place(entry, *found);
            markListed(e.id, bounds);
        }
        entry.bounds = bounds;
    }
    track(e);
}

void SceneRenderer::applyRemoved(const Element &e)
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

void SceneRenderer::applyCleared()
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

// A frame is asked for once: whatever is noted until it runs goes with it. A frame marks what it
// paints itself.
void SceneRenderer::schedule()
{
    if (std::this_thread::get_id() == m_thread && m_inFrame)
        return;
    if (m_scheduled.exchange(true))
        return;
    post([this] { frameDue(); });
}

void SceneRenderer::frameDue()
{
    if (!m_scheduled || m_stopped)
        return; // drawn meanwhile (flush), or nothing more to draw on
    if (!m_display->ready()) {
        // readyAgain() comes back here, or the wait ends.
        m_frameTimer.start(std::max(1, int(m_frameInterval.count() / 1'000'000)));
        return;
    }
    const Clock::time_point now = Clock::now();
    // Timers count whole milliseconds: a frame comes up to one early rather than one late, so
    // that frames keep the refresh's pace.
    if (now + std::chrono::milliseconds(1) < m_nextFrame) {
        m_dueSince = m_nextFrame;
        m_frameTimer.start(
            int(std::chrono::floor<std::chrono::milliseconds>(m_nextFrame - now).count()));
        return;
    }
    if (m_dueSince == Clock::time_point() || m_dueSince > now)
        m_dueSince = now;
    // A host on another thread in the middle of its calls: the frame waits for them to pause.
    const Clock::time_point lastNoted(Clock::duration(m_lastNoted.load(std::memory_order_relaxed)));
    if (now - lastNoted < BurstPause && now - m_dueSince < MaxBurstWait) {
        m_frameTimer.start(1);
        return;
    }
    frame();
}

void SceneRenderer::readyAgain()
{
    if (m_scheduled)
        frameDue();
}

void SceneRenderer::paintWaiting()
{
    if (m_stopped)
        return;
    paintFrame({});
    readyAgain();
}

void SceneRenderer::flush()
{
    frame();
}

void SceneRenderer::drawNoted()
{
    if (std::this_thread::get_id() == m_thread && m_scheduled && !m_stopped)
        frame();
}

void SceneRenderer::frame()
{
    m_frameTimer.stop();
    m_dueSince = Clock::time_point();
    // Frames that follow each other keep to the refresh's grid; after an idle spell it starts
    // anew.
    const Clock::time_point now = Clock::now();
    m_nextFrame = now - m_nextFrame < m_frameInterval ? m_nextFrame + m_frameInterval
                                                      : now + m_frameInterval;
    std::vector<Change> changes;
    m_runLocked([&] {
        m_scheduled = false;
        changes.swap(m_pending);
        m_compactAt = MinCompact;
    });
    m_inFrame = true;
    measureNewTexts(changes);
    for (const Change &change : changes)
        apply(change);
    paintMarked();
    m_inFrame = false;
    ++m_frames;
    // The snapshots the store no longer holds go here, outside the call lock.
    changes.clear();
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

void SceneRenderer::paintMarked()
{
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
        if (over && m_display->paintsOver()) {
            for (size_t i = 0; i < areas.size(); ++i)
                paintFrame(std::span(&areas[i], 1), true, i);
        } else {
            dirty.insert(dirty.end(), areas.begin(), areas.end());
        }
        m_paintedOver.clear();
    }
    if (all || !dirty.empty()) {
        m_cache.nextRound();
        coalesce(dirty);
        const QRect whole = m_grid.area();
        paintFrame(all ? std::span(&whole, 1) : std::span<const QRect>(dirty));
    }
}

// The display hands over the canvases the frame paints, the scene paints them all, and the
// display shows them.
void SceneRenderer::paintFrame(std::span<const QRect> areas, bool over, size_t index)
{
    Display::Frame frame;
    frame.areas = areas;
    frame.over = over;
    frame.inputFromColour = m_clickThrough.empty();
    for (ElementID id : m_autoHide.hidden())
        frame.held += elementBounds(id);
    m_parts.clear();
    m_display->beginFrame(frame, m_parts);
    for (const CanvasPart &part : m_parts) {
        if (over) {
            paintCanvas(
                part.canvas, part.part,
                [this, index](QPainter &colour, QPainter *, const std::vector<QRect> &rects) {
                    for (const QRect &rect : rects)
                        paintOver(colour, index, rect);
                },
                true);
        } else {
            paintCanvas(part.canvas, part.part,
                [this](QPainter &colour, QPainter *input, const std::vector<QRect> &rects) {
                    paintAreas(colour, input, rects);
                });
        }
    }
    m_parts.clear();
    m_display->endFrame();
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
            if (entry.paints && entry.bounds.intersects(area))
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
        if (it == m_entries.end() || !it->second.paints)
            return false;
        const QRect &bounds = it->second.bounds;
        r.inPlace = recoloured.size() == 1;
        for (++it; it != m_entries.end(); ++it) {
            Entry &entry = it->second;
            if (!entry.bounds.intersects(bounds))
                continue;
            if (entry.element->kind == ElementKind::Bitmap)
                return false;
            if (r.inPlace && entry.paints) {
                if (entry.singleColour < 0)
                    entry.singleColour = m_painter.singleColour(*entry.element);
                r.inPlace
                    = ((entry.element->colour ^ r.from) & 0xFFFFFFu) != 0 && entry.singleColour;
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
        if (entry.paints && entry.bounds.intersects(area))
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
    if (!m_painter.recolour(colour, *changed->second.element, rgbOf(r.from)))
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
        if (it == m_entries.end())
            return false;
        const Entry &entry = it->second;
        return entry.paints && !entry.element->clickThrough && entry.bounds.contains(position)
            && probe.covers(*entry.element);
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

// The store tells of the element's change, as of any other: the next frame draws it.
void SceneRenderer::pointerOver(ElementID id, bool over)
{
    m_facts.pointerOver(id, over);
}

void SceneRenderer::pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
    Qt::MouseButtons buttons, ulong timestamp)
{
    if (m_stopped)
        return;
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
