#include "callgate.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace kavelo {

namespace {

// How deep the calls of the thread holding the lock are nested (a call made from inside one).
int g_depth = 0;

struct Pending
{
    Notification notification;
    // The thread whose call caused it, which delivers it. (QThread::currentThread() is not
    // asked: on a thread Qt did not start it leaves an object behind that is never freed.)
    std::thread::id thread;
};

std::vector<Pending> &pending()
{
    static std::vector<Pending> waiting;
    return waiting;
}

} // namespace

std::recursive_mutex &CallGate::mutex()
{
    static std::recursive_mutex lock;
    return lock;
}

int32_t CallGate::noRoom()
{
    return KAVELO_ERR_NO_ROOM;
}

void CallGate::enter() noexcept
{
    ++g_depth;
}

void CallGate::leave() noexcept
{
    --g_depth;
}

void CallGate::keep(const Notification &notification)
{
    pending().push_back({ notification, std::this_thread::get_id() });
}

void CallGate::dropPending()
{
    pending().clear();
}

void CallGate::deliverPending() noexcept
{
    std::vector<Pending> mine;
    {
        std::lock_guard lock(mutex());
        if (g_depth > 0)
            return; // the outermost call delivers them
        try {
            std::vector<Pending> &all = pending();
            const std::thread::id self = std::this_thread::get_id();
            auto theirs = std::stable_partition(
                all.begin(), all.end(), [self](const Pending &p) { return p.thread == self; });
            mine.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(theirs));
            all.erase(all.begin(), theirs);
        } catch (...) {
            return;
        }
    }
    for (const Pending &p : mine) {
        const Notification &n = p.notification;
        n.callback(n.message, n.id, n.value, n.user);
    }
}

} // namespace kavelo
