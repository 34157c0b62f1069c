#include "areapainter.h"

#include "imagetarget.h"

#include <QPainter>
#include <QRegion>

#include <optional>
#include <thread>

namespace kavelo {

namespace {

// Areas painted in halves on two threads: at least this many elements over this many rows
// (below that, handing half over costs more than it saves).
constexpr size_t MinElementsInHalves = 32;
constexpr int MinRowsInHalves = 64;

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

AreaPainter::AreaPainter(ElementPainter &painter, RasterCache &cache)
    : m_painter(painter)
    , m_cache(cache)
{
    setInHalves(std::thread::hardware_concurrency() > 1);
}

AreaPainter::~AreaPainter() = default;

void AreaPainter::setInHalves(bool inHalves)
{
    if (inHalves && !m_helper) {
        m_helper = std::make_unique<PaintHelper>();
        m_helperPainter.setPaintingThread(m_helper->threadId());
        m_helperPainter.setTranslucent(m_painter.translucent());
    }
    m_inHalves = inHalves;
}

void AreaPainter::setTranslucent(bool translucent)
{
    m_helperPainter.setTranslucent(translucent);
}

void AreaPainter::forget(const Element &element)
{
    m_helperPainter.forget(element);
}

void AreaPainter::clearCaches()
{
    m_helperPainter.clearCaches();
}

void AreaPainter::paint(
    QPainter &colour, QPainter *input, const QRect &area, const std::vector<const Placed *> &listed)
{
    if (!paintInHalves(colour, input, area, listed))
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

// The upper half of the area's rows on this thread, the lower half on the helper's, each
// painter clipped to its half: no pixel is painted by both, and every element is painted in
// order within each half. Kept pixels are made first, here; the halves only read them.
bool AreaPainter::paintInHalves(
    QPainter &colour, QPainter *input, const QRect &area, const std::vector<const Placed *> &listed)
{
    if (!m_inHalves || listed.size() < MinElementsInHalves || area.height() < MinRowsInHalves)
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
    const int middle = area.top() + area.height() / 2;
    const QRect upper(area.left(), area.top(), area.width(), middle - area.top());
    const QRect lower(area.left(), middle, area.width(), area.bottom() + 1 - middle);
    // The painters' states are taken here: this thread changes them while the helper paints.
    const PainterState colourState(colour);
    std::optional<PainterState> inputState;
    if (input)
        inputState.emplace(*input);
    QImage *colourImage = colourTarget->image;
    QImage *inputImage = inputTarget ? inputTarget->image : nullptr;
    m_helper->start([&] {
        AliasPainter colourHalf(*colourImage, colourState, lower);
        std::optional<AliasPainter> inputHalf;
        if (input)
            inputHalf.emplace(*inputImage, *inputState, lower);
        paintListed(m_helperPainter, colourHalf.painter, inputHalf ? &inputHalf->painter : nullptr,
            lower, listed, &m_kept);
    });
    for (QPainter *painter : { &colour, input }) {
        if (painter) {
            painter->save();
            painter->setClipRect(
                upper, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        }
    }
    paintListed(m_painter, colour, input, upper, listed, &m_kept);
    for (QPainter *painter : { &colour, input }) {
        if (painter)
            painter->restore();
    }
    m_helper->wait();
    ++m_areasInHalves;
    return true;
}

} // namespace kavelo
