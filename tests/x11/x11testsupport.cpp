/*
 * Drives and observes a real X server for the overlay tests. Input goes out as XTest events, and
 * each one is followed by settle(), which runs the Qt event loop and waits for the server on both
 * the test's connection and the renderer's. Results come back in two ways: as screenshots compared
 * by pixel colour, and as library notifications that BackgroundWindow logs in arrival order. Call
 * start() on that window first, since it registers the window and empties the log.
 */
#include "x11testsupport.h"

#include "library.h"
#include "reconnection.h"
#include "x11display.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>

namespace x11test {

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Waits until the server has done what the test and the library asked so far; the library draws
// through a connection of its own.
void sync()
{
    xcb_connection_t *c = connection();
    // The server answers requests of one connection in order, so this reply proves that the
    // earlier ones were handled. The reply is allocated by xcb and must be freed here.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (kavelo::SceneRenderer *overlay = renderer())
        overlay->sync();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Coordinates are relative to the root window and matter only for motion; button events happen
// wherever the pointer already is.
void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0)
{
    xcb_test_fake_input(
        connection(), type, detail, XCB_CURRENT_TIME, root(), int16_t(x), int16_t(y), 0);
    xcb_flush(connection());
    settle(20);
}

} // namespace

kavelo::SceneRenderer *renderer()
{
    return display() ? kavelo::backendOf(kavelo::store().renderer()) : nullptr;
}

kavelo::X11Display *display()
{
    return dynamic_cast<kavelo::X11Display *>(kavelo::displayOf(kavelo::store().renderer()));
}

// Two rounds are needed: the first sends out pending painting, the wait lets the server's
// resulting events arrive, and the second handles them and whatever they cause to be drawn.
void settle(int milliseconds)
{
    QCoreApplication::processEvents();
    sync();
    QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
    sync();
}

QImage grabScreen()
{
    sync();
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished();
    }
}

QColor colorOf(COLORREF colour)
{
    // COLORREF keeps red in the lowest byte: 0x00996633 gives red 0x33, green 0x66 and blue 0x99.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance
        && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

bool nearby(const QImage &image, int x, int y, int radius, const QColor &colour)
{
    // The area is a square, not a circle: radius 2 checks 5 by 5 pixels.
    return count(image, QRect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1), colour) > 0;
}

int count(const QImage &image, const QRect &rect, const QColor &colour)
{
    int n = 0;
    // Clipping keeps pixel() within the image; a rect entirely outside it counts 0.
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

int differingPixels(const QImage &a, const QImage &b)
{
    // Images that can't be compared pixel by pixel yield the larger area, and at least 1, so they
    // never pass as equal.
    if (a.size() != b.size() || a.depth() != 32 || b.depth() != 32)
        return std::max(a.width() * a.height(), std::max(b.width() * b.height(), 1));
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += (p[x] & 0xFFFFFF) != (q[x] & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

void movePointer(int x, int y)
{
    fake(XCB_MOTION_NOTIFY, 0, x, y);
}

void pressButton(int button)
{
    fake(XCB_BUTTON_PRESS, uint8_t(button));
}

void releaseButton(int button)
{
    fake(XCB_BUTTON_RELEASE, uint8_t(button));
}

void click(int x, int y, int button)
{
    movePointer(x, y);
    pressButton(button);
    releaseButton(button);
}

BackgroundWindow::BackgroundWindow()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, colour());
    setPalette(p);
    setGeometry(QGuiApplication::primaryScreen()->geometry());
}

void BackgroundWindow::start()
{
    show();
    QVERIFY(QTest::qWaitForWindowExposed(this));
    QCOMPARE(Kavelo_SetCallBackWindowHandle(winId()), KAVELO_OK);
    Kavelo_Clear();
    settle(50);
    // Emptied only after settling, so that notifications caused by the setup itself don't reach
    // the test.
    notifications.clear();
    presses = 0;
}

std::vector<Notification> BackgroundWindow::mouse(int id) const
{
    std::vector<Notification> out;
    for (const Notification &n : notifications) {
        if (n.id == id && n.message != WM_OVERLAYELEMENT_STATUSCHANGED)
            out.push_back(n);
    }
    return out;
}

std::vector<int> BackgroundWindow::statuses(int id) const
{
    std::vector<int> out;
    for (const Notification &n : notifications) {
        if (n.id == id && n.message == WM_OVERLAYELEMENT_STATUSCHANGED)
            out.push_back(int(n.lParam));
    }
    return out;
}

bool BackgroundWindow::event(QEvent *event)
{
    if (KaveloNotifyEvent::isNotification(event)) {
        const auto *n = static_cast<KaveloNotifyEvent *>(event);
        // The event type serves as the message code and wParam as the element id, which mouse()
        // and statuses() filter on.
        notifications.push_back({ int(n->type()), n->wParam, n->lParam });
        return true;
    }
    return QWidget::event(event);
}

void BackgroundWindow::mousePressEvent(QMouseEvent *event)
{
    ++presses;
    event->accept();
}

} // namespace x11test
