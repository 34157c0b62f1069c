/*
 * Reads once whether the screen's compositing selection has an owner, then keeps that answer
 * current from XFixes events. Events reach it only through handle(), so whoever reads the
 * connection must pass them on; the callback runs there, when the state really flips.
 */
#include "compositorwatch.h"

#include "xcbconnection.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <string>

namespace kavelo {

CompositorWatch::CompositorWatch(XcbConnection &connection, std::function<void(bool)> changed)
    : m_changed(std::move(changed))
{
    xcb_connection_t *c = connection.get();
    m_selection
        = connection.atom(("_NET_WM_CM_S" + std::to_string(connection.screenNumber())).c_str());
    if (!m_selection)
        return;

    // The starting state is stored without calling changed; active() tells it.
    auto owner = xcbReply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    m_active = owner && owner->owner != XCB_NONE;

    // Without XFixes the starting state stays, and handle() declines every event.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // XFixes expects the version exchange before its other requests; only the reply's memory
    // matters here.
    std::free(xcb_xfixes_query_version_reply(c,
        xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    m_eventBase = xfixes->first_event;
    xcb_xfixes_select_selection_input(c, connection.root(), m_selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    m_events = true;
}

bool CompositorWatch::handle(const xcb_generic_event_t *event)
{
    // The mask drops the bit that marks events sent by another client.
    if (!m_events || (event->response_type & 0x7F) != m_eventBase + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_selection)
        return false;
    const bool active = notify->owner != XCB_NONE;
    // One manager replacing another directly changes the owner, not the state.
    if (active != m_active) {
        m_active = active;
        if (m_changed)
            m_changed(active);
    }
    return true;
}

} // namespace kavelo
