// What every display backend's renderer shares: the elements it was told about, which parts of
// the screen they changed, painting a part again, hit tests, auto-hide and the pointer's
// notifications. A backend adds its surfaces and its connection's events: it says which area the
// elements can be seen in (setSceneArea), redraws the parts it is given (redraw), tells the
// pointer's events in library coordinates (pointer) and, for auto-hide, where the pointer is now
// (queryPointer).
//
// Every change only marks the area it touches; the marked areas are redrawn together once control
// returns to the event loop of the renderer's thread, so that making many elements costs no
// drawing per element. Every handler runs under the library's call lock, as the library's
// functions do.
#pragma once

#include "drawing/elementpainter.h"
#include "drawing/hitgrid.h"
#include "drawing/mouserouter.h"
#include "drawing/painthelper.h"
#include "drawing/rastercache.h"
#include "postedcalls.h"
#include "renderer.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kavelo {

class SceneRenderer : public QObject, public Renderer
{
public:
    explicit SceneRenderer(PointerFacts &facts);
    ~SceneRenderer() override;

    // Starts handling the display's events; call on the thread the renderer lives on.
    virtual void start() { startOnThisThread(); }
    // Whether the display was lost: nothing is drawn any more.
    bool stopped() const { return m_stopped; }
    // What the display is to its user, in messages ("the X display").
    virtual const char *displayName() const { return "the display"; }
    // What runs once the display is lost (on the renderer's thread, under the call lock); without
    // it, one line on standard error says so.
    void setLostHandler(std::function<void()> lost) { m_lost = std::move(lost); }

    void added(const Element &element) override;
    void changed(const Element &element) override;
    void removed(const Element &element) override;
    void cleared() override;

    // Paints whatever is waiting to be painted, now.
    void flush();
    // Redraws everything now.
    void repaintAll();
    // The topmost shown element that takes the pointer at a position, or -1.
    ElementID hitTest(QPoint position);
    // Whether elements are drawn translucent (blended with what is beneath, smooth edges).
    bool translucent() const { return m_painter.translucent(); }
    // Switches between translucent and opaque drawing; everything is drawn again.
    void setTranslucent(bool translucent);
    // The pixels kept of small elements, so that they are not rasterised for every repaint.
    RasterCache &rasterCache() { return m_cache; }
    // Whether a large area is painted by two threads, each taking half of its rows (on a machine
    // with more than one processor, the default).
    void setPaintInHalves(bool inHalves);
    bool paintsInHalves() const { return m_inHalves; }
    // How many areas were painted in halves so far.
    uint64_t areasPaintedInHalves() const { return m_areasInHalves; }
    // How many elements whose colour alone changed were given it where they show, with no
    // element painted, so far.
    uint64_t recolouredInPlace() const { return m_recolouredInPlace; }

protected:
    // The parts to draw again, in library coordinates: everything, or each of dirty (which may
    // overlap). inputFromBounding: no element is click-through, so the pixels that take the
    // pointer are the drawn ones.
    virtual void redraw(bool all, const std::vector<QRect> &dirty, bool inputFromBounding) = 0;
    // Where the pointer is now, in library coordinates, if the backend can tell.
    virtual std::optional<QPoint> queryPointer() = 0;
    // Paints each of areas (library coordinates) in turn over what is drawn there, without
    // clearing it, through paintOver with its index; neither which pixels are drawn nor those
    // that take the pointer change. False when the backend cannot: the areas are then redrawn.
    virtual bool redrawOver(const std::vector<QRect> &areas)
    {
        (void)areas;
        return false;
    }

