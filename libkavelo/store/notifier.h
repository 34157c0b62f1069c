// Delivers the library's notifications: posted as KaveloNotifyEvent to the registered window, and
// handed with the host's C callback to the sink the store was made with, which calls it once the
// library's lock is released (the call gate); without a sink the callback is called at once.
#pragma once

#include "uKavelo.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace kavelo {

// One notification on its way to the callback, with the callback it is meant for.
struct Notification
{
    KaveloNotifyCallback callback;
    void *user;
    int32_t message;
    ElementID id;
    int32_t value;
};

class Notifier
{
public:
    using Sink = std::function<void(const Notification &)>;

    explicit Notifier(Sink toCallback = {})
        : m_sink(std::move(toCallback))
    { }

    // Registers the top-level widget whose native window id is handle (0: none).
    // Returns 0, or KAVELO_ERR_NO_WINDOW and keeps the previous registration.
    int setWindow(uintptr_t handle);
    QWidget *window() const { return m_window; }

    // Registers the host's callback (nullptr: none).
    void setCallback(KaveloNotifyCallback callback, void *user);

    void post(int message, ElementID id, uint32_t lParam);
    void status(ElementID id, int statusCode)
    {
        post(WM_OVERLAYELEMENT_STATUSCHANGED, id, statusCode);
    }

private:
    Sink m_sink;
    QPointer<QWidget> m_window;
    KaveloNotifyCallback m_callback = nullptr;
    void *m_user = nullptr;
};

} // namespace kavelo
