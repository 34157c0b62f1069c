/*
 * Gives the on-screen tests their pixel checks, two kinds of window beneath the overlay, and
 * queries about the display the library draws on. A test passes its BackgroundWindow to
 * startBackground, which shows and registers it and then empties its records; from then on the
 * window gathers notifications and presses for the test to read. OtherWindow does the same job
 * from a child process, whose standard output carries a line when it has painted and one for each
 * press. Frames come from Desktop::current(), and colours are judged either by near, for solid
 * areas, or by covers, for pixels blended with the background.
 */
#include "onscreensupport.h"

#include "colour.h"
#include "library.h"
#include "reconnection.h"
#include "scenerenderer.h"
#ifdef KAVELO_HAVE_WAYLAND
#include "waylanddisplay.h"
#endif
#ifdef KAVELO_HAVE_X11
#include "x11display.h"
#endif

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace onscreen {

QColor colorOf(COLORREF colour)
{
    return QColor(kavelo::rgbOf(colour));
}

// Each channel is held to the tolerance on its own and alpha is ignored: with 12, a red of 243
// matches 255, and 242 does not.
bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance
        && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The area searched is a square centred on the point, not a circle: radius 3 looks at 7 by 7
// pixels. Parts outside the image are cut off by count.
bool nearby(const QImage &image, int x, int y, int radius, const QColor &colour)
{
    return count(image, QRect(x - radius, y - radius, 2 * radius + 1, 2 * radius + 1), colour) > 0;
}

int count(const QImage &image, const QRect &rect, const QColor &colour)
{
    int n = 0;
    // Clipping keeps pixel() inside the image. A rect wholly outside gives an empty intersection,
    // whose bottom lies above its top, so the loops do not run and the count is 0.
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(image.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

int differingPixels(const QImage &a, const QImage &b)
{
    // The rows are read below as 32-bit words, so other depths cannot be compared. Such a pair, or
    // one of unequal sizes, counts as wholly different; the result is at least 1 even for two null
    // images, so 0 always means equal frames.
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

BackgroundWindow::BackgroundWindow()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, colour());
    setPalette(p);
    setGeometry(QGuiApplication::primaryScreen()->geometry());
}

// Status changes are left out because their lParam holds a status code, while for the others x()
// and y() read it as a position.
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

// Library notifications arrive as Qt events and are recorded in order of arrival. They are
// consumed here; everything else must go on to QWidget, which also dispatches the presses counted
// below.
bool BackgroundWindow::event(QEvent *event)
{
    if (KaveloNotifyEvent::isNotification(event)) {
        const auto *n = static_cast<KaveloNotifyEvent *>(event);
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

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // The process gets three seconds to end by itself, then three more after the kill, so the call
    // blocks for about six seconds at most.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

kavelo::X11Display *x11Display()
{
#ifdef KAVELO_HAVE_X11
    // The cast gives null when the renderer's display is of another kind, which is how the callers
    // tell the backends apart at run time.
    return dynamic_cast<kavelo::X11Display *>(kavelo::displayOf(kavelo::store().renderer()));
#else
    return nullptr;
#endif
}

kavelo::WaylandDisplay *waylandDisplay()
{
#ifdef KAVELO_HAVE_WAYLAND
    return dynamic_cast<kavelo::WaylandDisplay *>(kavelo::displayOf(kavelo::store().renderer()));
#else
    return nullptr;
#endif
}

kavelo::SceneRenderer *x11Backend()
{
    return x11Display() ? kavelo::backendOf(kavelo::store().renderer()) : nullptr;
}

kavelo::SceneRenderer *waylandBackend()
{
    return waylandDisplay() ? kavelo::backendOf(kavelo::store().renderer()) : nullptr;
}

bool libraryOnWayland()
{
    return waylandBackend() != nullptr;
}

bool passesThroughEmptyPlaces()
{
    return libraryOnWayland() || Desktop::current().keepsX11InputShapes();
}

bool autoHiddenKeepsItsPlace()
{
    const QString name = Desktop::current().name();
    return libraryOnWayland() || name == "kwin" || name == "mutter";
}

// Any word other than "clear" and "hide" deletes. With "clear" the ids are ignored and the result
// is true.
bool takeOff(const QString &how, const std::vector<ElementID> &ids)
{
    if (how == "clear") {
        Kavelo_Clear();
        return true;
    }
    bool done = true;
    for (ElementID id : ids) {
        const int result = how == "hide" ? Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0)
                                         : Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
        // The operation has already run when its result is folded in, so a failure does not keep
        // the remaining ids from being handled.
        done = done && result == KAVELO_OK;
    }
    return done;
}

namespace {

// Qt's screen of the library's primary screen: the one whose place in the layout is the library's
// primary's (Qt's primary screen is the first output on sway, whichever the library takes).
QScreen *libraryPrimaryScreen()
{
    const QRect primary = kavelo::store().renderer().primaryScreen();
    QRect layout;
    for (QScreen *screen : QGuiApplication::screens())
        layout |= screen->geometry();
    // Places are compared relative to the top-left of each layout, since the library and Qt may
    // put the origin elsewhere. If the library's layout starts at (-1920, 0) and its primary is at
    // (0, 0), the place is (1920, 0), which matches a Qt screen at (1920, 0) in a layout starting
    // at (0, 0).
    const QPoint place = primary.topLeft() - Desktop::current().layout().topLeft();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().topLeft() - layout.topLeft() == place
            && screen->geometry().size() == primary.size())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

int shown(const QColor &colour)
{
    const QImage image = Desktop::current().primaryFrame();
    return count(image, image.rect(), colour);
}

} // namespace

// A failed check returns from this function only; the calling test goes on unless it looks at the
// failure itself.
void startBackground(BackgroundWindow &window, PointerAtStart pointer)
{
    // The backend each desktop gives the library: the layer shell where the compositor has it,
    // unless told otherwise, and X11 elsewhere.
    const QString name = Desktop::current().name();
    const bool layerShell
        = (name == "sway" || name == "kwin") && qEnvironmentVariable("KAVELO_BACKEND") != "x11";
    QCOMPARE(libraryOnWayland(), layerShell);

    // The geometry is set before going full screen so that the window fills the screen the library
    // takes as primary.
    window.setGeometry(libraryPrimaryScreen()->geometry());
    window.showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
    Kavelo_Clear();
    // A desktop that draws its cursor in its frames draws it in the corner, mostly off screen.
    if (pointer == PointerAtStart::InTheCorner)
        Desktop::current().movePointer(kavelo::store().renderer().primaryScreen().bottomRight());
    Desktop::current().settle(50);
    // Exposed is not yet shown: a compositor shows the window once it has its first frame.
    if (Desktop::current().framesShown())
        QTRY_VERIFY_WITH_TIMEOUT(shown(BackgroundWindow::colour()) > 10000, 20000);
    else
        Desktop::current().settle(500);
    // What arrived during the start is dropped, so a test counts only what it causes itself.
    window.notifications.clear();
    window.presses = 0;
}

// Treats the pixel as a mix of colour and background and solves for the share f of colour. For
// pure red over the background (51, 102, 153), a pixel of (153, 51, 77) gives f = (153 - 51) / 204
// = 0.5, which passes the default 0.45. The colour must differ from the background in some
// channel, as that difference is the divisor.
bool covers(QRgb pixel, const QColor &colour, double opacity)
{
    const QColor b = BackgroundWindow::colour();
    const int channels[3][3] = { { qRed(pixel), colour.red(), b.red() },
        { qGreen(pixel), colour.green(), b.green() }, { qBlue(pixel), colour.blue(), b.blue() } };
    // The channel where colour and background lie furthest apart gives the most exact share, as
    // rounding weighs least there.
    int widest = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(channels[i][1] - channels[i][2])
            > std::abs(channels[widest][1] - channels[widest][2]))
            widest = i;
    }
    const auto &w = channels[widest];
    const double f = double(w[0] - w[2]) / (w[1] - w[2]);
    if (f < opacity || f > 1.05)
        return false;
    // The other channels must agree with the same share, which rules out foreign colours. In the
    // red example, (153, 102, 153) also gives 0.5, but its green should be 51 and is rejected.
    for (const auto &c : channels) {
        if (std::abs(c[0] - (c[2] + f * (c[1] - c[2]))) > 20)
            return false;
    }
    return true;
}

bool coveredNearby(const QImage &image, QPoint p, int radius, const QColor &colour)
{
    for (int y = p.y() - radius; y <= p.y() + radius; ++y) {
        for (int x = p.x() - radius; x <= p.x() + radius; ++x) {
            if (image.rect().contains(x, y) && covers(image.pixel(x, y), colour))
                return true;
        }
    }
    return false;
}

// Both kinds can be returned, Wayland first, when a session offers both displays.
std::vector<OtherWindow::Platform> OtherWindow::platforms()
{
    std::vector<Platform> out;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        out.push_back(Wayland);
    // Sway runs here without Xwayland: a DISPLAY there is the test command's own X server.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && Desktop::current().name() != "sway")
        out.push_back(X11);
    return out;
}

OtherWindow::~OtherWindow()
{
    stopProcess(m_process);
}

bool OtherWindow::start(Platform platform, const QColor &colour)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment, so its platform is set explicitly to get the kind
    // of window asked for, whatever the test itself runs on.
    environment.insert("QT_QPA_PLATFORM", platform == Wayland ? "wayland" : "xcb");
    environment.remove("QT_SCALE_FACTOR");
    m_process.setProcessEnvironment(environment);
    // Errors go straight to the test's own error output, while standard output stays readable here
    // for the "shown" and "press" lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (Desktop::current().name() == "sway") {
        // Sway 1.10 keeps showing a full-screen window that another client's full-screen window
        // took the place of; the test's own windows cover the output tiled just as well.
        QProcess swaymsg;
        swaymsg.setStandardOutputFile(QProcess::nullDevice());
        swaymsg.start(
            "swaymsg", { "[title=\"^(?!Kavelo test window beneath$)\"]", "fullscreen", "disable" });
        swaymsg.waitForFinished(10000);
    }
    // The name has the form #336699; the program is given the digits without the leading sign.
    m_process.start(ONSCREEN_BENEATH, { colour.name().mid(1), "fullscreen" });
    if (!m_process.waitForStarted(10000))
        return false;
    // Shown once the desktop's frame has the window's colour over most of the primary screen;
    // without frames, once the program has painted it and the desktop has had time to show it.
    if (!Desktop::current().framesShown())
        return waitForShownLine();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int most = screen.width() * screen.height() / 2;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        // Waiting this way keeps the test's event loop running, so its own windows stay responsive
        // between looks at the frame.
        QTest::qWait(100);
        if (m_process.state() == QProcess::NotRunning)
            return false;
        if (shown(colour) > most)
            return true;
    }
    qWarning("the %s window beneath did not show", qPrintable(nameOf(platform)));
    return false;
}

