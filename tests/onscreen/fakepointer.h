// The tests' own pointer device, written once for the on-screen tests' desktop drivers and the soak
// host: moves and button presses go through the display server as a real device's would, to
// whichever window or surface is under it. XTest on X11, the compositor's virtual pointer protocol
// on sway; KWin's fake input and mutter's remote desktop session drive the pointer within those
// desktops' drivers, which hold the connection they go through. It needs no Qt application, so
// that a program whose library runs a thread of its own can use it.
#pragma once

#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace onscreen {

class FakePointer
{
public:
    virtual ~FakePointer() = default;

    // XTest on connection, or on a connection of its own to the display DISPLAY names when null.
    // Null when the server offers no XTest.
    static std::unique_ptr<FakePointer> xtest(xcb_connection_t *connection = nullptr);
    // A virtual pointer of the compositor WAYLAND_DISPLAY names, on a connection of its own. Null
    // when the compositor offers none (only built with the Wayland backend).
    static std::unique_ptr<FakePointer> virtualPointer();

    // Moves to p: on X11 in the root window's coordinates; on Wayland within the layout, whose
    // top-left is (0, 0) and whose size is extent (X11 ignores extent).
    virtual void moveTo(QPoint p, QSize extent) = 0;
    // button: 1 left, 2 middle, 3 right.
    virtual void button(int button, bool pressed) = 0;
    // Returns once the server has handled every event sent so far; false when the connection
    // broke.
    virtual bool sync() = 0;
};

// Linux's code of a button (1 left, 2 middle, 3 right), as Wayland's input devices send it.
uint32_t linuxButton(int button);

} // namespace onscreen
