#include "callgate.h"

#include <algorithm>
#include <condition_variable>
#include <map>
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
    // The callback's generation (below) when it was kept.
    uint64_t generation;
};

std::vector<Pending> &pending()
{
    static std::vector<Pending> waiting;
    return waiting;
}

// The callbacks being called, outside the call lock. Each replacement of the callback starts a
// generation; a replacement waits until no call of an older generation is running, except the
// calls of its own thread, which cannot be waited for (the callback replacing itself). Its own
// lock, never held while a callback runs, so that a callback may call the library or replace the
// callback.
struct Running
{
    std::mutex lock;
    std::condition_variable ended;
    uint64_t generation = 0;
    // How many calls of each generation are running, on every thread.
    std::map<uint64_t, int> calls;
};

Running &running()
{
    // Never destroyed: the library's own thread may still deliver while the process exits.
    static Running *const state = new Running;
    return *state;
}

// The calls the current thread is inside, innermost last; counted false once the thread replaced
// the callback from inside them (they are no longer waited for).
struct OwnCall
{
    uint64_t generation;
    bool counted;
};
thread_local std::vector<OwnCall> t_ownCalls;

void endCall(Running &state, uint64_t generation)
{
    auto calls = state.calls.find(generation);
    if (--calls->second == 0)
        state.calls.erase(calls);
    state.ended.notify_all();
}

// Starts a call of the callback of generation, unless it was replaced meanwhile.
bool beginCall(uint64_t generation)
{
    Running &state = running();
    std::lock_guard lock(state.lock);
    if (generation != state.generation)
        return false;
    ++state.calls[generation];
    try {
        t_ownCalls.push_back({ generation, true });
    } catch (...) {
        endCall(state, generation);
        throw;
    }
    return true;
}

void finishCall()
{
    Running &state = running();
    std::lock_guard lock(state.lock);
    const OwnCall call = t_ownCalls.back();
    t_ownCalls.pop_back();
    if (call.counted)
        endCall(state, call.generation);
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
    Running &state = running();
    uint64_t generation;
    {
        std::lock_guard lock(state.lock);
        generation = state.generation;
    }
    pending().push_back({ notification, std::this_thread::get_id(), generation });
}

void CallGate::retireCallback()
{
    pending().clear();
    Running &state = running();
    std::lock_guard lock(state.lock);
    ++state.generation;
}

void CallGate::waitForRetired() noexcept
{
    Running &state = running();
    std::unique_lock lock(state.lock);
    const uint64_t current = state.generation;
    // This thread's own calls are not waited for: it is past them, and a thread that waited for
    // the other's would wait forever when both replace the callback from inside it at once.
    for (OwnCall &call : t_ownCalls) {
        if (call.counted) {
            call.counted = false;
            endCall(state, call.generation);
        }
    }
    state.ended.wait(lock,
        [&state, current] { return state.calls.empty() || state.calls.begin()->first >= current; });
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
        // A notification taken out for a callback that was replaced since is dropped.
        try {
            if (!beginCall(p.generation))
                continue;
        } catch (...) {
            return;
        }
        const Notification &n = p.notification;
        n.callback(n.message, n.id, n.value, n.user);
        finishCall();
    }
}

} // namespace kavelo
