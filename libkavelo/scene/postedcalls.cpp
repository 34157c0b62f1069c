#include "postedcalls.h"

#include <QCoreApplication>
#include <QEvent>

namespace kavelo {

PostedCalls::PostedCalls(QObject *parent)
    : QObject(parent)
{ }

void PostedCalls::post(std::function<void()> call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    if (m_posted)
        return;
    auto *posted = new QEvent(QEvent::User);
    m_posted = posted;
    QCoreApplication::postEvent(this, posted);
}

// The posted event is told by its address: the event itself is not read here (Qt alone reads
// it), and the calls are taken under the lock. Other events, such as the ThreadChange that a move
// to another thread sends on the old one, run nothing: the posted event moves with the object.
bool PostedCalls::event(QEvent *event)
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_mutex);
        if (event != m_posted)
            return QObject::event(event);
        calls.swap(m_calls);
        m_posted = nullptr;
    }
    for (const std::function<void()> &call : calls)
        call();
    return QObject::event(event);
}

} // namespace kavelo
