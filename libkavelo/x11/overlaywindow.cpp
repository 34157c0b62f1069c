#include "overlaywindow.h"

#include "xcbconnection.h"

#include <QPainter>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    return QRect(left, top, int(std::ceil(device.width() / ratio)),
        int(std::ceil(device.height() / ratio)));
}

} // namespace

OverlayWindow::OverlayWindow(XcbConnection &connection, const QRect &device, qreal ratio)
    : m_connection(connection)
    , m_area(toDesktop(device, ratio))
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
    m_window = xcb_generate_id(c);
    // Bypassing the window manager (override-redirect) keeps the window above full-screen
    // windows and out of task bars and switchers, and it never takes the focus. Without a
    // background the server paints nothing where the shape grows: the canvas is put there.
    const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT
        | XCB_CW_EVENT_MASK | (m_colormap ? XCB_CW_COLORMAP : 0);
    const uint32_t values[] = { XCB_BACK_PIXMAP_NONE, 0, 1,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
            | XCB_EVENT_MASK_POINTER_MOTION,
        m_colormap };
    xcb_create_window(c, m_depth, m_window, connection.root(), int16_t(device.x()),
        int16_t(device.y()), uint16_t(std::max(1, device.width())),
        uint16_t(std::max(1, device.height())), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask,
        values);

    static const char name[] = "Kavelo overlay";
    static const char windowClass[] = "kavelo\0Kavelo"; // instance and class, each ended by a 0
    setProperty(c, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
    setProperty(c, m_window, connection.atom("_NET_WM_NAME"), connection.atom("UTF8_STRING"), 8,
        sizeof name - 1, name);
    setProperty(
        c, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    const uint32_t type = connection.atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    setProperty(c, m_window, connection.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);

    m_gc = xcb_generate_id(c);
    xcb_create_gc(c, m_gc, m_window, 0, nullptr);

    const QSize size(std::max(1, device.width()), std::max(1, device.height()));
    m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(Qt::transparent);
    m_input = QImage(size, QImage::Format_Alpha8);
    m_input.fill(0);

    m_shape = std::make_unique<XcbShape>(c, m_window);
    m_shape->setEmpty(XcbShape::Bounding);
    m_shape->setEmpty(XcbShape::Input);
    xcb_map_window(c, m_window);
    connection.flush();
}

OverlayWindow::~OverlayWindow()
{
    if (m_connection.broken())
        return;
    xcb_connection_t *c = m_connection.get();
    xcb_free_gc(c, m_gc);
    xcb_destroy_window(c, m_window);
    if (m_colormap)
        xcb_free_colormap(c, m_colormap);
    m_connection.flush();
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

void OverlayWindow::redraw(
    const QRegion &part, bool inputFromBounding, const ElementPainting &paintElements)
{
    QRegion global = part & m_area;
    if (!inputFromBounding && !m_inputValid)
        global = m_area;
    if (global.isEmpty())
        return;
    const QRegion local = global.translated(-m_area.topLeft());

    m_canvas.setDevicePixelRatio(m_ratio);
    m_input.setDevicePixelRatio(m_ratio);
    {
        QPainter colour(&m_canvas);
        std::unique_ptr<QPainter> input;
        if (!inputFromBounding)
            input = std::make_unique<QPainter>(&m_input);
        for (const QRect &rect : local) {
            for (QPainter *painter : { &colour, input.get() }) {
                if (!painter)
                    continue;
                painter->resetTransform();
                painter->setClipping(false);
                painter->setCompositionMode(QPainter::CompositionMode_Source);
                painter->fillRect(rect, Qt::transparent);
                painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter->setClipRect(rect);
                painter->translate(-m_area.topLeft());
            }
            paintElements(colour, input.get(), rect.translated(m_area.topLeft()));
        }
    }
    m_canvas.setDevicePixelRatio(1.0);
    m_input.setDevicePixelRatio(1.0);
    m_inputValid = !inputFromBounding;

    // Shapes first: pixels put where the window is not shaped in would be lost. Only adding and
    // removing rectangles: the server replaces a whole shape far more slowly than it merges
    // rectangles into one that barely changes. All rectangles go in one request per kind and
    // operation: every request makes the server work out what each window shows anew.
    scan(m_canvas, local);
    m_shape->update(XcbShape::Bounding, m_allRuns, m_allBanded);
    if (inputFromBounding) {
        m_shape->copyBoundingToInput();
    } else {
        scan(m_input, local);
        m_shape->update(XcbShape::Input, m_allRuns, m_allBanded);
    }
    for (const QRect &rect : local)
        put(toDevice(rect));
    m_connection.flush();
}

void OverlayWindow::scan(const QImage &image, const QRegion &local)
{
    m_allRuns.covered.clear();
    m_allRuns.uncovered.clear();
    m_allBanded = local.rectCount() == 1;
    for (const QRect &rect : local) {
        ShapeScanner::scan(image, toDevice(rect) & image.rect(), m_runs);
        m_allRuns.covered.insert(
            m_allRuns.covered.end(), m_runs.covered.begin(), m_runs.covered.end());
        m_allRuns.uncovered.insert(
            m_allRuns.uncovered.end(), m_runs.uncovered.begin(), m_runs.uncovered.end());
    }
}

void OverlayWindow::put(const QRect &device)
{
    const QRect rect = device & m_canvas.rect();
    if (rect.isEmpty())
        return;
    xcb_connection_t *c = m_connection.get();
    const size_t rowBytes = size_t(rect.width()) * 4;
    // A request carries at most the server's maximum length; its header takes 24 bytes.
    const size_t room = m_connection.maximumRequestBytes() - 64;
    const int rowsPerRequest = int(std::max<size_t>(1, room / rowBytes));
    const bool wholeRows = rect.left() == 0 && rect.width() == m_canvas.width()
        && size_t(m_canvas.bytesPerLine()) == rowBytes;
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
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, uint16_t(rect.width()),
            uint16_t(rows), int16_t(rect.left()), int16_t(top), 0, m_depth,
            uint32_t(rowBytes * size_t(rows)), data);
    }
    if (m_rows.capacity() > (size_t(4) << 20))
        std::vector<uint8_t>().swap(m_rows);
}

void OverlayWindow::expose(const QRect &device)
{
    put(device);
    m_connection.flush();
}

void OverlayWindow::raise()
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection.get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    m_connection.flush();
}

} // namespace kavelo
