#include "overlaywindow.h"

#include "xcbconnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kavelo {

namespace {

void setProperty(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type,
    uint8_t format, uint32_t count, const void *data)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
}

QRect toDesktop(const QRect &device, qreal ratio)
{
    if (ratio == 1.0)
        return device;
    const int left = int(std::floor(device.left() / ratio));
    const int top = int(std::floor(device.top() / ratio));
    return QRect(
        left, top, int(std::ceil(device.width() / ratio)), int(std::ceil(device.height() / ratio)));
}

} // namespace

OverlayWindow::OverlayWindow(
    XcbConnection &connection, const QRect &device, qreal ratio, bool composited)
    : m_connection(connection)
    , m_desktop(toDesktop(device, ratio))
    , m_ratio(ratio)
{
    xcb_connection_t *c = connection.get();
    uint32_t visual = connection.argbVisual();
    m_depth = 32;
    if (visual) {
        m_colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, m_colormap, connection.root(), visual);
    } else {
        visual = connection.rootVisual();
        m_depth = connection.rootDepth();
    }
    // Without an alpha channel, only the shapes can keep the windows from hiding what is beneath.
    m_composited = composited && m_depth == 32;
    const QSize size(std::max(1, device.width()), std::max(1, device.height()));
    const int columns = (size.width() + TileSize - 1) / TileSize;
    const int rows = (size.height() + TileSize - 1) / TileSize;

    static const char name[] = "Kavelo overlay";
    static const char windowClass[] = "kavelo\0Kavelo"; // instance and class, each ended by a 0
    const uint32_t type = connection.atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    // Bypassing the window manager (override-redirect) keeps the windows above full-screen
    // windows and out of task bars and switchers, and they never take the focus. Without a
    // compositing manager, no background: the server paints nothing where a shape grows, and the
    // canvas is put there. With one, a transparent background is what the windows show until
    // their pixels come.
    const uint32_t mask = (m_composited ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP)
        | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK
        | (m_colormap ? XCB_CW_COLORMAP : 0);
    const uint32_t values[] = { m_composited ? 0u : uint32_t(XCB_BACK_PIXMAP_NONE), 0, 1,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
            | XCB_EVENT_MASK_POINTER_MOTION,
        m_colormap };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            Tile tile;
            tile.device = QRect(column * TileSize, row * TileSize, TileSize, TileSize)
                & QRect(QPoint(0, 0), size);
            tile.window = xcb_generate_id(c);
            xcb_create_window(c, m_depth, tile.window, connection.root(),
                int16_t(device.x() + tile.device.x()), int16_t(device.y() + tile.device.y()),
                uint16_t(tile.device.width()), uint16_t(tile.device.height()), 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values);
            setProperty(
                c, tile.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
            setProperty(c, tile.window, connection.atom("_NET_WM_NAME"),
                connection.atom("UTF8_STRING"), 8, sizeof name - 1, name);
            setProperty(c, tile.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass,
                windowClass);
            setProperty(c, tile.window, connection.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                1, &type);
            tile.shape = std::make_unique<XcbShape>(c, tile.window);
            m_tiles.push_back(std::move(tile));
        }
    }
    m_gc = xcb_generate_id(c);
    xcb_create_gc(c, m_gc, m_tiles.front().window, 0, nullptr);

    m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(Qt::transparent);
    m_shown = m_canvas.copy();
    m_input = QImage(size, QImage::Format_Alpha8);
    m_input.fill(0);
    m_bounding = QImage(size, QImage::Format_Alpha8);
    // Without a compositing manager the windows start with empty shapes: nothing of them shows,
    // which is what a transparent pixel is. With one, they start transparent. Either way each
    // pixel that comes to be drawn differs from what they show and is sent.
    resetShapes();

    for (const Tile &tile : m_tiles)
        xcb_map_window(c, tile.window);
    connection.flush();
}

