#include "areapainter.h"

#include "imagetarget.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <optional>

namespace kavelo {

namespace {

// Areas painted in bands on several threads: at least this many elements, over at least this many
// rows a band (below that, handing a band over costs more than it saves).
constexpr size_t MinElementsInBands = 32;
constexpr int MinRowsInBand = 64;

// What a painter draws with, taken on its own thread for a painter of the same on another one.
struct PainterState
{
    explicit PainterState(const QPainter &painter)
        : hints(painter.renderHints())
        , mode(painter.compositionMode())
        , transform(painter.worldTransform())
        , clipped(painter.hasClipping())
        , clip(clipped ? painter.clipRegion() : QRegion())
    { }
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode;
    QTransform transform;
    bool clipped;
    QRegion clip;
};

// A painter on a second image of the same pixels as image, in the state given, clipped further
// to part.
struct AliasPainter
{
    AliasPainter(QImage &image, const PainterState &state, const QRect &part)
        : alias(image.bits(), image.width(), image.height(), image.bytesPerLine(), image.format())
        , painter(&alias)
    {
        painter.setRenderHints(state.hints);
        painter.setCompositionMode(state.mode);
        painter.setTransform(state.transform);
        if (state.clipped)
            painter.setClipRegion(state.clip);
        painter.setClipRect(part, state.clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    QImage alias;
    QPainter painter;
};

} // namespace

AreaPainter::Helper::Helper()
{
    painter.setPaintingThread(thread.threadId());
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

void AreaPainter::paint(
    QPainter &colour, QPainter *input, const QRect &area, const std::vector<const Placed *> &listed)
{
    if (!paintInBands(colour, input, area, listed))
        paintListed(m_painter, colour, input, area, listed, nullptr);
}

void AreaPainter::paintListed(ElementPainter &painter, QPainter &colour, QPainter *input,
    const QRect &part, const std::vector<const Placed *> &listed,
    const std::vector<const RasterCache::Entry *> *kept)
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
            if (const RasterCache::Entry *bits = (*kept)[i]) {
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

// The top band of the area's rows on this thread, each other band on a helper's, each painter
// clipped to its band: no pixel is painted by two, and every element is painted in order within
// each band. Kept pixels are made first, here; the bands only read them.
bool AreaPainter::paintInBands(
    QPainter &colour, QPainter *input, const QRect &area, const std::vector<const Placed *> &listed)
{
    const int bands = std::min(m_threads, area.height() / MinRowsInBand);
    if (bands < 2 || listed.size() < MinElementsInBands)
        return false;
    const std::optional<ImageTarget> colourTarget = ImageTarget::of(colour);
    const std::optional<ImageTarget> inputTarget
        = input ? ImageTarget::of(*input) : std::optional<ImageTarget>();
    if (!colourTarget || (input && !inputTarget))
        return false;
    // QPainter cuts its hard-edged wide strokes to the clip before filling them, which can move
    // a pixel: areas with such polylines are painted in one piece, as they always were.
    if (!m_painter.translucent()) {
        for (const Placed *placed : listed) {
            const Element &e = *placed->element;
            if (e.kind == ElementKind::Polyline && e.lineWidth > 1)
                return false;
        }
    }
    m_kept.resize(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const Element &e = *listed[i]->element;
        m_kept[i] = m_cache.prepare(
            m_painter, e, listed[i]->bounds, colour, e.clickThrough ? nullptr : input);
    }
    auto band = [&](int k) {
        const int top = area.top() + int(int64_t(area.height()) * k / bands);
        const int bottom = area.top() + int(int64_t(area.height()) * (k + 1) / bands);
        return QRect(area.left(), top, area.width(), bottom - top);
    };
    // The painters' states are taken here: this thread changes them while the helpers paint.
    const PainterState colourState(colour);
    std::optional<PainterState> inputState;
    if (input)
        inputState.emplace(*input);
    QImage *colourImage = colourTarget->image;
    QImage *inputImage = inputTarget ? inputTarget->image : nullptr;
    for (int k = 1; k < bands; ++k) {
        Helper &helper = *m_helpers[size_t(k - 1)];
        const QRect part = band(k);
        helper.thread.start([&, part] {
            AliasPainter colourPart(*colourImage, colourState, part);
            std::optional<AliasPainter> inputPart;
            if (input)
                inputPart.emplace(*inputImage, *inputState, part);
            paintListed(helper.painter, colourPart.painter,
                inputPart ? &inputPart->painter : nullptr, part, listed, &m_kept);
        });
    }
    const QRect top = band(0);
    for (QPainter *painter : { &colour, input }) {
        if (painter) {
            painter->save();
            painter->setClipRect(top, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
    }
    paintListed(m_painter, colour, input, top, listed, &m_kept);
    for (QPainter *painter : { &colour, input }) {
        if (painter)
            painter->restore();
    }
    for (int k = 1; k < bands; ++k)
        m_helpers[size_t(k - 1)]->thread.wait();
    ++m_areasInBands;
    return true;
}

} // namespace kavelo
