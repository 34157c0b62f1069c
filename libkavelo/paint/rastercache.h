// Keeps the pixels of small elements drawn without blending, where every pixel an element touches
// is set to its colour and every other one is left alone, as one bit per pixel: painting such an
// element again sets its colour where its bits are set instead of rasterising it again. The bits
// are made when an element is painted the second time: most are painted once only. A colour,
// visibility or click-through change keeps the bits; anything that moves or reshapes the element
// lets them go.
//
// All bits together stay within a fixed cap. When an element does not fit, room is made by
// dropping the oldest elements not painted since the current round of painting began
// (nextRound); when there is none, the element is painted directly and not kept, so that a
// repaint of more elements than fit keeps what it has rather than dropping and making bits for
// every element in turn. Remembering that an element was seen drops only other such memories.
#pragma once

#include "element.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

    explicit RasterCache(size_t cap = DefaultCap);
    ~RasterCache();
    RasterCache(const RasterCache &) = delete;
    RasterCache &operator=(const RasterCache &) = delete;

    // Paints the element (whose bounds are given) onto colour and, when input is not null, onto
    // input in solid black, within area (the painters' coordinates), from its kept bits, made
    // first if need be. False when it cannot: the painter blends, the element has pixels of
    // several colours or partly covered ones, is too large, or a painter does not draw on an
    // image through a whole-pixel translation. The caller then paints it directly.
    bool paint(ElementPainter &painter, const Element &element, const QRect &bounds,
        QPainter &colour, QPainter *input, const QRect &area);

    // What is kept of one element.
    struct Entry;
    // The images two painters draw on, as kept bits are set on them: taken once for many
    // elements. input may be null.
    struct Target
    {
        Target(QPainter &colour, QPainter *input);
        uchar *colour = nullptr; // null when the painter draws on no image the bits can be set on
        uchar *input = nullptr;
        qsizetype colourLine = 0, inputLine = 0; // bytes per line
        QPoint colourOffset, inputOffset; // from the painters' coordinates to the images' pixels
        QRect limit; // the painters' coordinates where both may draw (their clip, their images)
    };
    // paint() in two steps, for painting one area in parts on several threads: prepare, on the
    // thread that owns the cache, gives the element's bits (made first if need be) or null when
    // it is to be painted directly; paintKept paints them within area, onto the target's input
    // image too when takesPointer, and changes nothing of the cache, so that several threads may
    // paint from it at once until the next prepare.
    const Entry *prepare(ElementPainter &painter, const Element &element, const QRect &bounds,
        QPainter &colour, QPainter *input);
    static void paintKept(const Entry &entry, const Element &element, const Target &target,
        bool takesPointer, const QRect &area);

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
    enum class State : uint8_t {
        Seen, // painted once, directly
        Kept, // painted from its bits
        Direct, // always painted directly: it has partly covered pixels
    };

public:
    struct Entry
    {
        QRect bounds;
        State state = State::Seen;
        int stride = 0; // bytes per row of bits
        std::vector<uint8_t> bits;
        uint64_t round = 0; // when it was last painted
        size_t cost() const { return bits.size() + EntryOverhead; }
    };

private:
    // The bits of the element, made and kept the second time it is painted if there is room;
    // null when it is to be painted directly.
    const Entry *entryFor(ElementPainter &painter, const Element &element, const QRect &bounds);
    // Drops the oldest elements not painted this round, and only those seen when dropKept is
    // false, until needed more bytes fit; false when they do not.
    bool makeRoom(size_t needed, bool dropKept);
    void drop(std::unordered_map<ElementID, Entry>::iterator it);

    size_t m_cap;
    size_t m_bytes = 0;
    uint64_t m_round = 1;
    std::unordered_map<ElementID, Entry> m_entries;
    std::deque<ElementID> m_order; // when elements were kept, the oldest first; may hold stale ids
    QImage m_scratch; // Alpha8, where an element is rasterised before its bits are taken
    std::unique_ptr<QPainter> m_scratchPainter; // on m_scratch, kept for the next element
};

} // namespace kavelo