OverlayWindow::~OverlayWindow()
{
    if (m_connection.broken())
        return;
    xcb_connection_t *c = m_connection.get();
    xcb_free_gc(c, m_gc);
    for (const Tile &tile : m_tiles)
        xcb_destroy_window(c, tile.window);
    if (m_colormap)
        xcb_free_colormap(c, m_colormap);
    m_connection.flush();
}

bool OverlayWindow::owns(uint32_t window) const
{
    return std::any_of(
        m_tiles.begin(), m_tiles.end(), [window](const Tile &t) { return t.window == window; });
}

std::vector<uint32_t> OverlayWindow::windowIds() const
{
    std::vector<uint32_t> ids;
    for (const Tile &tile : m_tiles)
        ids.push_back(tile.window);
    return ids;
}

QRect OverlayWindow::toDevice(const QRect &local) const
{
    if (m_ratio == 1.0)
        return local;
    const int left = int(std::floor(local.left() * m_ratio));
    const int top = int(std::floor(local.top() * m_ratio));
    const int right = int(std::ceil((local.right() + 1) * m_ratio));
    const int bottom = int(std::ceil((local.bottom() + 1) * m_ratio));
    return QRect(left, top, right - left, bottom - top);
}

std::optional<CanvasPart> OverlayWindow::beginRedraw(
    const QRegion &part, bool inputFromColour, bool over)
{
    m_redrawn = QRegion();
    if (over) {
        // Neither the pixels drawn nor those that take the pointer change.
        m_redrawn = (part & area()).translated(-m_origin);
        m_redrawInput = m_inputFromColour;
        if (m_redrawn.isEmpty())
            return std::nullopt;
        return CanvasPart { { &m_canvas, m_ratio, nullptr, 1.0, m_origin }, m_redrawn };
    }
    QRegion global = part & area();
    const QRegion held = m_held & area();
    // Held areas are in the input image alone.
    inputFromColour = inputFromColour && held.isEmpty();
    // The input image was not kept while the input shapes followed the drawn pixels; under a
    // compositing manager, the input shapes held the input image's pixels outside part too.
    if (m_wholeStale
        || (inputFromColour != m_inputFromColour && (m_composited || !inputFromColour)))
        global = area();
    if (global.isEmpty())
        return std::nullopt;
    m_redrawn = global.translated(-m_origin);
    m_redrawInput = inputFromColour;
    m_redrawHeld = (held & global).translated(-m_origin);
    return CanvasPart {
        { &m_canvas, m_ratio, inputFromColour ? nullptr : &m_input, m_ratio, m_origin }, m_redrawn
    };
}

void OverlayWindow::endRedraw()
{
    if (m_redrawn.isEmpty())
        return;
    for (const QRect &rect : m_redrawHeld) {
        const QRect device = toDevice(rect) & m_input.rect();
        for (int y = device.top(); y <= device.bottom(); ++y)
            std::memset(m_input.scanLine(y) + device.left(), 0xFF, size_t(device.width()));
    }
    m_redrawHeld = QRegion();
    show(m_redrawn, m_redrawInput);
    m_redrawn = QRegion();
}

void OverlayWindow::resetShapes()
{
    for (Tile &tile : m_tiles) {
        tile.boundingStated = false;
        if (m_composited)
            tile.shape->setWhole(XcbShape::Bounding);
        else
            tile.shape->setEmpty(XcbShape::Bounding);
        tile.shape->setEmpty(XcbShape::Input);
    }
    m_bounding.fill(0);
    if (m_composited || !m_inputFromColour) {
        m_inputHeld = QImage(m_canvas.size(), QImage::Format_Alpha8);
        m_inputHeld.fill(0);
    } else {
        m_inputHeld = QImage();
    }
}

void OverlayWindow::setComposited(bool composited)
{
    composited = composited && m_depth == 32;
    if (composited == m_composited)
        return;
    m_composited = composited;
    m_touched.clear();
    m_restated.clear();
    resetShapes();
    // What the windows hold now is unknown where their shapes hid it.
    m_wholeStale = true;
}

