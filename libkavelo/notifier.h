// Delivers the library's notifications: posted as KaveloNotifyEvent to the registered window, and
// queued for the host's C callback, which CallGate calls once the library's lock is released.
#pragma once

#include "uKavelo.h"

#include <QPointer>
#include <QWidget>

#include <thread>
#include <vector>

namespace kavelo {

class Notifier
{
public:
    // One notification on its way to the callback, with the callback it was meant for.
    struct Pending
    {
        KaveloNotifyCallback callback;
        void *user;
        int32_t message;
        ElementID id;
        int32_t value;
        std::thread::id thread; // the thread whose call caused it, which delivers it
    };

    // Registers the top-level widget whose native window id is handle (0: none).
    // Returns 0, or KAVELO_ERR_NO_WINDOW and keeps the previous registration.
    int setWindow(uintptr_t handle);
    QWidget *window() const { return m_window; }

    // Registers the host's callback (nullptr: none); notifications not yet delivered are dropped.
    void setCallback(KaveloNotifyCallback callback, void *user);

    void post(int message, ElementID id, uint32_t lParam);
    void status(ElementID id, int statusCode)
    {
        post(WM_OVERLAYELEMENT_STATUSCHANGED, id, statusCode);
    }

    // Set while a C function of the binding runs: its notifications wait for its end. Outside
    // one (pointer notifications from the event loop) they are delivered by a queued call.
    void setInCall(bool inCall) { m_inCall = inCall; }
    // Hands over the notifications that the calling thread's calls caused. queued: the caller
    // is the delivery queued from the event loop.
    std::vector<Pending> takePending(bool queued = false);

private:
    QPointer<QWidget> m_window;
    KaveloNotifyCallback m_callback = nullptr;
    void *m_user = nullptr;
    std::vector<Pending> m_pending;
    bool m_inCall = false;
    bool m_deliveryQueued = false;
};

} // namespace kavelo
