// Paints a list of elements within an area, each from its kept pixels where the raster cache has
// them: a large area with many elements in bands of its rows at once, the top band on the
// renderer's thread and each other band on a helper thread of its own (as many threads as the
// machine has processors, up to MaxThreads, by default).
#pragma once

#include "elementpainter.h"
#include "painthelper.h"
#include "rastercache.h"

#include <QRect>

#include <cstdint>
#include <memory>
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

    // Paints the elements of listed (in drawing order) that reach area onto colour and, when
    // input is not null, those taking the pointer onto input, in a solid colour.
    void paint(QPainter &colour, QPainter *input, const QRect &area,
        const std::vector<const Placed *> &listed);

    static constexpr int MaxThreads = 8;
    // The most threads that paint one area at once (1: the renderer's own alone). Helpers, once
    // made, stay while fewer are used: what their threads keep for painting (glyphs above all) is
    // kept for when they are used again.
    void setThreads(int threads);
    int threads() const { return m_threads; }
    // How many areas were painted in bands so far.
    uint64_t areasInBands() const { return m_areasInBands; }

    // The helpers' painters follow the renderer's: drawn translucent or not, what they keep of
    // elements.
    void setTranslucent(bool translucent);
    void forget(const Element &element);
    void clearCaches();

private:
    // Paints listed within part, with painter for those not painted from their kept pixels
    // (kept: what the cache prepared for each, or null).
    void paintListed(ElementPainter &painter, QPainter &colour, QPainter *input, const QRect &part,
        const std::vector<const Placed *> &listed,
        const std::vector<const RasterCache::Entry *> *kept);
    // False when the painters or the area do not allow painting in bands.
    bool paintInBands(QPainter &colour, QPainter *input, const QRect &area,
        const std::vector<const Placed *> &listed);

    // A thread that paints one band, with its own painter (its own fonts and texts).
    struct Helper
    {
        Helper();
        PaintHelper thread;
        ElementPainter painter;
    };

    ElementPainter &m_painter;
    RasterCache &m_cache;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    int m_threads = 1;
    std::vector<const RasterCache::Entry *> m_kept; // for each listed element, its kept pixels
    uint64_t m_areasInBands = 0;
};

} // namespace kavelo
