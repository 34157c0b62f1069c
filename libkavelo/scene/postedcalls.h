// Functions posted from any thread to run on the thread an object lives on, once control is back
// in that thread's event loop, in the order posted.
//
// Unlike a queued QMetaObject::invokeMethod of a function, nothing the posting thread wrote is
// read by the receiving thread before it takes the lock both share: Qt hands posted events over
// under a lock of its own, which a race detector does not see (Qt is not built with it), so the
// function object invokeMethod makes on one thread and reads on another looks unsynchronised.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

namespace kavelo {

class PostedCalls : public QObject
{
public:
    // parent: the object whose thread runs the calls; they move with it.
    explicit PostedCalls(QObject *parent);

    // Runs call on this object's thread once its event loop gets to it (the posting thread's
    // writes before it are seen there).
    void post(std::function<void()> call);

protected:
    bool event(QEvent *event) override;

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
    // The event posted to run them, until it arrives: known by its address alone, as no other
    // event can have it meanwhile.
    const QEvent *m_posted = nullptr;
};

} // namespace kavelo
