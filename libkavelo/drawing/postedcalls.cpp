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
    if (m_eventPosted)
        return;
    m_eventPosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

// Every event is taken as the moment to run what is posted: the event itself is not read here
// (Qt alone reads it), and the calls are taken under the lock.
bool PostedCalls::event(QEvent *event)
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_calls);
        m_eventPosted = false;
    }
    for (const std::function<void()> &call : calls)
        call();
    return QObject::event(event);
}

} // namespace kavelo
