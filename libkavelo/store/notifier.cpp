/*
 * Keeps one window and one callback and passes each notification to those that are set: to the
 * window as a posted event, to the callback through the sink or directly.
 */
#include "notifier.h"

#include <QApplication>
#include <QCoreApplication>

namespace kavelo {

int Notifier::setWindow(uintptr_t handle)
{
    if (handle == 0) {
        m_window = nullptr;
        return KAVELO_OK;
    }
    // Without a QApplication there are no widgets to search.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return KAVELO_ERR_NO_WINDOW;
    // internalWinId() does not create native windows; a shown top-level widget has one.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() == handle) {
            m_window = widget;
            return KAVELO_OK;
        }
    }
    return KAVELO_ERR_NO_WINDOW;
}

void Notifier::setCallback(KaveloNotifyCallback callback, void *user)
{
    m_callback = callback;
    m_user = user;
}

void Notifier::post(int message, ElementID id, uint32_t lParam)
{
    if (m_window)
        QCoreApplication::postEvent(m_window, new KaveloNotifyEvent(message, id, lParam));
    if (!m_callback)
        return;
    // Carries its own copy of the callback and user pointer, so a later setCallback() does not
    // affect it.
    const Notification notification { m_callback, m_user, message, id, int32_t(lParam) };
    if (m_sink)
        m_sink(notification);
    else
        notification.callback(message, id, notification.value, m_user);
}

} // namespace kavelo
