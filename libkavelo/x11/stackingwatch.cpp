/*
 * Turns the root window's map, configure and circulate notifications into calls of the raise
 * callback. The constructor selects these events, and handle then sorts each event passed to it,
 * using isOverlay to tell the overlay's windows from others. The overlay's own windows never lead
 * to a raise, so the restacking a raise causes does not set off another.
 */
#include "stackingwatch.h"

#include "xcbconnection.h"

#include <xcb/xcb.h>

namespace kavelo {

StackingWatch::StackingWatch(
    XcbConnection &connection, std::function<bool(uint32_t)> isOverlay, std::function<void()> raise)
    : m_root(connection.root())
    , m_isOverlay(std::move(isOverlay))
    , m_raise(std::move(raise))
{
    // This value replaces the connection's whole event mask on the root, so a later selection
    // there must include this bit too.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
}

void StackingWatch::handle(const xcb_generic_event_t *event)
{
    // The top bit only marks events another client sent with SendEvent.
    switch (event->response_type & 0x7F) {
    case XCB_MAP_NOTIFY: {
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (map->event == m_root && !m_isOverlay(map->window))
            m_raise();
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Another overlay (override-redirect) raising itself is left alone: two programs
        // raising each other in turn would never stop.
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        // above_sibling is the window directly beneath the configured one.
        if (configure->event == m_root && !configure->override_redirect
            && !m_isOverlay(configure->window) && m_isOverlay(configure->above_sibling))
            m_raise();
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto *circulate = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
        if (circulate->event == m_root && circulate->place == XCB_PLACE_ON_TOP
            && !m_isOverlay(circulate->window))
            m_raise();
        break;
    }
    default:
        break;
    }
}

} // namespace kavelo
