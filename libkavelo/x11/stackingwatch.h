// Keeps the overlay windows on top: an override-redirect window stays where it was stacked, so
// whenever another window is mapped or restacked above them, they are raised again. Watches
// the root window's substructure events.
#pragma once

#include <cstdint>
#include <functional>

#include <xcb/xcb.h>

namespace kavelo {

class XcbConnection;

class StackingWatch
{
public:
    // isOverlay tells the overlay's own windows; raise puts them on top.
    StackingWatch(XcbConnection &connection, std::function<bool(uint32_t)> isOverlay,
        std::function<void()> raise);

    // Looks at an event of the connection.
    void handle(const xcb_generic_event_t *event);

private:
    uint32_t m_root;
    std::function<bool(uint32_t)> m_isOverlay;
    std::function<void()> m_raise;
};

} // namespace kavelo
