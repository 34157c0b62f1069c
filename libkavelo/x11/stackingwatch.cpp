#include "stackingwatch.h"

#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kavelo {

StackingWatch::StackingWatch(xcb_connection_t *connection, uint32_t root,
    std::function<bool(uint32_t)> isOverlay, std::function<void()> raise)
    : m_connection(connection)
    , m_root(root)
    , m_isOverlay(std::move(isOverlay))
    , m_raise(std::move(raise))
{
    // The event mask on the root is per client, and Qt shares this connection: add to its mask.
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr);
    const uint32_t mask
        = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::free(attributes);
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

StackingWatch::~StackingWatch()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool StackingWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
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
    return false;
}

} // namespace kavelo
