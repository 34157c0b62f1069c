#include "overlaywindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>

namespace kavelo {

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

OverlayWindow::OverlayWindow(QScreen *screen, PointerHandler pointer)
    : m_pointer(std::move(pointer))
{
    // A tool tip never keeps the application running after its last window closed; bypassing
    // the window manager (override-redirect) keeps it above full-screen windows and out of task
    // bars and switchers, and it never takes the focus.
    setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
        | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat format;
    format.setAlphaBufferSize(8);
    setFormat(format);
    setScreen(screen);
    m_store = std::make_unique<QBackingStore>(this);
    updateGeometry();
    create();
    m_shape = std::make_unique<XcbShape>(connection(), uint32_t(winId()));
    m_shape->setEmpty(XcbShape::Bounding);
    m_shape->setEmpty(XcbShape::Input);
    setVisible(true);
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::updateGeometry()
{
    m_area = screen()->geometry();
    m_ratio = devicePixelRatio();
    setGeometry(m_area);
    const QSize device(
        int(std::ceil(m_area.width() * m_ratio)), int(std::ceil(m_area.height() * m_ratio)));
    if (m_canvas.size() != device) {
        m_canvas = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_canvas.fill(Qt::transparent);
        m_input = QImage(device, QImage::Format_Alpha8);
        m_input.fill(0);
        m_inputValid = false;
        if (m_shape) {
            m_shape->setEmpty(XcbShape::Bounding);
            m_shape->setEmpty(XcbShape::Input);
        }
    }
    m_store->resize(m_area.size());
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

    m_store->beginPaint(local);
    {
        QPainter painter(m_store->paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &rect : local)
            painter.drawImage(QRectF(rect), m_canvas, QRectF(toDevice(rect) & m_canvas.rect()));
    }
    m_store->endPaint();
    if (isExposed())
        m_store->flush(local);
    xcb_flush(connection());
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

void OverlayWindow::raise()
{
    if (xcb_connection_t *c = connection()) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, uint32_t(winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
    }
}

void OverlayWindow::exposeEvent(QExposeEvent *event)
{
    if (!isExposed())
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    // The backing store still holds the drawing: show the exposed part again.
    m_store->flush(event->region());
    QT_WARNING_POP
}

void OverlayWindow::pointer(QEvent::Type type, QMouseEvent *event)
{
    if (m_pointer)
        m_pointer(type, event->globalPosition().toPoint(), event->button(), event->buttons(),
            event->timestamp());
    event->accept();
}

void OverlayWindow::mousePressEvent(QMouseEvent *event)
{
    pointer(QEvent::MouseButtonPress, event);
}

void OverlayWindow::mouseMoveEvent(QMouseEvent *event)
{
    pointer(QEvent::MouseMove, event);
}

void OverlayWindow::mouseReleaseEvent(QMouseEvent *event)
{
    pointer(QEvent::MouseButtonRelease, event);
}

void OverlayWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double clicks are told apart by element, from the presses.
    event->accept();
}

} // namespace kavelo