void OverlayWindow::touch(const Tile &tile)
{
    if (!m_composited)
        return;
    const size_t index = size_t(&tile - m_tiles.data());
    if (std::find(m_touched.begin(), m_touched.end(), index) == m_touched.end())
        m_touched.push_back(index);
}

void OverlayWindow::restateEveryTile()
{
    for (const Tile &tile : m_tiles)
        touch(tile);
}

void OverlayWindow::toggleBounding(Tile &tile)
{
    tile.boundingStated = !tile.boundingStated;
    if (tile.boundingStated)
        tile.shape->setRectangle(XcbShape::Bounding, QRect(QPoint(0, 0), tile.device.size()));
    else
        tile.shape->setWhole(XcbShape::Bounding);
}

void OverlayWindow::restateShapes()
{
    for (size_t index : m_touched) {
        toggleBounding(m_tiles[index]);
        if (std::find(m_restated.begin(), m_restated.end(), index) == m_restated.end())
            m_restated.push_back(index);
    }
    m_touched.clear();
    m_connection.flush();
}

void OverlayWindow::showRestated()
{
    // Put as they are, not touched again: their frames carry the restated shapes.
    for (size_t index : m_restated) {
        const Tile &tile = m_tiles[index];
        const QRect pixel(tile.device.topLeft(), QSize(1, 1));
        putTile(tile, pixel);
    }
    m_restated.clear();
    m_connection.flush();
}

void OverlayWindow::showComposited(const QRegion &local, bool inputFromColour)
{
    m_inputFromColour = inputFromColour;
    const QImage &input = inputFromColour ? m_canvas : m_input;
    std::vector<size_t> changed;
    for (size_t index = 0; index < m_tiles.size(); ++index) {
        Tile &tile = m_tiles[index];
        QRegion parts;
        for (const QRect &rect : local)
            parts += toDevice(rect) & m_canvas.rect() & tile.device;
        if (parts.isEmpty())
            continue;
        changed.push_back(index);
        if (updateShape(tile, XcbShape::Input, input, m_inputHeld, parts))
            touch(tile);
    }
    // The shapes go first, and the server has sent the manager their notices before it is sent
    // the frames of the pixels: a manager that reads the shapes when a frame comes, and forgets
    // them with a frame that comes after no change of them, then reads them with these frames.
    for (size_t index : changed)
        toggleBounding(m_tiles[index]);
    m_connection.sync();
    putShown(local);
}

void OverlayWindow::putShown(const QRegion &local)
{
    if (m_wholeStale) {
        m_wholeStale = false;
        put(m_canvas.rect());
        m_shown = m_canvas.copy();
    } else {
        // Each tile gets at most MaxPutsPerTile requests a redraw, whatever the number of
        // rectangles: beyond, the one bounding them.
        for (const Tile &tile : m_tiles) {
            QRegion parts;
            for (const QRect &rect : local)
                parts += toDevice(rect) & m_canvas.rect() & tile.device;
            if (parts.rectCount() > MaxPutsPerTile)
                parts = parts.boundingRect();
            for (const QRect &part : parts)
                putChanged(tile, part);
        }
    }
    m_connection.flush();
}

