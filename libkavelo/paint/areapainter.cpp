#include "areapainter.h"

#include "imagetarget.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <exception>
#include <optional>

namespace kavelo {

namespace {

// An area is shared out in bands of its rows when it lists at least this many elements, each band
// at least this many rows (below that, handing a band over costs more than it saves).
constexpr size_t MinElementsInBands = 32;
constexpr int MinRowsInBand = 64;
// Paintings of fewer elements than this, all areas together, are not shared.
constexpr size_t MinElementsShared = 32;

// What a painter draws with, taken on its own thread for a painter of the same on another one
// (each part sets its own clip).
struct PainterState
{
    explicit PainterState(const QPainter &painter)
        : hints(painter.renderHints())
        , mode(painter.compositionMode())
        , transform(painter.worldTransform())
    { }
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode;
    QTransform transform;
};

// A painter on a second image of the same pixels as image, in the state given. The pixels are
// taken once on the renderer's thread (bits() of a QImage counts its detaches, unguarded): the
// helpers read only what a const image gives.
struct AliasPainter
{
    AliasPainter(uchar *bits, const QImage &image, const PainterState &state)
        : alias(bits, image.width(), image.height(), image.bytesPerLine(), image.format())
        , painter(&alias)
    {
        painter.setRenderHints(state.hints);
        painter.setCompositionMode(state.mode);
        painter.setTransform(state.transform);
    }
    QImage alias;
    QPainter painter;
};

// Clips the painters to part, which lies within their clip, while it lives: a clip of one
// rectangle, as QPainter fills rectangles exactly only within such a clip (within a clip of
// several rectangles a smoothed rectangle's pixels come out a step short of opaque).
class ClippedTo
{
public:
    ClippedTo(QPainter &colour, QPainter *input, const QRect &part)
        : m_painters { &colour, input }
    {
        for (QPainter *painter : m_painters) {
            if (painter) {
                painter->save();
                painter->setClipRect(part);
            }
        }
    }
    ~ClippedTo()
    {
        for (QPainter *painter : m_painters) {
            if (painter)
                painter->restore();
        }
    }
    ClippedTo(const ClippedTo &) = delete;
    ClippedTo &operator=(const ClippedTo &) = delete;

private:
    QPainter *m_painters[2];
};

} // namespace

AreaPainter::Helper::Helper()
{
    painter.setPaintingThread(thread.threadId());
    painter.setPaintsOnly();
}

AreaPainter::AreaPainter(ElementPainter &painter, RasterCache &cache)
    : m_painter(painter)
    , m_cache(cache)
{ }

AreaPainter::~AreaPainter() = default;

void AreaPainter::setThreads(int threads)
{
    m_threads = std::clamp(threads, 1, MaxThreads);
    while (int(m_helpers.size()) < m_threads - 1) {
        m_helpers.push_back(std::make_unique<Helper>());
        m_helpers.back()->painter.setTranslucent(m_painter.translucent());
    }
}

void AreaPainter::setTranslucent(bool translucent)
{
    for (auto &helper : m_helpers)
        helper->painter.setTranslucent(translucent);
}

void AreaPainter::forget(const Element &element)
{
    for (auto &helper : m_helpers)
        helper->painter.forget(element);
}

void AreaPainter::clearCaches()
{
    for (auto &helper : m_helpers)
        helper->painter.clearCaches();
}

void AreaPainter::paint(QPainter &colour, QPainter *input, std::span<const Area> areas)
{
    if (!share(colour, input, areas)) {
        paintHere(colour, input, areas);
        return;
    }
    // The painters' states are taken here: this thread changes them while the helpers paint.
    const PainterState colourState(colour);
    std::optional<PainterState> inputState;
    if (input)
        inputState.emplace(*input);
    const QImage *colourImage = ImageTarget::of(colour)->image;
    const QImage *inputImage = input ? ImageTarget::of(*input)->image : nullptr;
    uchar *colourBits = ImageTarget::of(colour)->image->bits();
    uchar *inputBits = input ? ImageTarget::of(*input)->image->bits() : nullptr;
    m_next = 0;
    const size_t helpers = std::min(m_parts.size() - 1, size_t(m_threads - 1));
    for (size_t k = 0; k < helpers; ++k) {
        Helper &helper = *m_helpers[k];
        helper.thread.start([&] {
            AliasPainter colourAlias(colourBits, *colourImage, colourState);
            std::optional<AliasPainter> inputAlias;
            if (input)
                inputAlias.emplace(inputBits, *inputImage, *inputState);
            paintParts(
                helper.painter, colourAlias.painter, inputAlias ? &inputAlias->painter : nullptr);
        });
    }
    // On a failure the helpers take no further part.
    alongsideHelpers(
        helpers, [&] { paintParts(m_painter, colour, input); }, [&] { m_next = m_parts.size(); });
    ++m_shared;
}

// The helpers use what lives on this thread's stack: every one is waited for before a failure
// goes on, here or in a helper.
void AreaPainter::alongsideHelpers(
    size_t helpers, const std::function<void()> &work, const std::function<void()> &stopHelpers)
{
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
        stopHelpers();
    }
    for (size_t k = 0; k < helpers; ++k) {
        try {
            m_helpers[k]->thread.wait();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void AreaPainter::measureTexts(const std::vector<const Element *> &texts, std::vector<QRect> &boxes)
{
    // A helper is worth its start for a few dozen texts.
    constexpr size_t TextsPerThread = 24;
    boxes.resize(texts.size());
    std::atomic<size_t> next = 0;
    auto measure = [&](ElementPainter &painter) {
        for (size_t i; (i = next++) < texts.size();)
            boxes[i] = painter.measureText(*texts[i]);
    };
    const size_t helpers = std::min(texts.size() / TextsPerThread, size_t(m_threads - 1));
    for (size_t k = 0; k < helpers; ++k) {
        Helper &helper = *m_helpers[k];
        helper.thread.start([&] { measure(helper.painter); });
    }
    alongsideHelpers(
        helpers, [&] { measure(m_painter); }, [&] { next = texts.size(); });
}

void AreaPainter::paintHere(QPainter &colour, QPainter *input, std::span<const Area> areas)
{
    for (const Area &area : areas) {
        if (area.listed.empty())
            continue;
        ClippedTo clipped(colour, input, area.rect);
        paintListed(m_painter, colour, input, area.rect, area.listed, nullptr);
    }
}

void AreaPainter::paintParts(ElementPainter &painter, QPainter &colour, QPainter *input)
{
    for (size_t i = m_next++; i < m_parts.size(); i = m_next++) {
        const Part &part = m_parts[i];
        ClippedTo clipped(colour, input, part.rect);
        paintListed(painter, colour, input, part.rect, part.area->listed, part.kept);
    }
}

void AreaPainter::paintListed(ElementPainter &painter, QPainter &colour, QPainter *input,
    const QRect &part, const std::vector<const Placed *> &listed,
    const RasterCache::Entry *const *kept)
{
    std::optional<RasterCache::Target> target; // taken once for all the kept elements
    if (kept)
        target.emplace(colour, input);
    for (size_t i = 0; i < listed.size(); ++i) {
        const Placed &placed = *listed[i];
        if (!placed.bounds.intersects(part))
            continue;
        const Element &e = *placed.element;
        if (!painter.mayReach(e, part))
            continue;
        QPainter *takes = e.clickThrough ? nullptr : input;
        if (kept) {
            if (const RasterCache::Entry *bits = kept[i]) {
                RasterCache::paintKept(*bits, e, *target, takes != nullptr, part);
                continue;
            }
        } else if (m_cache.paint(painter, e, placed.bounds, colour, takes, part)) {
            continue;
        }
        painter.paint(colour, e);
        if (takes)
            painter.paint(*takes, e, QColor(Qt::black));
    }
}

// Each area is a part, a large one with many elements split in bands of its rows: no pixel is
// painted by two threads, and every element is painted in order within each part. The largest
// parts go first, so that the threads finish together. Kept pixels are made here first; the
// parts only read them.
bool AreaPainter::share(QPainter &colour, QPainter *input, std::span<const Area> areas)
{
    if (m_threads < 2)
        return false;
    size_t elements = 0;
    for (const Area &area : areas)
        elements += area.listed.size();
    if (elements < MinElementsShared || !ImageTarget::of(colour)
        || (input && !ImageTarget::of(*input)))
        return false;
    m_parts.clear();
    m_kept.resize(elements);
    size_t at = 0;
    for (const Area &area : areas) {
        const RasterCache::Entry *const *kept = m_kept.data() + at;
        at += area.listed.size();
        if (area.listed.empty())
            continue;
        int bands = 1;
        if (area.listed.size() >= MinElementsInBands && !cutByClip(area.listed))
            bands = std::clamp(area.rect.height() / MinRowsInBand, 1, m_threads);
        const QRect &r = area.rect;
        for (int k = 0; k < bands; ++k) {
            const int top = r.top() + int(int64_t(r.height()) * k / bands);
            const int bottom = r.top() + int(int64_t(r.height()) * (k + 1) / bands);
            m_parts.push_back({ QRect(r.left(), top, r.width(), bottom - top), &area, kept });
        }
    }
    if (m_parts.size() < 2)
        return false;
    std::stable_sort(m_parts.begin(), m_parts.end(), [](const Part &a, const Part &b) {
        return qint64(a.rect.height()) * qint64(a.area->listed.size())
            > qint64(b.rect.height()) * qint64(b.area->listed.size());
    });
    at = 0;
    for (const Area &area : areas) {
        for (const Placed *placed : area.listed) {
            const Element &e = *placed->element;
            m_kept[at++] = m_cache.prepare(
                m_painter, e, placed->bounds, colour, e.clickThrough ? nullptr : input);
        }
    }
    return true;
}

// QPainter cuts its hard-edged wide strokes to the clip before filling them, which can move a
// pixel: areas with such polylines are painted in one piece, as they always were.
bool AreaPainter::cutByClip(const std::vector<const Placed *> &listed) const
{
    if (m_painter.translucent())
        return false;
    return std::any_of(listed.begin(), listed.end(), [](const Placed *placed) {
        return placed->element->kind == ElementKind::Polyline && placed->element->lineWidth > 1;
    });
}

} // namespace kavelo
