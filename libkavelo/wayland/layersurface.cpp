#include "layersurface.h"

#include "fractional-scale-v1-client-protocol.h"
#include "shapescanner.h"
#include "viewporter-client-protocol.h"
#include "waylandconnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QPainter>

#include <wayland-client.h>

#include <cstring>
#include <utility>
#include <vector>

namespace kavelo {

struct LayerSurfaceListener
{
    static constexpr zwlr_layer_surface_v1_listener listener = {
        .configure =
            [](void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                uint32_t height) {
                static_cast<LayerSurface *>(data)->configure(serial, width, height);
            },
        .closed =
            [](void *data, zwlr_layer_surface_v1 *) {
                auto *surface = static_cast<LayerSurface *>(data);
                surface->m_closed = true;
                surface->m_configured(*surface);
            },
    };
    static constexpr wp_fractional_scale_v1_listener fractionalScale = {
        .preferred_scale
        = [](void *data, wp_fractional_scale_v1 *,
              uint32_t scale) { static_cast<LayerSurface *>(data)->preferScale(scale); },
    };
};

LayerSurface::LayerSurface(
    WaylandConnection &connection, wl_output *output, int scale, Configured configured)
    : m_connection(connection)
    , m_output(output)
    , m_configured(std::move(configured))
    , m_scale(std::max(1, scale))
{
    m_surface = wl_compositor_create_surface(connection.compositor());
    m_layer = zwlr_layer_shell_v1_get_layer_surface(
        connection.layerShell(), m_surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "kavelo");
    zwlr_layer_surface_v1_add_listener(m_layer, &LayerSurfaceListener::listener, this);
    zwlr_layer_surface_v1_set_anchor(m_layer,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(m_layer, 0, 0);
    // -1: covers the whole output, panels included, and moves no other surface.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, 0);
    if (connection.fractionalScales()) {
        m_viewport = wp_viewporter_get_viewport(connection.viewporter(), m_surface);
        m_fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            connection.fractionalScales(), m_surface);
        wp_fractional_scale_v1_add_listener(
            m_fractionalScale, &LayerSurfaceListener::fractionalScale, this);
    }
    // Until something is drawn, the pointer passes through everywhere.
    wl_region *empty = wl_compositor_create_region(connection.compositor());
    wl_surface_set_input_region(m_surface, empty);
    wl_region_destroy(empty);
    wl_surface_commit(m_surface);
}

LayerSurface::~LayerSurface()
{
    // Requests on a broken connection are dropped; the proxies are freed all the same.
    if (m_frame)
        wl_callback_destroy(m_frame);
    if (m_fractionalScale)
        wp_fractional_scale_v1_destroy(m_fractionalScale);
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    zwlr_layer_surface_v1_destroy(m_layer);
    wl_surface_destroy(m_surface);
    for (Slot &slot : m_slots)
        slot.buffer.reset();
}

bool LayerSurface::awaitingFrame() const
{
    return m_frame && !m_closed
        && std::chrono::steady_clock::now() - m_frameAsked < std::chrono::milliseconds(FrameWaitMs);
}

void LayerSurface::askFrameDone()
{
    static constexpr wl_callback_listener listener = {
        .done = [](void *data, wl_callback *,
                    uint32_t) { static_cast<LayerSurface *>(data)->frameDone(); },
    };
    if (m_frame)
        wl_callback_destroy(m_frame);
    m_frame = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frame, &listener, this);
    m_frameAsked = std::chrono::steady_clock::now();
}

void LayerSurface::frameDone()
{
    wl_callback_destroy(m_frame);
    m_frame = nullptr;
    if (m_frameDone)
        m_frameDone();
}

void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(m_layer, serial);
    const QSize size(
        int(std::min<uint32_t>(width, 1 << 15)), int(std::min<uint32_t>(height, 1 << 15)));
    if (size == m_size || size.isEmpty())
        return;
    m_size = size;
    resized();
}

void LayerSurface::preferScale(uint32_t scale120)
{
    // Scales beyond the integer ones the output may tell are not taken.
    if (scale120 == 0 || scale120 > 16 * ScaleDenominator || int(scale120) == m_preferred120)
        return;
    m_preferred120 = int(scale120);
    if (!m_size.isEmpty())
        resized();
}

void LayerSurface::resized()
{
    for (Slot &slot : m_slots)
        slot.buffer.reset();
    m_front = -1;
    m_destinationSet = false;
    m_input = QImage(m_size, QImage::Format_Alpha8);
    m_input.fill(0);
    m_inputRegion = QRegion();
    m_inputChanged = true;
    m_pending = devicePart(QRect(QPoint(0, 0), m_size), scale120());
    m_configured(*this);
}

