// Posts the library's notifications, as KaveloNotifyEvent, to the registered window.
#pragma once

#include "uKavelo.h"

#include <QPointer>
#include <QWidget>

namespace kavelo {

class Notifier
{
public:
    // Registers the top-level widget whose native window id is handle (0: none).
    // Returns 0, or KAVELO_ERR_NO_WINDOW and keeps the previous registration.
    int setWindow(uintptr_t handle);
    QWidget *window() const { return m_window; }

    void post(int message, ElementID id, uint32_t lParam) const;
    void status(ElementID id, int statusCode) const
    {
        post(WM_OVERLAYELEMENT_STATUSCHANGED, id, statusCode);
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace kavelo