void OverlayWindow::show(const QRegion &local, bool inputFromColour)
{
    if (m_composited) {
        showComposited(local, inputFromColour);
        return;
    }
    // Shapes first: pixels put where a window is not shaped in would be lost. Only what
    // differs from what a shape holds is sent, as rectangles added and removed: the server works
    // out what the window shows anew for every request, and a whole shape replaced costs more
    // than a few rectangles merged into it.
    if (inputFromColour != m_inputFromColour) {
        m_inputFromColour = inputFromColour;
        if (inputFromColour) {
            m_inputHeld = QImage();
            for (Tile &tile : m_tiles)
                tile.shape->copyBoundingToInput();
        } else {
            m_inputHeld = m_bounding.copy(); // what the copies held
        }
    }
    // One request of each kind per tile and flush, whatever the number of rectangles: each
    // request also makes the server work out again what lies beneath all the tiles.
    for (Tile &tile : m_tiles) {
        QRegion parts;
        for (const QRect &rect : local)
            parts += toDevice(rect) & m_canvas.rect() & tile.device;
        if (parts.isEmpty())
            continue;
        const bool bounding = updateShape(tile, XcbShape::Bounding, m_canvas, m_bounding, parts);
        if (!inputFromColour)
            updateShape(tile, XcbShape::Input, m_input, m_inputHeld, parts);
        else if (bounding)
            tile.shape->copyBoundingToInput();
    }
    putShown(local);
}

namespace {

// Whether a pixel of a row is drawn: 32-bit pixels by their alpha, 8-bit ones by their value.
bool drawn(const uchar *line, int x, bool wide)
{
    return wide ? (reinterpret_cast<const uint32_t *>(line)[x] >> 24) != 0 : line[x] != 0;
}

// The smallest rectangle holding spans of rows, given row by row from the top; empty until one
// is given.
class Extent
{
public:
    void add(int y, int first, int last)
    {
        if (m_top < 0)
            m_top = y;
        m_bottom = y;
        m_left = std::min(m_left, first);
        m_right = std::max(m_right, last);
    }
    QRect rect() const
    {
        return m_top < 0 ? QRect() : QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom));
    }

private:
    int m_left = std::numeric_limits<int>::max(), m_right = std::numeric_limits<int>::min();
    int m_top = -1, m_bottom = -1;
};

} // namespace

// The smallest rectangle within part holding every pixel whose drawn state in image differs
// from held, or an empty one.
QRect OverlayWindow::differing(const QImage &image, const QImage &held, const QRect &part)
{
    const bool wide = image.depth() == 32;
    Extent extent;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *line = image.constScanLine(y);
        const uchar *shape = held.constScanLine(y);
        // Most rows differ nowhere: a pass without branches, which the compiler vectorises,
        // tells so before the pass that finds where.
        unsigned any = 0;
        if (wide) {
            const uint32_t *pixels = reinterpret_cast<const uint32_t *>(line);
            for (int x = part.left(); x <= part.right(); ++x)
                any |= unsigned(pixels[x] >= 0x01000000u) ^ unsigned(shape[x] != 0);
        } else {
            for (int x = part.left(); x <= part.right(); ++x)
                any |= unsigned(line[x] != 0) ^ unsigned(shape[x] != 0);
        }
        if (!any)
            continue;
        int first = -1, last = -1;
        for (int x = part.left(); x <= part.right(); ++x) {
            if (drawn(line, x, wide) != (shape[x] != 0)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0)
            extent.add(y, first, last);
    }
    return extent.rect();
}

QRect OverlayWindow::changed(const QImage &image, const QImage &shown, const QRect &part)
{
    Extent extent;
    const size_t rowBytes = size_t(part.width()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        const auto *held = reinterpret_cast<const uint32_t *>(shown.constScanLine(y));
        if (std::memcmp(line + part.left(), held + part.left(), rowBytes) == 0)
            continue;
        int first = part.left(), last = part.right();
        while (line[first] == held[first])
            ++first;
        while (line[last] == held[last])
            --last;
        extent.add(y, first, last);
    }
    return extent.rect();
}

