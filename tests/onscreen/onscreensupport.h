// The on-screen tests' support, shared by the suite that runs on every desktop, the X11 and
// Wayland backends' own tests and the screenshots: the desktop (desktop.h: frames, the pointer,
// settling), pixel checks, the window beneath of the test's own process, and windows of another
// program beneath the overlay, on Wayland or on X11.
#pragma once

#include "desktop.h"
#include "uKavelo.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QWidget>

#include <vector>

namespace kavelo {
class SceneRenderer;
class WaylandDisplay;
class X11Display;
} // namespace kavelo

namespace onscreen {

// The desktop of this test process.
inline Desktop &desktop()
{
    return Desktop::current();
}

// The scene the library draws with when it draws on X11, or on Wayland; else null.
kavelo::SceneRenderer *x11Backend();
kavelo::SceneRenderer *waylandBackend();
// The X11 or the Wayland display under it, or null.
kavelo::X11Display *x11Display();
kavelo::WaylandDisplay *waylandDisplay();

// ---- Pixels

// Colours of COLORREF values.
QColor colorOf(COLORREF colour);
// Whether a pixel is within tolerance of colour in each channel.
bool near(QRgb pixel, const QColor &colour, int tolerance = 12);
// Whether some pixel within radius of (x, y) is near colour.
bool nearby(const QImage &image, int x, int y, int radius, const QColor &colour);
// How many pixels of rect are near colour.
int count(const QImage &image, const QRect &rect, const QColor &colour);
// How many pixels differ in colour between two frames of one size (alpha ignored).
int differingPixels(const QImage &a, const QImage &b);

// ---- The window beneath, of the test's own process

struct Notification
{
    int message;
    int id;
    uint32_t lParam;
    int x() const { return Kavelo_PositionX(lParam); }
    int y() const { return Kavelo_PositionY(lParam); }
};

// A full-screen window in one colour, below the overlay, registered with the library for
// notifications (startBackground); it also counts the mouse presses that reach it.
class BackgroundWindow : public QWidget
{
public:
    static QColor colour() { return QColor(0x33, 0x66, 0x99); }

    BackgroundWindow();

    std::vector<Notification> notifications;
    std::vector<Notification> mouse(int id) const; // mouse notifications of one element
    std::vector<int> statuses(int id) const; // status codes of one element, in order
    int presses = 0;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// Ends a helper process the test started (a compositing manager, a program): asked first, then
// killed.
void stopProcess(QProcess &process);

// ---- What the desktop does with the overlay

// Whether the library draws through Wayland (else through X11).
bool libraryOnWayland();

// Whether a click where the overlay shows nothing reaches the window beneath. KWin 5.27 sends the
// pointer to a window on Xwayland wherever the window is, whatever its X input shape holds: with
// the library on X11 there, the overlay's tiles take every click they cover (KWin 6 keeps to the
// shapes).
bool passesThroughEmptyPlaces();
// Whether an element auto-hidden under the pointer keeps its place for the pointer while hidden:
// where the library sees the pointer only over its own surfaces or windows (Wayland, and
// Xwayland on KWin and mutter), so that the pointer leaving that place is seen.
bool autoHiddenKeepsItsPlace();

// Takes elements off the screen: how is "hide" or "delete" (each of ids), or "clear" (every
// element). False when an operation failed.
bool takeOff(const QString &how, const std::vector<ElementID> &ids);

// Where startBackground leaves the pointer: in the primary screen's bottom-right corner, or where
// it is. Sway draws no cursor in its frames while the test has not used the pointer: a test that
// reads every pixel of the frame there leaves it untouched.
enum class PointerAtStart { InTheCorner, Untouched };

// Shows the window full screen beneath the overlay, registers it with the library for
// notifications, clears the overlay, puts the pointer in place and waits until the desktop shows
// the window.
void startBackground(
    BackgroundWindow &window, PointerAtStart pointer = PointerAtStart::InTheCorner);

// Whether a pixel shows colour over the window beneath with at least the given opacity: on a
// composited desktop the elements' edges are smoothed, so a thin stroke covers its pixels in part.
bool covers(QRgb pixel, const QColor &colour, double opacity = 0.45);
bool coveredNearby(const QImage &image, QPoint p, int radius, const QColor &colour);

// A full-screen window of another program beneath the overlay.
class OtherWindow
{
public:
    enum Platform { Wayland, X11 };
    static QString nameOf(Platform platform) { return platform == Wayland ? "Wayland" : "X11"; }
    // The kinds of window this desktop can show.
    static std::vector<Platform> platforms();

    ~OtherWindow();
    // Starts the program in colour; true once the desktop shows its window.
    bool start(Platform platform, const QColor &colour);
    // The positions (library coordinates) of the presses that reached it so far.
    std::vector<QPoint> presses();

private:
    // Waits until the program says it painted, then lets the desktop show it.
    bool waitForShownLine();

    QProcess m_process;
    QByteArray m_pending;
    std::vector<QPoint> m_presses;
};

} // namespace onscreen
