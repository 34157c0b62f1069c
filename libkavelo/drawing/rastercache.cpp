#include "rastercache.h"

#include "drawing/elementpainter.h"

#include <QPainter>

#include <cmath>

namespace kavelo {

namespace {

// The image a painter draws on and the whole-pixel offset from its coordinates to the image's
// pixels, if it is one the bits can be set on directly.
QImage *imageOf(QPainter &painter, QPoint &offset)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->devicePixelRatio() != 1.0)
        return nullptr;
    const QTransform t = painter.combinedTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx())
        || t.dy() != std::floor(t.dy()))
        return nullptr;
    offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

bool wideFormat(QImage::Format format)
{
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_ARGB32
        || format == QImage::Format_RGB32;
}

// Calls set(x) for every pixel x of [from, to] (offsets into the row) whose bit is set.
template <typename Set> void forEachSet(const uint8_t *row, int from, int to, Set set)
{
    int x = from;
    while (x <= to) {
        const uint8_t byte = row[x >> 3];
        if (byte == 0) {
            x = (x | 7) + 1; // the rest of an empty byte
            continue;
        }
        if ((byte >> (x & 7)) & 1)
            set(x);
        ++x;
    }
}

} // namespace

bool RasterCache::holds(ElementID id) const
{
    auto it = m_entries.find(id);
    return it != m_entries.end() && !it->second.bits.empty();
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
        std::deque<ElementID> kept;
        for (ElementID id : m_order) {
            if (m_entries.count(id))
                kept.push_back(id);
        }
        m_order.swap(kept);
    }
}

bool RasterCache::makeRoom(size_t needed)
{
    // Each id is looked at once at most: those painted this round go to the back.
    for (size_t left = m_order.size(); m_bytes + needed > m_cap && left > 0; --left) {
        const ElementID id = m_order.front();
        m_order.pop_front();
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        if (it->second.round == m_round) {
            m_order.push_back(id);
            continue;
        }
        drop(it);
    }
    return m_bytes + needed <= m_cap;
}

const RasterCache::Entry *RasterCache::entryFor(
    ElementPainter &painter, const Element &e, const QRect &bounds)
{
    auto it = m_entries.find(e.id);
    if (it != m_entries.end()) {
        if (it->second.bounds == bounds) {
            it->second.round = m_round;
            return it->second.bits.empty() ? nullptr : &it->second;
        }
        drop(it); // reshaped without being forgotten: made again
    }
    const int stride = (bounds.width() + 7) / 8;
    const size_t size = size_t(stride) * size_t(bounds.height());
    if (!makeRoom(size + EntryOverhead))
        return nullptr;

    if (m_scratch.width() < bounds.width() || m_scratch.height() < bounds.height())
        m_scratch = QImage(MaxSide, MaxSide, QImage::Format_Alpha8);
    m_scratch.fill(0);
    {
        QPainter p(&m_scratch);
        p.setClipRect(QRect(QPoint(0, 0), bounds.size()));
        p.translate(-bounds.topLeft());
        painter.paint(p, e, QColor(Qt::black));
    }
    Entry entry;
    entry.bounds = bounds;
    entry.round = m_round;
    entry.stride = stride;
    entry.bits.assign(size, 0);
    bool binary = true;
    for (int y = 0; y < bounds.height() && binary; ++y) {
        const uchar *line = m_scratch.constScanLine(y);
        uint8_t *row = entry.bits.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < bounds.width(); ++x) {
            if (line[x] == 0xFF)
                row[x >> 3] |= uint8_t(1u << (x & 7));
            else if (line[x] != 0)
                binary = false;
        }
    }
    if (!binary) {
        // Partly covered pixels blend with what is beneath: such an element is always painted
        // directly, and only that is remembered.
        entry.bits.clear();
        entry.bits.shrink_to_fit();
        entry.stride = 0;
    }
    m_bytes += entry.cost();
    m_order.push_back(e.id);
    auto &kept = m_entries[e.id] = std::move(entry);
    return kept.bits.empty() ? nullptr : &kept;
}

bool RasterCache::paint(ElementPainter &painter, const Element &e, const QRect &bounds,
    QPainter &colour, QPainter *input, const QRect &area)
{
    if (painter.translucent() || e.kind == ElementKind::Bitmap || bounds.isEmpty()
        || bounds.width() > MaxSide || bounds.height() > MaxSide)
        return false;
    QPoint colourOffset, inputOffset;
    QImage *colourImage = imageOf(colour, colourOffset);
    QImage *inputImage = input ? imageOf(*input, inputOffset) : nullptr;
    if (!colourImage || !wideFormat(colourImage->format()) || (input && !inputImage)
        || (inputImage && inputImage->format() != QImage::Format_Alpha8))
        return false;
    const Entry *entry = entryFor(painter, e, bounds);
    if (!entry)
        return false;

    // Within the area and what the painters may draw on.
    QRect part = bounds & area;
    if (colour.hasClipping())
        part &= colour.clipBoundingRect().toAlignedRect();
    part &= colourImage->rect().translated(-colourOffset);
    if (inputImage)
        part &= inputImage->rect().translated(-inputOffset);
    if (part.isEmpty())
        return true;

    const uint32_t pixel = QColor(e.color().rgb()).rgba(); // opaque
    const int from = part.left() - bounds.left(), to = part.right() - bounds.left();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uint8_t *row = entry->bits.data() + size_t(y - bounds.top()) * size_t(entry->stride);
        auto *line = reinterpret_cast<uint32_t *>(colourImage->scanLine(y + colourOffset.y()))
            + bounds.left() + colourOffset.x();
        uchar *mask = inputImage
            ? inputImage->scanLine(y + inputOffset.y()) + bounds.left() + inputOffset.x()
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
    return true;
}

} // namespace kavelo