int LayerSurface::scale120() const
{
    return m_preferred120 > 0 ? m_preferred120 : m_scale * ScaleDenominator;
}

QSize LayerSurface::deviceSize() const
{
    return kavelo::deviceSize(m_size, scale120());
}

void LayerSurface::makeBuffers()
{
    for (Slot &slot : m_slots) {
        if (slot.buffer)
            continue;
        slot.buffer = ShmBuffer::create(m_connection.shm(), deviceSize());
        if (!slot.buffer)
            return;
        slot.buffer->setReleased([this] {
            if (!m_pending.isEmpty() && m_frameDone)
                m_frameDone();
        });
        // A new buffer holds nothing of what was drawn.
        slot.stale = devicePart(QRect(QPoint(0, 0), m_size), scale120());
    }
}

std::optional<CanvasPart> LayerSurface::beginRedraw(const QRegion &part, bool inputFromColour)
{
    // Either way the pixels outside part are right: an element that lets the pointer through,
    // or stops doing so, is drawn again.
    m_inputFromColour = inputFromColour;
    m_pending += devicePart(part & QRect(QPoint(0, 0), m_size), scale120());
    if (!m_pending.isEmpty())
        return beginPending();
    if (m_inputChanged && m_front >= 0 && !m_closed) {
        // Only the held area changed.
        updateInputRegion();
        wl_surface_commit(m_surface);
    }
    return std::nullopt;
}

void LayerSurface::setHeld(const QRegion &held)
{
    if (held == m_held)
        return;
    m_held = held;
    m_inputChanged = true;
}

QRect LayerSurface::toDevice(const QRect &rect) const
{
    return deviceRect(rect, scale120());
}

const QImage *LayerSurface::shown() const
{
    if (m_front < 0)
        return nullptr;
    return &m_slots[size_t(m_front)].buffer->image();
}

std::optional<CanvasPart> LayerSurface::beginPending()
{
    if (m_closed || m_size.isEmpty())
        return std::nullopt;
    makeBuffers();
    int next = -1;
    for (int i = 0; i < int(m_slots.size()); ++i) {
        const Slot &slot = m_slots[size_t(i)];
        if (slot.buffer && !slot.buffer->busy() && i != m_front) {
            next = i;
            break;
        }
    }
    if (next < 0 && m_front >= 0 && !m_slots[size_t(m_front)].buffer->busy())
        next = m_front; // released already: painted in place
    if (next < 0)
        return std::nullopt; // both held: drawn once one is released
    Slot &slot = m_slots[size_t(next)];
    QImage &image = slot.buffer->image();
    m_painted = m_pending;
    m_paintedSlot = next;
    m_pending = QRegion();

    // What the buffer lacks of earlier frames comes from the one shown last.
    if (m_front >= 0 && m_front != next) {
        const QImage &front = m_slots[size_t(m_front)].buffer->image();
        for (const QRect &rect : slot.stale - m_painted) {
            const QRect device = toDevice(rect) & image.rect();
            for (int y = device.top(); y <= device.bottom(); ++y)
                std::memcpy(image.scanLine(y) + device.left() * 4,
                    front.constScanLine(y) + device.left() * 4, size_t(device.width()) * 4);
        }
    }
    slot.stale = QRegion();

    // Whether the pixels taking the pointer changed is told by comparing them.
    m_inputBefore = m_input.copy(m_painted.boundingRect() & m_input.rect());
    return CanvasPart { { &image, qreal(scale120()) / ScaleDenominator,
                            m_inputFromColour ? nullptr : &m_input, 1.0, m_origin },
        m_painted };
}

void LayerSurface::endRedraw()
{
    if (m_paintedSlot < 0)
        return;
    const int next = std::exchange(m_paintedSlot, -1);
    const QRegion part = std::exchange(m_painted, QRegion());
    Slot &slot = m_slots[size_t(next)];
    const QImage &image = slot.buffer->image();
    if (m_inputFromColour) {
        for (const QRect &rect : part)
            inputFromColour(image, rect);
    }
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (int(i) != next)
            m_slots[i].stale += part;
    }

    // Widened to whole device pixels, a part can reach beyond the mask's edge.
    const QRect touched = part.boundingRect() & m_input.rect();
    for (int y = 0; y < touched.height() && !m_inputChanged; ++y)
        m_inputChanged = std::memcmp(m_inputBefore.constScanLine(y),
                             m_input.constScanLine(touched.top() + y) + touched.left(),
                             size_t(touched.width()))
            != 0;
    m_inputBefore = QImage();
    updateInputRegion();
    if (m_preferred120 > 0) {
        // The buffer's pixels are the output's: shown at the surface's size, not divided.
        wl_surface_set_buffer_scale(m_surface, 1);
        if (!m_destinationSet) {
            wp_viewport_set_destination(m_viewport, m_size.width(), m_size.height());
            m_destinationSet = true;
        }
    } else {
        wl_surface_set_buffer_scale(m_surface, m_scale);
    }
    wl_surface_attach(m_surface, slot.buffer->buffer(), 0, 0);
    for (const QRect &rect : part) {
        const QRect device = toDevice(rect) & image.rect();
        wl_surface_damage_buffer(
            m_surface, device.x(), device.y(), device.width(), device.height());
        m_connection.sent();
    }
    askFrameDone();
    wl_surface_commit(m_surface);
    slot.buffer->handOver();
    m_front = next;
}

