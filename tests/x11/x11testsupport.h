// Helpers of the on-screen tests: screenshots of the root window, a background window of known
// colour, pointer input through XTest and a window that records the library's notifications.
#pragma once

#include "uKavelo.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <vector>

class QProcess;

namespace kavelo {
class SceneRenderer;
class X11Display;
} // namespace kavelo

namespace x11test {

// The renderer the library uses; null when it does not draw on X11.
kavelo::SceneRenderer *renderer();
// The X11 display it draws on, or null.
kavelo::X11Display *display();

// Lets pending painting run and waits until the X server has done everything asked so far.
void settle(int milliseconds = 30);
// The whole virtual screen as the X server shows it.
QImage grabScreen();

// Colours of COLORREF values.
QColor colorOf(COLORREF colour);
// Whether a pixel is within tolerance of colour in each channel.
bool near(QRgb pixel, const QColor &colour, int tolerance = 12);
// Whether some pixel within radius of (x, y) is near colour.
bool nearby(const QImage &image, int x, int y, int radius, const QColor &colour);
// How many pixels of rect are near colour.
int count(const QImage &image, const QRect &rect, const QColor &colour);
// How many pixels differ in colour between two screenshots of one size (alpha ignored).
int differingPixels(const QImage &a, const QImage &b);

// Ends a helper process the test started (a compositing manager): asked first, then killed.
void stopProcess(QProcess &process);

// Pointer through XTest, in screen coordinates; buttons 1 left, 3 right.
void movePointer(int x, int y);
void pressButton(int button = 1);
void releaseButton(int button = 1);
void click(int x, int y, int button = 1);

struct Notification
{
    int message;
    int id;
    uint32_t lParam;
    int x() const { return Kavelo_PositionX(lParam); }
    int y() const { return Kavelo_PositionY(lParam); }
};

// A full-screen window in one colour, below the overlay, registered with the library for
// notifications; it also counts the mouse presses that reach it.
class BackgroundWindow : public QWidget
{
public:
    static QColor colour() { return QColor(0x33, 0x66, 0x99); }

    BackgroundWindow();
    // Shows the window, registers it and clears the overlay.
    void start();

    std::vector<Notification> notifications;
    std::vector<Notification> mouse(int id) const; // mouse notifications of one element
    std::vector<int> statuses(int id) const; // status codes of one element, in order
    int presses = 0;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace x11test
