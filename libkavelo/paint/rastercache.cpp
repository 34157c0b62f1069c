/*
 * Keeps opaque elements as one bit per pixel, so that painting them again only writes their colour
 * where a bit is set. prepare() turns away what bits cannot serve, entryFor() remembers an element
 * at first sight and makes its bits at a later one, and paintKept() writes them out through a
 * Target. An entry leaves Seen for Kept or Direct and stays so until dropped. m_bytes is held
 * against m_cap, and m_order, which decides what is dropped first, has to name every entry but may
 * name dropped ids too.
 */
#include "rastercache.h"

#include "elementpainter.h"
#include "imagetarget.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace kavelo {

namespace {

bool wideFormat(QImage::Format format)
{
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_ARGB32
        || format == QImage::Format_RGB32;
}

// Calls set(x) for every pixel x of [from, to] (offsets into the row) whose bit is set.
template <typename Set> void forEachSet(const uint8_t *row, int from, int to, Set set)
{
    const int first = from >> 3, last = to >> 3;
    for (int k = first; k <= last; ++k) {
        unsigned byte = row[k];
        if (byte == 0)
            continue;
        // With from 5 and to 17 the first byte keeps bits 5 to 7 (0xE0) and the third keeps bits 0
        // and 1 (0x03), pixels 16 and 17; when both ends share a byte, both masks apply.
        if (k == first)
            byte &= 0xFFu << (from & 7);
        if (k == last)
            byte &= 0xFFu >> (7 - (to & 7));
        while (byte) {
            set(k * 8 + __builtin_ctz(byte));
            byte &= byte - 1;
        }
    }
}

} // namespace

RasterCache::RasterCache(size_t cap)
    : m_cap(cap)
{ }

RasterCache::~RasterCache() = default;

bool RasterCache::holds(ElementID id) const
{
    auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.state == State::Kept;
}

void RasterCache::forget(ElementID id)
{
    auto it = m_entries.find(id);
    if (it != m_entries.end())
        drop(it);
}

void RasterCache::clear()
{
    m_entries.clear();
    m_order.clear();
    m_bytes = 0;
}

void RasterCache::setCap(size_t cap)
{
    m_cap = cap;
    while (m_bytes > m_cap && !m_order.empty()) {
        auto it = m_entries.find(m_order.front());
        // Taken off before drop(), which may compact the order: that would remove this id already,
        // and a pop afterwards would take the id of a living entry.
        m_order.pop_front();
        if (it != m_entries.end())
            drop(it);
    }
}

void RasterCache::drop(std::unordered_map<ElementID, Entry>::iterator it)
{
    m_bytes -= it->second.cost();
    m_entries.erase(it);
    // Ids of dropped elements stay in the order until they come up; it is compacted when they
    // are most of it.
    if (m_order.size() > 64 && m_order.size() > 2 * m_entries.size()) {
        // With 100 ids and 40 entries, 100 exceeds 80 and the order is rebuilt in the same
        // sequence; an id dropped and added again may stand in it twice.
        std::deque<ElementID> kept;
        for (ElementID id : m_order) {
            if (m_entries.count(id))
                kept.push_back(id);
        }
        m_order.swap(kept);
    }
}

// False when the room cannot be had, though entries may have been dropped by then. With a cap of
// 1000, 900 in use and 300 needed, it drops until at most 700 are in use.
bool RasterCache::makeRoom(size_t needed, bool dropKept)
{
    // Each id is looked at once at most: those painted this round, and kept ones when they are
    // not to be dropped, go to the back. Dropping may compact the order and shorten it.
    for (size_t left = m_order.size(); m_bytes + needed > m_cap && left > 0 && !m_order.empty();
         --left) {
        const ElementID id = m_order.front();
        m_order.pop_front();
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        if (it->second.round == m_round || (!dropKept && it->second.state == State::Kept)) {
            m_order.push_back(id);
            continue;
        }
        drop(it);
    }
    return m_bytes + needed <= m_cap;
}

