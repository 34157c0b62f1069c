// Follows whether a compositing manager runs on the X screen: one does while the selection
// _NET_WM_CM_S<screen> has an owner. Changes arrive as XFixes selection events.
#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace kavelo {

class CompositorWatch : public QAbstractNativeEventFilter
{
public:
    // root: the root window of the screen to watch. changed is called with the new state.
    CompositorWatch(xcb_connection_t *connection, uint32_t root, std::function<void(bool)> changed);
    ~CompositorWatch() override;

    bool active() const { return m_active; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    xcb_connection_t *m_connection;
    uint32_t m_selection = 0;
    uint8_t m_eventBase = 0;
    bool m_events = false;
    bool m_active = false;
    std::function<void(bool)> m_changed;
};

} // namespace kavelo
