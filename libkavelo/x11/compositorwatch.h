// Follows whether a compositing manager runs on the X screen: one does while the selection
// _NET_WM_CM_S<screen> has an owner. Changes arrive as XFixes selection events.
#pragma once

#include <cstdint>
#include <functional>

#include <xcb/xcb.h>

namespace kavelo {

class XcbConnection;

class CompositorWatch
{
public:
    // changed is called with the new state.
    CompositorWatch(XcbConnection &connection, std::function<void(bool)> changed);

    bool active() const { return m_active; }

    // Looks at an event of the connection; true when it was this watch's.
    bool handle(const xcb_generic_event_t *event);

private:
    uint32_t m_selection = 0;
    uint8_t m_eventBase = 0;
    bool m_events = false;
    bool m_active = false;
    std::function<void(bool)> m_changed;
};

} // namespace kavelo