bool OverlayWindow::updateShape(
    Tile &tile, XcbShape::Kind kind, const QImage &image, QImage &held, const QRegion &parts)
{
    const bool wide = image.depth() == 32;
    m_allRuns.covered.clear();
    m_allRuns.uncovered.clear();
    int changedParts = 0;
    for (const QRect &part : parts) {
        const QRect changed = differing(image, held, part);
        if (changed.isEmpty())
            continue;
        ++changedParts;
        // Only what changed goes to the server: the pixels drawn now and not before are added,
        // those drawn before and no longer removed; the rest of the shape stays as it is.
        ShapeScanner::scanChanges(image, held, changed, m_runs);
        m_allRuns.covered.insert(
            m_allRuns.covered.end(), m_runs.covered.begin(), m_runs.covered.end());
        m_allRuns.uncovered.insert(
            m_allRuns.uncovered.end(), m_runs.uncovered.begin(), m_runs.uncovered.end());
        for (int y = changed.top(); y <= changed.bottom(); ++y) {
            const uchar *line = image.constScanLine(y);
            uchar *shape = held.scanLine(y);
            for (int x = changed.left(); x <= changed.right(); ++x)
                shape[x] = drawn(line, x, wide) ? 0xFF : 0;
        }
    }
    if (changedParts == 0)
        return false;
    // Runs of one rectangle are banded; those of several, one after the other, are not.
    tile.shape->update(kind, m_allRuns, changedParts == 1, -tile.device.topLeft());
    return true;
}

void OverlayWindow::put(const QRect &device)
{
    const QRect rect = device & m_canvas.rect();
    if (rect.isEmpty())
        return;
    for (const Tile &tile : m_tiles) {
        const QRect part = rect & tile.device;
        if (!part.isEmpty()) {
            putTile(tile, part);
            touch(tile);
        }
    }
}

// Per tile: a request costs the server a walk over all of the tile's shape, so each tile gets at
// most one, of the smallest rectangle holding what changed.
void OverlayWindow::putChanged(const Tile &tile, const QRect &device)
{
    const QRect part = changed(m_canvas, m_shown, device & tile.device);
    if (part.isEmpty())
        return;
    putTile(tile, part);
    touch(tile);
    const size_t rowBytes = size_t(part.width()) * 4;
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(m_shown.scanLine(y) + size_t(part.left()) * 4,
            m_canvas.constScanLine(y) + size_t(part.left()) * 4, rowBytes);
}

void OverlayWindow::putTile(const Tile &tile, const QRect &rect)
{
    xcb_connection_t *c = m_connection.get();
    const size_t rowBytes = size_t(rect.width()) * 4;
    // A request carries at most the server's maximum length; its header takes 24 bytes.
    const size_t room = m_connection.maximumRequestBytes() - 64;
    const int rowsPerRequest = int(std::max<size_t>(1, room / rowBytes));
    const bool wholeRows = rect.left() == 0 && rect.width() == m_canvas.width()
        && size_t(m_canvas.bytesPerLine()) == rowBytes;
    const QPoint origin = tile.device.topLeft();
    for (int top = rect.top(); top <= rect.bottom(); top += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rect.bottom() + 1 - top);
        const uint8_t *data;
        if (wholeRows) {
            data = m_canvas.constScanLine(top);
        } else {
            m_rows.resize(rowBytes * size_t(rows));
            for (int y = 0; y < rows; ++y)
                std::memcpy(m_rows.data() + size_t(y) * rowBytes,
                    m_canvas.constScanLine(top + y) + size_t(rect.left()) * 4, rowBytes);
            data = m_rows.data();
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, tile.window, m_gc, uint16_t(rect.width()),
            uint16_t(rows), int16_t(rect.left() - origin.x()), int16_t(top - origin.y()), 0,
            m_depth, uint32_t(rowBytes * size_t(rows)), data);
    }
    if (m_rows.capacity() > (size_t(4) << 20))
        std::vector<uint8_t>().swap(m_rows);
}

void OverlayWindow::expose(uint32_t window, const QRect &device)
{
    for (const Tile &tile : m_tiles) {
        if (tile.window == window) {
            put(device.translated(tile.device.topLeft()) & tile.device);
            m_connection.flush();
            return;
        }
    }
}

void OverlayWindow::raise()
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (const Tile &tile : m_tiles)
        xcb_configure_window(m_connection.get(), tile.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    m_connection.flush();
}

} // namespace kavelo
