// The renderer that draws the elements on a display (display.h): the elements it was told about,
// which parts of the screen they changed, the frames that paint those parts again, hit tests,
// auto-hide and the pointer's notifications. The display it draws on hands over a frame's
// canvases and shows them, and tells its events (the pointer's among them) through
// Display::Scene; the display can be replaced by another (a display that answers again after it
// was lost), which gets every element in its next frame: the elements stay here meanwhile.
//
// Frames: the store tells of changes from any thread, under the library's call lock, and they are
// only noted there (with the element as it is then), which costs the caller next to nothing. The
// renderer's thread takes what was noted and draws it as one frame: at most one per refresh of the
// display (setRefreshRate, and Display::ready for a display that says when it took the last one),
// the first at once after an idle spell, and not while a host on another thread is in the middle
// of a burst of calls (up to a bound). Only taking the notes runs under the call lock: the
// elements a frame paints are the renderer's own snapshots, so that hosts go on calling while it
// paints. The renderer's own state is its thread's alone.
//
// Every handler of the display's events runs through the RunLocked the renderer was made with
// (the library's call lock, as the library's functions run).
#pragma once

#include "areapainter.h"
#include "autohide.h"
#include "display.h"
#include "elementpainter.h"
#include "hitgrid.h"
#include "mouserouter.h"
#include "postedcalls.h"
#include "rastercache.h"
#include "renderer.h"

#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

class QThread;

namespace kavelo {

class SceneRenderer : public QObject,
                      public Renderer,
                      private AutoHide::Scene,
                      private Display::Scene
{
public:
    // How the renderer paints, for benchmarks and tests to compare; the defaults are the best.
    struct Options
    {
        // How many threads paint a large area at once, each a band of its rows (by default as
        // many as the machine has processors, up to AreaPainter::MaxThreads).
        int paintingThreads = defaultPaintingThreads();
        // The most memory the pixels kept of small elements take, so that they are not
        // rasterised for every repaint (0: none kept).
        size_t keptPixelsCap = RasterCache::DefaultCap;
        // The entries the grid's cells list for all elements beyond each one's share (fewer:
        // more elements kept as wide ones, found by their bounds).
        size_t gridPoolCells = size_t(limits::GridPoolCells);
    };

    // facts: where what the pointer does is told. runLocked: what every handler of the
    // display's events and of the renderer's own timers runs through. display: what it draws on,
    // or null until setDisplay().
    SceneRenderer(PointerFacts &facts, RunLocked runLocked, std::unique_ptr<Display> display = {});
    ~SceneRenderer() override;

    // Starts handling the display's events; call on the thread the renderer lives on.
    void start();
    // Moves the renderer, with its display, to thread, and starts it there once that thread's
    // event loop gets to it.
    void startOn(QThread *thread);
    // Handles every event the display has sent, now.
    void processEvents();
    // Waits until the display has drawn everything asked so far (tests, benchmarks).
    void sync();
    // Draws on display from now on (null: on none, as after it was lost); the next frame draws
    // every element on it. On the renderer's thread, under the call lock.
    void setDisplay(std::unique_ptr<Display> display);
    // What it draws on, or null.
    Display *display() const { return m_display.get(); }
    // Whether the display was lost, or there is none: nothing is drawn.
    bool stopped() const { return m_stopped; }
    // What the display is to its user, in messages ("the X display").
    const char *displayName() const { return m_display ? m_display->name() : "the display"; }
    // What runs once the display is lost (on the renderer's thread, under the call lock); without
    // it, one line on standard error says so.
    void setLostHandler(std::function<void()> lost) { m_lost = std::move(lost); }
    // Why nothing is drawn while there is no display (whyNothingIsDrawn).
    void setWhyNothingIsDrawn(std::string why) { m_why = std::move(why); }

    void added(const Element &element) override;
    void changed(const Element &element) override;
    void removed(const Element &element) override;
    void cleared() override;
    // The display's primary screen; while there is none, the one it had last, or the
    // application's.
    QRect primaryScreen() const override;
    std::string whyNothingIsDrawn() const override { return m_display ? std::string() : m_why; }

    // Draws whatever is waiting to be drawn, now, as one frame; on the renderer's thread.
    void flush();
    // How long a frame lasts at most: one refresh of the display.
    std::chrono::nanoseconds frameInterval() const { return m_frameInterval; }
    // How many frames were drawn so far.
    uint64_t frames() const { return m_frames; }
    // The display's refresh: frames come at most this often (the display tells it). A rate of 0
    // or one out of reason gives 60 a second.
    void setRefreshRate(double hertz);
    // Redraws everything now.
    void repaintAll();
    // The topmost shown element that takes the pointer at a position, or -1.
    ElementID hitTest(QPoint position);
    // Whether elements are drawn translucent (blended with what is beneath, smooth edges).
    bool translucent() const { return m_painter.translucent(); }
    // Switches between translucent and opaque drawing; everything is drawn again.
    void setTranslucent(bool translucent);
    const Options &options() const { return m_options; }
    void setOptions(const Options &options);
    // The pixels kept of small elements (tests, benchmarks).
    const RasterCache &rasterCache() const { return m_cache; }
    // How many paintings were shared among several threads so far.
    uint64_t sharedPaintings() const { return m_areaPainter.sharedPaintings(); }
    static int defaultPaintingThreads();
    // How many elements whose colour alone changed were given it where they show, with no
    // element painted, so far.
    uint64_t recolouredInPlace() const { return m_recolouredInPlace; }

    // Every pixel an element told about can paint lies inside this rectangle (library
    // coordinates); empty for an element it was not told about.
    QRect elementBounds(ElementID id) const;
    // The elements hidden now because the pointer is over them.
    const std::set<ElementID> &autoHidden() const { return m_autoHide.hidden(); }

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
        bool colourAloneDiffers(const Look &o) const
        {
            Look same = o;
            same.colour = colour;
            return colour != o.colour && same == *this;
        }
    };

