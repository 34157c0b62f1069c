#include "notifier.h"

#include "callgate.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

namespace kavelo {

int Notifier::setWindow(uintptr_t handle)
{
    if (handle == 0) {
        m_window = nullptr;
        return KAVELO_OK;
    }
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
    m_pending.clear();
}

void Notifier::post(int message, ElementID id, uint32_t lParam)
{
    if (m_window)
        QCoreApplication::postEvent(m_window, new KaveloNotifyEvent(message, id, lParam));
    if (!m_callback)
        return;
    m_pending.push_back(
        { m_callback, m_user, message, id, int32_t(lParam), std::this_thread::get_id() });
    // From the event loop (the pointer on an element): delivered once this event is handled, so
    // that the callback never runs inside the library's own event handling.
    if (!m_inCall && !m_deliveryQueued && QCoreApplication::instance()) {
        m_deliveryQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { CallGate::deliverPending(true); },
            Qt::QueuedConnection);
    }
}

// QThread::currentThread() is not asked here: on a thread Qt did not start it leaves an object
// behind that is never freed on the host's main thread.
std::vector<Notifier::Pending> Notifier::takePending(bool queued)
{
    const std::thread::id self = std::this_thread::get_id();
    if (queued)
        m_deliveryQueued = false;
    std::vector<Pending> mine;
    auto theirs = std::stable_partition(
        m_pending.begin(), m_pending.end(), [self](const Pending &p) { return p.thread == self; });
    mine.assign(std::make_move_iterator(m_pending.begin()), std::make_move_iterator(theirs));
    m_pending.erase(m_pending.begin(), theirs);
    return mine;
}

} // namespace kavelo