// Gives the entry only when its bits are kept, and null when the element has to be painted
// directly; the pointer holds until that entry is dropped.
const RasterCache::Entry *RasterCache::entryFor(
    ElementPainter &painter, const Element &e, const QRect &bounds)
{
    auto it = m_entries.find(e.id);
    if (it != m_entries.end() && it->second.bounds != bounds) {
        drop(it); // reshaped without being forgotten: seen anew
        it = m_entries.end();
    }
    if (it == m_entries.end()) {
        // Most elements are painted once only: they are painted directly and only remembered,
        // and their bits are made the second time. Remembering one never drops bits.
        if (!makeRoom(EntryOverhead, false))
            return nullptr;
        Entry entry;
        entry.bounds = bounds;
        entry.round = m_round;
        m_bytes += entry.cost();
        m_order.push_back(e.id);
        m_entries.emplace(e.id, std::move(entry));
        return nullptr;
    }
    Entry &entry = it->second;
    // Set before makeRoom() below, which spares entries of this round: otherwise it could drop the
    // very entry being filled and leave the reference dangling.
    entry.round = m_round;
    if (entry.state != State::Seen)
        return entry.state == State::Kept ? &entry : nullptr;

    // 13 pixels by 10 rows take 2 bytes a row, 20 in all. Without room for them the entry stays
    // Seen, so the next painting tries again.
    const int stride = (bounds.width() + 7) / 8;
    const size_t size = size_t(stride) * size_t(bounds.height());
    if (!makeRoom(size, true))
        return nullptr;
    // One painter on the scratch image serves every element: beginning one costs more than
    // rasterising a small element.
    if (!m_scratchPainter) {
        m_scratch = QImage(MaxSide, MaxSide, QImage::Format_Alpha8);
        m_scratch.fill(0);
        m_scratchPainter = std::make_unique<QPainter>(&m_scratch);
    }
    uchar *scratch = m_scratch.bits();
    const qsizetype scratchLine = m_scratch.bytesPerLine();
    // Clears whole groups of eight, 16 bytes for a width of 13, because the packing below reads
    // whole groups and must find zeros beyond the width.
    for (int y = 0; y < bounds.height(); ++y)
        std::memset(scratch + y * scratchLine, 0, size_t(stride) * 8);
    // The last element's translation is undone first, so that the new clip is in scratch pixels;
    // it replaces the last clip and keeps the pen out of the columns beyond the width.
    m_scratchPainter->resetTransform();
    m_scratchPainter->setClipRect(QRect(QPoint(0, 0), bounds.size()));
    m_scratchPainter->translate(-bounds.topLeft());
    painter.paint(*m_scratchPainter, e, QColor(Qt::black));

    std::vector<uint8_t> bits(size, 0);
    uint64_t partial = 0; // pixels neither covered nor left alone, anywhere
    for (int y = 0; y < bounds.height(); ++y) {
        const uchar *line = scratch + y * scratchLine;
        uint8_t *row = bits.data() + size_t(y) * size_t(stride);
        for (int k = 0; k < stride; ++k) {
            uint64_t eight;
            // On a little-endian machine the lowest byte is the leftmost pixel, which becomes bit
            // 0 as forEachSet() expects: alphas 0, 0, 255, 255 and four zeros give 0x0C.
            std::memcpy(&eight, line + k * 8, 8);
            if (eight == 0)
                continue;
            uint8_t byte = 0;
            for (int i = 0; i < 8; ++i) {
                const unsigned v = unsigned(eight >> (8 * i)) & 0xFFu;
                byte |= uint8_t(unsigned(v == 0xFF) << i);
                partial |= uint64_t(v != 0 && v != 0xFF);
            }
            row[k] = byte;
        }
    }
    if (partial) {
        // Partly covered pixels blend with what is beneath: such an element is always painted
        // directly.
        entry.state = State::Direct;
        return nullptr;
    }
    m_bytes += size;
    entry.state = State::Kept;
    entry.stride = stride;
    entry.bits = std::move(bits);
    return &entry;
}