namespace {

// Each pixel of the image made of 2 x 2 pixels of mask, set where any of them is.
QImage halved(const QImage &mask)
{
    QImage half((mask.width() + 1) / 2, (mask.height() + 1) / 2, QImage::Format_Alpha8);
    for (int y = 0; y < half.height(); ++y) {
        const uchar *top = mask.constScanLine(2 * y);
        const uchar *bottom = mask.constScanLine(std::min(2 * y + 1, mask.height() - 1));
        uchar *out = half.scanLine(y);
        for (int x = 0; x < half.width(); ++x) {
            const int right = std::min(2 * x + 1, mask.width() - 1);
            out[x] = top[2 * x] | top[right] | bottom[2 * x] | bottom[right];
        }
    }
    return half;
}

} // namespace

// The pixels of mask that are set, as rectangles. The compositor adds a region's rectangles one
// at a time, each at a cost that grows with those before it: beyond MaxInputRectangles the region
// is made of cells of 2, 4, 8 ... pixels, each taken whole where any of its pixels is set, so
// that a screen full of elements costs the compositor little. The pointer is then taken a few
// pixels beside elements too, where it reaches no element and no window.
QRegion LayerSurface::regionOf(const QImage &mask)
{
    ShapeRuns runs;
    ShapeScanner::scan(mask, mask.rect(), runs);
    QImage level;
    int cell = 1;
    while (runs.covered.size() > MaxInputRectangles && cell < mask.width() + mask.height()) {
        level = halved(cell == 1 ? mask : level);
        cell *= 2;
        ShapeScanner::scan(level, level.rect(), runs);
    }
    if (cell > 1) {
        for (QRect &rect : runs.covered)
            rect = QRect(rect.topLeft() * cell, rect.size() * cell);
    }
    QRegion region;
    region.setRects(runs.covered.data(), int(runs.covered.size()));
    return region & mask.rect();
}

void LayerSurface::inputFromColour(const QImage &image, const QRect &rect)
{
    const QRect area = rect & m_input.rect();
    if (area.isEmpty())
        return;
    const int scale120 = this->scale120();
    if (scale120 == ScaleDenominator) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            uchar *mask = m_input.scanLine(y);
            const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                mask[x] = (line[x] >> 24) ? 0xFF : 0;
        }
        return;
    }
    // Set where any of the pixels the surface's pixel is shown by is painted, whole or in part.
    const QRect device = deviceRect(area, scale120) & image.rect();
    if (device.isEmpty())
        return;
    std::vector<std::pair<int, int>> columns; // the device columns of each unit, first and last
    columns.reserve(size_t(area.width()));
    for (int x = area.left(); x <= area.right(); ++x) {
        const QRect unit = deviceRect(QRect(x, area.top(), 1, 1), scale120) & device;
        columns.emplace_back(unit.left(), unit.right());
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar *mask = m_input.scanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            mask[x] = 0;
        const QRect rows = deviceRect(QRect(area.left(), y, 1, 1), scale120) & device;
        for (int dy = rows.top(); dy <= rows.bottom(); ++dy) {
            const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(dy));
            for (int x = area.left(); x <= area.right(); ++x) {
                const auto [first, last] = columns[size_t(x - area.left())];
                uint32_t any = 0;
                for (int dx = first; dx <= last; ++dx)
                    any |= line[dx];
                if (any >> 24)
                    mask[x] = 0xFF;
            }
        }
    }
}

void LayerSurface::updateInputRegion()
{
    if (!m_inputChanged)
        return;
    m_inputChanged = false;
    m_inputRegion = regionOf(m_input) | m_held;
    wl_region *region = wl_compositor_create_region(m_connection.compositor());
    for (const QRect &rect : m_inputRegion) {
        wl_region_add(region, rect.x(), rect.y(), rect.width(), rect.height());
        m_connection.sent();
    }
    wl_surface_set_input_region(m_surface, region);
    wl_region_destroy(region);
}

} // namespace kavelo
