// Keeps the pixels of small elements drawn without blending, where every pixel an element touches
// is set to its colour and every other one is left alone, as one bit per pixel: painting such an
// element again sets its colour where its bits are set instead of rasterising it again. A colour,
// visibility or click-through change keeps the bits; anything that moves or reshapes the element
// lets them go.
//
// All bits together stay within a fixed cap. When an element does not fit, room is made by
// dropping the oldest elements not painted since the current round of painting began
// (nextRound); when there is none, the element is painted directly and not kept, so that a
// repaint of more elements than fit keeps what it has rather than dropping and making bits for
// every element in turn.
#pragma once

#include "element.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

class QPainter;

namespace kavelo {

class ElementPainter;

class RasterCache
{
public:
    // Elements whose bounds are wider or higher than this are always painted directly.
    static constexpr int MaxSide = 128;
    static constexpr size_t DefaultCap = size_t(16) << 20;
    // What the cap counts for each element kept, besides its bits.
    static constexpr size_t EntryOverhead = 96;

    explicit RasterCache(size_t cap = DefaultCap)
        : m_cap(cap)
    { }

    // Paints the element (whose bounds are given) onto colour and, when input is not null, onto
    // input in solid black, within area (the painters' coordinates), from its kept bits, made
    // first if need be. False when it cannot: the painter blends, the element has pixels of
    // several colours or partly covered ones, is too large, or a painter does not draw on an
    // image through a whole-pixel translation. The caller then paints it directly.
    bool paint(ElementPainter &painter, const Element &element, const QRect &bounds,
        QPainter &colour, QPainter *input, const QRect &area);

    // The element's pixels changed shape, or it is gone.
    void forget(ElementID id);
    void clear();
    // A round of painting begins: what is painted from now on is not dropped to make room
    // until the next round.
    void nextRound() { ++m_round; }

    void setCap(size_t cap);
    size_t cap() const { return m_cap; }
    // What the kept elements count against the cap.
    size_t bytes() const { return m_bytes; }
    // Whether the element's bits are kept.
    bool holds(ElementID id) const;

private:
    struct Entry
    {
        QRect bounds;
        int stride = 0; // bytes per row of bits
        std::vector<uint8_t> bits; // empty: the element cannot be kept (painted directly)
        uint64_t round = 0; // when it was last painted
        size_t cost() const { return bits.size() + EntryOverhead; }
    };

    // The bits of the element, made and kept if there is room; null when it cannot be kept.
    const Entry *entryFor(ElementPainter &painter, const Element &element, const QRect &bounds);
    bool makeRoom(size_t needed);
    void drop(std::unordered_map<ElementID, Entry>::iterator it);

    size_t m_cap;
    size_t m_bytes = 0;
    uint64_t m_round = 1;
    std::unordered_map<ElementID, Entry> m_entries;
    std::deque<ElementID> m_order; // when elements were kept, the oldest first; may hold stale ids
    QImage m_scratch; // Alpha8, where an element is rasterised before its bits are taken
};

} // namespace kavelo