bool RasterCache::paint(ElementPainter &painter, const Element &e, const QRect &bounds,
    QPainter &colour, QPainter *input, const QRect &area)
{
    const Entry *entry = prepare(painter, e, bounds, colour, input);
    if (entry)
        paintKept(*entry, e, Target(colour, input), input != nullptr, area);
    return entry;
}

const RasterCache::Entry *RasterCache::prepare(ElementPainter &painter, const Element &e,
    const QRect &bounds, QPainter &colour, QPainter *input)
{
    // Tested before entryFor(), so that such elements take up no entry: a single bit per pixel can
    // hold neither blending nor a bitmap's own colours.
    if (painter.translucent() || e.kind == ElementKind::Bitmap || bounds.isEmpty()
        || bounds.width() > MaxSide || bounds.height() > MaxSide)
        return nullptr;
    const std::optional<ImageTarget> colourImage = ImageTarget::of(colour);
    const std::optional<ImageTarget> inputImage
        = input ? ImageTarget::of(*input) : std::optional<ImageTarget>();
    if (!colourImage || !wideFormat(colourImage->image->format()) || (input && !inputImage)
        || (inputImage && inputImage->image->format() != QImage::Format_Alpha8))
        return nullptr;
    return entryFor(painter, e, bounds);
}

RasterCache::Target::Target(QPainter &colourPainter, QPainter *inputPainter)
{
    const std::optional<ImageTarget> colourTarget = ImageTarget::of(colourPainter);
    const std::optional<ImageTarget> inputTarget
        = inputPainter ? ImageTarget::of(*inputPainter) : std::optional<ImageTarget>();
    if (!colourTarget || (inputPainter && !inputTarget))
        return; // not the painters bits are prepared for
    QImage *colourImage = colourTarget->image;
    QImage *inputImage = inputTarget ? inputTarget->image : nullptr;
    colourOffset = colourTarget->offset;
    if (inputTarget)
        inputOffset = inputTarget->offset;
    // The offset leads from library coordinates to image pixels, so its negative brings the
    // image's rectangle back: a 200 by 100 image at offset (-300, -50) covers x 300 to 499 and y
    // 50 to 149.
    limit = colourImage->rect().translated(-colourOffset);
    if (colourPainter.hasClipping())
        limit &= colourPainter.clipBoundingRect().toAlignedRect();
    // The painters keep the images to themselves: taking their pixels copies nothing.
    colour = colourImage->bits();
    colourLine = colourImage->bytesPerLine();
    if (inputImage) {
        limit &= inputImage->rect().translated(-inputOffset);
        input = inputImage->bits();
        inputLine = inputImage->bytesPerLine();
    }
}

void RasterCache::paintKept(const Entry &entry, const Element &e, const Target &target,
    bool takesPointer, const QRect &area)
{
    if (!target.colour)
        return;
    const QRect &bounds = entry.bounds;
    const QRect part = bounds & area & target.limit;
    if (part.isEmpty())
        return;
    const uint32_t pixel = QColor(e.color().rgb()).rgba(); // opaque
    const int from = part.left() - bounds.left(), to = part.right() - bounds.left();
    uchar *inputBits = takesPointer ? target.input : nullptr;
    const QPoint colourOffset = target.colourOffset, inputOffset = target.inputOffset;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uint8_t *row = entry.bits.data() + size_t(y - bounds.top()) * size_t(entry.stride);
        // Points at the pixel of bounds.left(), which may lie left of the image when the element
        // sticks out; only offsets between from and to, already cut to the limit, are written.
        auto *line = reinterpret_cast<uint32_t *>(
                         target.colour + (y + colourOffset.y()) * target.colourLine)
            + bounds.left() + colourOffset.x();
        uchar *mask = inputBits
            ? inputBits + (y + inputOffset.y()) * target.inputLine + bounds.left() + inputOffset.x()
            : nullptr;
        if (mask) {
            forEachSet(row, from, to, [&](int x) {
                line[x] = pixel;
                mask[x] = 0xFF;
            });
        } else {
            forEachSet(row, from, to, [&](int x) { line[x] = pixel; });
        }
    }
}

} // namespace kavelo