bool OtherWindow::waitForShownLine()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(100);
        m_pending += m_process.readAllStandardOutput();
        const int end = m_pending.indexOf("shown\n");
        // The word counts only as a whole line: it must stand at the start of the output or right
        // after a line break.
        if (end >= 0 && (end == 0 || m_pending.at(end - 1) == '\n')) {
            // Removes the six characters of the line and all before it; later output stays for
            // presses().
            m_pending.remove(0, end + 6);
            Desktop::current().settle(500);
            return true;
        }
    }
    qWarning("the window beneath never painted");
    return false;
}

// Returns every press since the start, not just the new ones, as the list is never emptied.
std::vector<QPoint> OtherWindow::presses()
{
    Desktop::current().settle();
    m_pending += m_process.readAllStandardOutput();
    // Only complete lines are taken; after "press 10 20\npre" one press is stored and "pre" waits
    // for the next read. Other lines are dropped, such as a "shown" left unread when start()
    // judged by frames.
    for (int end; (end = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, end + 1)) {
        const QList<QByteArray> words = m_pending.left(end).split(' ');
        if (words.size() == 3 && words[0] == "press")
            m_presses.push_back(QPoint(words[1].toInt(), words[2].toInt())
                - QGuiApplication::primaryScreen()->geometry().topLeft());
    }
    return m_presses;
}

} // namespace onscreen
