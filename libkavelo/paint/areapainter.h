// Paints lists of elements within areas, each from its kept pixels where the raster cache has
// them, on several threads at once: the areas, and large ones in bands of their rows, are shared
// out among the renderer's thread and helper threads of their own (as many threads as the machine
// has processors, up to MaxThreads, by default), each taking the next part as it finishes one.
#pragma once

#include "elementpainter.h"
#include "paintthread.h"
#include "rastercache.h"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace kavelo {

// An element as the scene placed it: every pixel it paints lies within bounds.
struct Placed
{
    const Element *element = nullptr; // the store's, valid until it is removed
    QRect bounds;
};

class AreaPainter
{
public:
    // painter and cache: the renderer's own, used on its thread.
    AreaPainter(ElementPainter &painter, RasterCache &cache);
    ~AreaPainter();

    // An area to paint, and the elements that reach it in drawing order.
    struct Area
    {
        QRect rect;
        std::vector<const Placed *> listed;
    };
    // Paints each area's elements within it (the areas do not overlap) onto colour and, when
    // input is not null, those taking the pointer onto input, in a solid colour; the painters
    // are in the areas' coordinates, and clipped further to each area in turn.
    void paint(QPainter &colour, QPainter *input, std::span<const Area> areas);

    // Measures the boxes of texts (elements of kind Text) on every painting thread at once:
    // boxes[i] is texts[i]'s, as the renderer's painter would measure it.
    void measureTexts(const std::vector<const Element *> &texts, std::vector<QRect> &boxes);

    static constexpr int MaxThreads = 8;
    // The most threads that paint at once (1: the renderer's own alone). Helpers, once made,
    // stay while fewer are used: what their threads keep for painting (glyphs above all) is
    // kept for when they are used again.
    void setThreads(int threads);
    int threads() const { return m_threads; }
    // How many paintings were shared among several threads so far.
    uint64_t sharedPaintings() const { return m_shared; }

    // The helpers' painters follow the renderer's: drawn translucent or not, what they keep of
    // elements.
    void setTranslucent(bool translucent);
    void forget(const Element &element);
    void clearCaches();

private:
    // A part of an area, painted by one thread.
    struct Part
    {
        QRect rect;
        const Area *area;
        const RasterCache::Entry *const *kept; // for each of the area's elements, or null
    };

    // Paints listed within part, with painter for those not painted from their kept pixels
    // (kept: what the cache prepared for each, or null).
    void paintListed(ElementPainter &painter, QPainter &colour, QPainter *input, const QRect &part,
        const std::vector<const Placed *> &listed, const RasterCache::Entry *const *kept);
    // Paints every area here, one after the other.
    void paintHere(QPainter &colour, QPainter *input, std::span<const Area> areas);
    // Fills m_parts with the areas' parts; false when fewer than two, or the painters do not
    // allow sharing them.
    bool share(QPainter &colour, QPainter *input, std::span<const Area> areas);
    // Paints the parts from next on, taking each in turn, until none is left.
    void paintParts(ElementPainter &painter, QPainter &colour, QPainter *input);
    // Runs work here while the first helpers run what they were started with, then waits for
    // them; a failure of either is thrown once all are done (stopHelpers tells them to stop
    // taking work).
    void alongsideHelpers(size_t helpers, const std::function<void()> &work,
        const std::function<void()> &stopHelpers);
    // Whether listed holds an element whose pixels depend on where the clip cuts it.
    bool cutByClip(const std::vector<const Placed *> &listed) const;

    // A thread that paints parts, with its own painter (its own fonts and texts).
    struct Helper
    {
        Helper();
        PaintThread thread;
        ElementPainter painter;
    };

    ElementPainter &m_painter;
    RasterCache &m_cache;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    int m_threads = 1;
    std::vector<const RasterCache::Entry *> m_kept; // for each area's elements, their kept pixels
    std::vector<Part> m_parts;
    std::atomic<size_t> m_next { 0 }; // the next part a thread takes
    uint64_t m_shared = 0;
};

} // namespace kavelo