    struct Entry : Placed
    {
        ElementSnapshot held; // what element points to, as it was when the frame took it
        int8_t singleColour = -1; // drawn opaque, whether all its pixels are of its colour
        bool paints = false; // whether painting it leaves any pixel (Footprint)
    };

    // A change the store told of, noted until a frame takes it.
    struct Change
    {
        enum class Kind : uint8_t { Added, Changed, Removed, Cleared };
        Kind kind;
        ElementSnapshot element; // null for Cleared
    };

    // An element whose colour alone changed since it was painted.
    struct Recoloured
    {
        ElementID id;
        COLORREF from; // the colour its pixels show
        bool inPlace = false; // its pixels are told from the others' by colour
    };

    static Look lookOf(const Element &element);
    const Element *find(ElementID id) const;
    // Notes a change for the next frame (under the call lock, from any thread).
    void note(Change::Kind kind, const Element *element);
    // Leaves of the notes since the last clear one for each element, with the same effect: the
    // notes of a host that calls while no frame comes (a display that does not take them) stay
    // within a few times the elements.
    void compactNotes();
    // Runs a frame once one is due; on the renderer's thread.
    void frameDue();
    // Takes the changes noted, applies them and paints what they marked.
    void frame();
    void apply(const Change &change);
    void applyAdded(const ElementSnapshot &element);
    void applyChanged(const ElementSnapshot &element);
    void applyRemoved(const Element &element);
    void applyCleared();
    void measureNewTexts(const std::vector<Change> &changes);
    // Paints whatever the changes applied marked.
    void paintMarked();
    void boundsLater(ElementID id);
    void findBoundsLater();
    void track(const Element &element);
    void untrack(ElementID id);
    void markDirty(const QRect &rect);
    // Lists the entry in the grid's cells its footprint reaches, with its bounds.
    void place(Entry &entry, const Footprint &footprint);
    void placeAll();
    // Marks the parts of bounds in the cells listing the element.
    void markListed(ElementID id, const QRect &bounds);
    // The areas to repaint, as one rectangle where they nearly fill the one bounding them.
    static void coalesce(std::vector<QRect> &dirty);
    // Whether the elements that changed only their colour can be painted over what is drawn;
    // tells each whether its colour can be given where it shows (recolourInPlace).
    bool canPaintOver(std::vector<Recoloured> &recoloured);
    // paintOver's whole work when the changed element's pixels can be told from those of the
    // elements above it by colour: false, painting nothing, when they cannot.
    bool recolourInPlace(QPainter &colour, size_t index);
    void schedule();
    // Paints one frame on the display: areas again from nothing, or, over, the index-th element
    // painted over (paintOver).
    void paintFrame(std::span<const QRect> areas, bool over = false, size_t index = 0);
    // The area the elements can be seen in: the display's outputs; everything is drawn again.
    void setSceneArea(const QRect &area);
    // Draws what was noted and not drawn yet, now, when called on the renderer's thread (sync).
    void drawNoted();
    // Marks everything to be drawn again at the next flush.
    void markAllDirty();
    // Paints the elements touching each of areas (library coordinates, not overlapping) within
    // it onto colour and, when input is not null, those taking the pointer onto input, in a solid
    // colour.
    void paintAreas(QPainter &colour, QPainter *input, const std::vector<QRect> &areas);
    // Paints the part area of a frame painted over onto colour: the index-th element whose colour
    // changed and every element above it.
    void paintOver(QPainter &colour, size_t index, const QRect &area);
    // The thread that runs the renderer's event loop starts handling its events.
    void startOnThisThread();
    // Watches the display's socket, and what it does before the thread sleeps.
    void watchDisplay();
    void unwatchDisplay();

