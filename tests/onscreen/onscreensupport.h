// What the on-screen tests share besides the desktop: the pixel checks, the window beneath of the
// test's own process (x11test::BackgroundWindow, plain Qt), and windows of another program
// beneath the overlay, on Wayland or on X11.
#pragma once

#include "../x11/x11testsupport.h"
#include "desktop.h"

#include <QColor>
#include <QPoint>
#include <QProcess>

#include <vector>

namespace onscreen {

using x11test::BackgroundWindow;
using x11test::colorOf;
using x11test::count;
using x11test::near;
using x11test::nearby;
using x11test::Notification;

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

// Shows the window full screen beneath the overlay, registers it with the library for
// notifications, clears the overlay, puts the pointer in the primary screen's bottom-right corner
// and waits until the desktop shows the window.
void startBackground(BackgroundWindow &window);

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
