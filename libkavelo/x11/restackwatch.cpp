/*
 * Selects substructure and property events on the root window, then picks out of the events passed
 * to handle() those that may mean a changed stack, and runs the stored callback at once for each,
 * without merging bursts.
 */
#include "restackwatch.h"

#include "xcbconnection.h"

namespace kavelo {

RestackWatch::RestackWatch(XcbConnection &connection, std::function<void()> restate)
    : m_root(connection.root())
    , m_stackingList(connection.atom("_NET_CLIENT_LIST_STACKING"))
    , m_activeWindow(connection.atom("_NET_ACTIVE_WINDOW"))
    , m_restate(std::move(restate))
{
    // This replaces the connection's whole earlier event selection on the root, so a bit left out
    // here is lost to its other readers too.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection.get(), m_root, XCB_CW_EVENT_MASK, &mask);
}

void RestackWatch::handle(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by a client with SendEvent: 0x93 becomes 0x13 (19), a map
    // notify like the server's own.
    switch (event->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        // Each of these events has the window it was sent to in the same place.
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->event == m_root)
            m_restate();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // Other root properties change too, and are ignored; the property's state is not looked
        // at, so a deletion counts as a change.
        if (property->window == m_root
            && (property->atom == m_stackingList || property->atom == m_activeWindow))
            m_restate();
        break;
    }
    default:
        break;
    }
}

} // namespace kavelo