    // Display::Scene
    void pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
        Qt::MouseButtons buttons, ulong timestamp) override;
    void outputsChanged() override;
    void translucencyChanged() override;
    void readyAgain() override;
    void paintWaiting() override;
    void displayLost() override;
    void runLocked(const std::function<void()> &call) override { m_runLocked(call); }
    void post(std::function<void()> call) override { m_posted->post(std::move(call)); }

    // AutoHide::Scene
    std::optional<QPoint> pointerNow() override;
    void listedAt(QPoint position, std::vector<ElementID> &ids) override;
    bool pointerIsOver(ElementID id, QPoint position) override;
    void pointerOver(ElementID id, bool over) override;

    PointerFacts &m_facts;
    RunLocked m_runLocked;
    Options m_options;
    ElementPainter m_painter;
    RasterCache m_cache;
    AreaPainter m_areaPainter;
    std::vector<AreaPainter::Area> m_areas; // what an area paints, kept for the next
    uint64_t m_recolouredInPlace = 0;
    HitGrid m_grid;
    MouseRouter m_mouse;
    std::map<ElementID, Entry> m_entries; // in drawing order, the topmost last
    std::vector<ElementID> m_boundsLater; // texts whose bounds wait for the painting thread
    AutoHide m_autoHide;
    std::set<ElementID> m_clickThrough;
    std::vector<QRect> m_dirty;
    std::vector<QRect> m_runs; // markListed's, reused
    std::vector<const Element *> m_texts; // measureNewTexts', reused
    std::vector<QRect> m_textBoxes;
    // Drawn opaque, an element whose colour alone changed is painted again over what is drawn,
    // with the elements above it, within its bounds: what lies beneath stays as it is.
    std::vector<Recoloured> m_recoloured;
    std::vector<Recoloured> m_paintedOver; // of redrawOver's areas, the element of each
    bool m_dirtyAll = false;
    bool m_stopped = false;

    using Clock = std::chrono::steady_clock;
    // The changes told of and not yet taken by a frame: under the call lock.
    std::vector<Change> m_pending;
    size_t m_compactAt = MinCompact; // notes that make them compacted
    static constexpr size_t MinCompact = size_t(1) << 16;
    // A frame is asked for: set by whoever notes a change, cleared when a frame takes them.
    std::atomic<bool> m_scheduled = false;
    // When a host on another thread last noted a change (nanoseconds of Clock).
    std::atomic<int64_t> m_lastNoted { 0 };
    std::thread::id m_thread = std::this_thread::get_id(); // the renderer's
    std::chrono::nanoseconds m_frameInterval { 16'666'667 };
    Clock::time_point m_nextFrame; // before it, no frame
    Clock::time_point m_dueSince; // when the frame waiting became due
    bool m_inFrame = false;
    uint64_t m_frames = 0;
    QTimer m_frameTimer;
    std::function<void()> m_lost;
    PostedCalls *m_posted; // a child: moves with the renderer
    std::unique_ptr<Display> m_display;
    std::vector<CanvasPart> m_parts; // a frame's, reused
    bool m_started = false;
    std::unique_ptr<QSocketNotifier> m_events;
    QMetaObject::Connection m_beforeSleep;
    QRect m_primary; // the primary screen the last display had
    std::string m_why;
};

} // namespace kavelo