    // The area the elements can be seen in, in library coordinates; everything is drawn again.
    void setSceneArea(const QRect &area);
    const QRect &sceneArea() const { return m_grid.area(); }
    // Marks everything to be drawn again at the next flush.
    void markAllDirty();
    // Every pixel an element told about can paint lies inside this rectangle (library
    // coordinates); empty for an element it was not told about.
    QRect elementBounds(ElementID id) const;
    // Paints the elements touching area (library coordinates) onto colour and, when input is not
    // null, those taking the pointer onto input, in a solid colour.
    void paintArea(QPainter &colour, QPainter *input, const QRect &area);
    // Paints the part area of redrawOver's index-th area onto colour: the element whose colour
    // changed and every element above it.
    void paintOver(QPainter &colour, size_t index, const QRect &area);
    // The pointer did something on the overlay, at a position in library coordinates.
    void pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
        Qt::MouseButtons buttons, ulong timestamp);
    // The thread that runs the renderer's event loop starts handling its events.
    void startOnThisThread();
    // The display is gone: nothing is drawn any more and the pointer is no longer looked at.
    void displayLost();
    // Runs call on the renderer's thread once its event loop gets to it; from any thread.
    void post(std::function<void()> call) { m_posted->post(std::move(call)); }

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

    struct Entry
    {
        const Element *element = nullptr; // the store's, valid until it is removed
        QRect bounds;
        Look look;
        int8_t singleColour = -1; // drawn opaque, whether all its pixels are of its colour
    };

    // An element whose colour alone changed since it was painted.
    struct Recoloured
    {
        ElementID id;
        COLORREF from; // the colour its pixels show
        bool inPlace = false; // its pixels are told from the others' by colour
    };

    static Look lookOf(const Element &element);
    // Paints the listed elements within part, with painter for those not painted from their
    // kept pixels (kept: what the cache prepared for each, or null).
    void paintListed(ElementPainter &painter, QPainter &colour, QPainter *input, const QRect &part,
        const std::vector<const RasterCache::Entry *> *kept);
    // paintArea's painting of the listed elements on two threads; false when the painters do
    // not allow it.
    bool paintInHalves(QPainter &colour, QPainter *input, const QRect &area);
    const Element *find(ElementID id) const;
    void boundsLater(ElementID id);
    void findBoundsLater();
    void track(const Element &element);
    void untrack(ElementID id);
    void updateAutoHideTimer();
    void markDirty(const QRect &rect);
    // The areas to repaint, as one rectangle where they nearly fill the one bounding them.
    static void coalesce(std::vector<QRect> &dirty);
    // Whether the elements that changed only their colour can be painted over what is drawn;
    // tells each whether its colour can be given where it shows (recolourInPlace).
    bool canPaintOver(std::vector<Recoloured> &recoloured);
    // paintOver's whole work when the changed element's pixels can be told from those of the
    // elements above it by colour: false, painting nothing, when they cannot.
    bool recolourInPlace(QPainter &colour, size_t index);
    void schedule();
    void flushLocked();
    void pollAutoHide();
    void checkAutoHide(QPoint position);

    PointerFacts &m_facts;
    ElementPainter m_painter;
    RasterCache m_cache;
    ElementPainter m_helperPainter; // the helper's own, with its own fonts and texts
    std::unique_ptr<PaintHelper> m_helper; // paints the lower half of large areas, once made
    bool m_inHalves = false;
    std::vector<const Entry *> m_listed; // the elements an area paints, in drawing order
    std::vector<const RasterCache::Entry *> m_kept; // for each, its kept pixels, if any
    uint64_t m_areasInHalves = 0;
    uint64_t m_recolouredInPlace = 0;
    HitGrid m_grid;
    MouseRouter m_mouse;
    std::map<ElementID, Entry> m_entries; // in drawing order, the topmost last
    std::vector<ElementID> m_boundsLater; // texts whose bounds wait for the painting thread
    std::set<ElementID> m_autoHide; // auto-hide on and not hidden by operation
    std::set<ElementID> m_autoHidden; // of those, hidden now because the pointer is over them
    QPoint m_autoHidePointer; // where the pointer was when auto-hide was last looked at
    bool m_autoHideStale = true; // auto-hide elements changed since
    std::set<ElementID> m_clickThrough;
    std::vector<QRect> m_dirty;
    // Drawn opaque, an element whose colour alone changed is painted again over what is drawn,
    // with the elements above it, within its bounds: what lies beneath stays as it is.
    std::vector<Recoloured> m_recoloured;
    std::vector<Recoloured> m_paintedOver; // of redrawOver's areas, the element of each
    bool m_dirtyAll = false;
    bool m_scheduled = false;
    bool m_stopped = false;
    std::function<void()> m_lost;
    QTimer m_autoHideTimer;
    PostedCalls *m_posted; // a child: moves with the renderer
    std::thread::id m_threadId; // of the thread that handles the events, once started
};

} // namespace kavelo
