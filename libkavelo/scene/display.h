// What the scene draws on: a display backend's surfaces (the X11 overlay's windows, the Wayland
// layer surfaces) or a test's image. The scene owns the frames and the elements; a display says
// where elements can be seen (its outputs), hands over the canvases of a frame's region to paint
// and shows what was painted, tells where the pointer is, and handles its connection's events,
// telling the scene what they mean through Display::Scene. Everything is in library
// coordinates, whose (0, 0) is the primary screen's top-left corner.
//
// A display is used on the scene's thread alone; it runs its own handlers (timers, posted steps)
// through the scene's runLocked, as the scene's handlers run.
#pragma once

#include "canvas.h"

#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kavelo {

class Display
{
public:
    // What a display tells the scene that draws on it.
    class Scene
    {
    public:
        // The pointer did something on the display (TouchCancel: a press ended without a
        // release of its own).
        virtual void pointer(QEvent::Type type, QPoint position, Qt::MouseButton button,
            Qt::MouseButtons buttons, ulong timestamp)
            = 0;
        // The outputs changed (their areas, the primary one, the refresh): everything is drawn
        // again.
        virtual void outputsChanged() = 0;
        // Whether elements are blended with what is beneath changed (translucent()): everything is
        // drawn again.
        virtual void translucencyChanged() = 0;
        // The display took the last frame and can take the next (after ready() said no).
        virtual void readyAgain() = 0;
        // Parts that waited for the display (its buffers) can be painted now: a frame of them
        // goes at once, and then the next one when due.
        virtual void paintWaiting() = 0;
        // The connection is gone: nothing more is drawn on this display.
        virtual void displayLost() = 0;
        // Runs call under the call lock, as every handler of the display's events runs.
        virtual void runLocked(const std::function<void()> &call) = 0;
        // Runs call on the scene's thread once its event loop gets to it; from any thread.
        virtual void post(std::function<void()> call) = 0;

    protected:
        ~Scene() = default;
    };

    // One output the elements can be seen on.
    struct Output
    {
        QRect area; // library coordinates
        qreal scale = 1.0; // device pixels per unit of the library's coordinates
    };

    // What one frame paints.
    struct Frame
    {
        // The areas to paint, which may overlap (the display joins them, so that no pixel is
        // painted twice); none: only what waited for the display is painted.
        std::span<const QRect> areas;
        // Painted over what is drawn, without clearing it, onto the colour alone: neither which
        // pixels are drawn nor those that take the pointer change.
        bool over = false;
        // No element is click-through: the pixels that take the pointer are the drawn ones.
        bool inputFromColour = true;
        // Areas of elements hidden because the pointer is over them, for a display that hears the
        // pointer only where its surfaces take it: they go on taking it, so that the pointer
        // leaving is heard of.
        QRegion held;
    };

    virtual ~Display() = default;

    // What the display is to its user, in messages ("the X display").
    virtual const char *name() const = 0;
    // From now on the display tells scene of its events; once, before anything else is asked.
    virtual void attach(Scene &scene) = 0;
    // Whether the connection is gone (maybe while it was being opened).
    virtual bool lost() const = 0;

    // The outputs, the primary one first; the scene is their union.
    virtual std::vector<Output> outputs() const = 0;
    // The primary screen, at (0, 0) (the script's screen variables).
    virtual QRect primaryScreen() const = 0;
    // Refreshes a second (0: not known).
    virtual double refreshRate() const { return 0; }
    // Whether the display shows what is beneath the elements' transparent pixels (elements are
    // then blended and smoothed).
    virtual bool translucent() const = 0;
    // Whether frames painted over what is drawn (Frame::over) are taken.
    virtual bool paintsOver() const { return false; }

    // Starts a frame: adds the canvases to paint of frame's areas and the part of each (the
    // canvas's coordinates), for the scene to paint before endFrame().
    virtual void beginFrame(const Frame &frame, std::vector<CanvasPart> &parts) = 0;
    // Shows what was painted since beginFrame().
    virtual void endFrame() = 0;
    // Whether the display took the last frame and can take the next; when it says no, it tells
    // readyAgain() once it can.
    virtual bool ready() { return true; }
    // Where the pointer is now, if the display can tell.
    virtual std::optional<QPoint> queryPointer() = 0;

    // The connection's socket, whose readiness calls for processEvents(), or -1.
    virtual int socket() const { return -1; }
    // Handles every event the display has sent, now.
    virtual void processEvents() { }
    // What the display does before the scene's thread sleeps: events read meanwhile are handled
    // and requests sent.
    virtual void beforeSleep() { }
    // Waits until the display has shown everything asked so far (tests, benchmarks).
    virtual void sync() { }
};

} // namespace kavelo
