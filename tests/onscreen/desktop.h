// The desktop an on-screen test runs on, as the tests see it: frames as the desktop shows them,
// the pointer driven through the desktop's own input, and what the desktop offers. One driver per
// desktop; the script that started the desktop names it in KAVELO_TEST_DESKTOP:
//   xvfb      a bare X server (Xvfb)
//   xcompmgr  Xvfb with the compositing manager xcompmgr
//   xorg      Xorg with the dummy driver, two monitors
//   openbox   Xvfb managed by openbox (tests/support/windowmanager.sh)
//   sway      headless sway, the library on the layer shell
//   kwin      headless KWin (KDE Plasma), the library on the layer shell, or on X11 through
//             Xwayland when KAVELO_BACKEND=x11
//   mutter    headless mutter (GNOME), the library on X11 through Xwayland
//
// Every position is in the library's coordinates: (0, 0) is the primary screen's top-left, one
// unit one logical pixel.
#pragma once

#include "fakepointer.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

namespace onscreen {

class Desktop
{
public:
    virtual ~Desktop() = default;

    // The desktop of this test process; fails the process when KAVELO_TEST_DESKTOP names none.
    static Desktop &current();

    // The driver's name, as in KAVELO_TEST_DESKTOP.
    virtual QString name() const = 0;
    // Whether a compositing manager blends the overlay's pixels (every Wayland desktop does).
    virtual bool composited() const = 0;

    // Lets the library's pending painting run and waits until the desktop shows everything
    // asked so far, by the library and by the test.
    virtual void settle(int milliseconds = 30);

    // Why frames of this desktop cannot be taken, or an empty text when they can: the cases that
    // read frames are skipped with it, and the others wait for what they see otherwise.
    virtual QString framesMissing() const { return QString(); }
    bool framesShown() const { return framesMissing().isEmpty(); }

    // The frame the desktop shows of the whole layout, one pixel per logical unit, in RGB32; its
    // top-left is at layout().topLeft(). Null when it could not be taken (with a warning).
    virtual QImage frame() = 0;
    // The area the frame covers, in the library's coordinates.
    virtual QRect layout() = 0;
    // The part of the frame that shows the primary screen: its pixel (x, y) is the library's.
    QImage primaryFrame();

    // Why this desktop cannot show the library's overlay at a fractional scale (1.5) and give
    // frames of its device pixels, or an empty text when it can.
    virtual QString fractionalScaleMissing() const;
    // The frame of area (library coordinates, on the primary screen) at the output's own device
    // pixels, scale of them per unit each way, in RGB32. Null where the desktop gives none (with
    // a warning).
    virtual QImage nativeFrame(const QRect &area);
    // Sets the primary output's scale (fractional ones too; another than it has) and waits until
    // the library's overlay has followed; an empty text, else why it cannot.
    virtual QString setScale(double scale);

    // The desktop's pointer, as a device of the desktop would move it.
    virtual void movePointer(QPoint library) = 0;
    // button: 1 left, 2 middle, 3 right.
    virtual void setButton(int button, bool pressed) = 0;

    void click(QPoint library, int button = 1);

    // Whether the desktop sends the pointer to an X11 window only within the window's input shape
    // (KWin 5.27 sends it there wherever the window is, on Xwayland).
    virtual bool keepsX11InputShapes() const { return true; }

    // Why this desktop's screen cannot be touched from a test, or an empty text when it can.
    virtual QString touchMissing() const;
    // A finger on the screen, as a touchscreen of the desktop would tell it: put down at a place,
    // moved, lifted. finger: 0 for the first, 1 for a second one at the same time.
    virtual void touchDown(QPoint library, int finger = 0);
    virtual void touchMove(QPoint library, int finger = 0);
    virtual void touchUp(int finger = 0);
    void tap(QPoint library);

protected:
    // Waits until the library's renderer has sent and its server handled everything asked so far.
    static void syncLibrary();
};

// The drivers, each in a file of its own.
std::unique_ptr<Desktop> makeX11Desktop(const QString &name); // xvfb, xcompmgr, xorg, openbox
std::unique_ptr<Desktop> makeSwayDesktop();
std::unique_ptr<Desktop> makeKWinDesktop();
std::unique_ptr<Desktop> makeMutterDesktop();

} // namespace onscreen
