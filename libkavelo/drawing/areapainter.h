// Paints a list of elements within an area, each from its kept pixels where the raster cache has
// them: a large area with many elements in two halves of its rows at once, the upper half on the
// renderer's thread and the lower half on a helper thread (on a machine with more than one
// processor, the default).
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

    // Whether a large area is painted by two threads. The helper, once made, stays while this is
    // off: what its thread keeps for painting (glyphs above all) is kept for when it is on again.
    void setInHalves(bool inHalves);
    bool inHalves() const { return m_inHalves; }
    // How many areas were painted in halves so far.
    uint64_t areasInHalves() const { return m_areasInHalves; }

    // The helper's painter follows the renderer's: drawn translucent or not, what it keeps of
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
    // False when the painters or the area do not allow painting in halves.
    bool paintInHalves(QPainter &colour, QPainter *input, const QRect &area,
        const std::vector<const Placed *> &listed);

    ElementPainter &m_painter;
    RasterCache &m_cache;
    ElementPainter m_helperPainter; // the helper's own, with its own fonts and texts
    std::unique_ptr<PaintHelper> m_helper; // paints the lower half of large areas, once made
    bool m_inHalves = false;
    std::vector<const RasterCache::Entry *> m_kept; // for each listed element, its kept pixels
    uint64_t m_areasInHalves = 0;
};

} // namespace kavelo
