// Tells when the overlay's input shapes are to be stated again. A compositing manager may lose
// the input shapes of the overlay's windows when the stack of windows changes beneath them:
// mutter before version 45 reads a window's shapes on Xwayland only with a new frame of it and may
// take the whole window for the pointer after such a change, so that a window mapped beneath the
// overlay got no clicks where nothing is drawn. Whatever the manager, the shapes are restated
// after any change of the stack: a window mapped, unmapped, moved, resized or restacked (the
// root's substructure events, the overlay's own tiles included), and a change of the stacking
// list or the active window that the window manager keeps on the root (EWMH), which also tells
// of the windows the X server does not hold (Wayland windows beside Xwayland).
#pragma once

#include <cstdint>
#include <functional>

#include <xcb/xcb.h>

namespace kavelo {

class XcbConnection;

class RestackWatch
{
public:
    // restate is called for each event that may have changed the stack. The root's event mask is
    // one per connection: this watch asks for the substructure events too, which the stacking
    // watch reads.
    RestackWatch(XcbConnection &connection, std::function<void()> restate);

    // Looks at an event of the connection.
    void handle(const xcb_generic_event_t *event);

private:
    uint32_t m_root;
    uint32_t m_stackingList;
    uint32_t m_activeWindow;
    std::function<void()> m_restate;
};

} // namespace kavelo
