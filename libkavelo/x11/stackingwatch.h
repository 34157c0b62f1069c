// Keeps the overlay windows on top: an override-redirect window stays where it was stacked, so
// whenever another window is mapped or restacked above them, they are raised again. Watches
// the root window's substructure events.
#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace kavelo {

class StackingWatch : public QAbstractNativeEventFilter
{
public:
    // isOverlay tells the overlay's own windows; raise puts them on top.
    StackingWatch(xcb_connection_t *connection, uint32_t root,
        std::function<bool(uint32_t)> isOverlay, std::function<void()> raise);
    ~StackingWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    xcb_connection_t *m_connection;
    uint32_t m_root;
    std::function<bool(uint32_t)> m_isOverlay;
    std::function<void()> m_raise;
};

} // namespace kavelo
