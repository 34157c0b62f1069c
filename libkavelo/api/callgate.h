// The one way into the library from a C function of the binding: calls from any thread run one at
// a time under one lock, and the notifications a call caused reach the host's callback after the
// lock is released, so that the callback may call the library again.
#pragma once

#include "notifier.h"

#include <cstdint>
#include <mutex>

namespace kavelo {

class CallGate
{
public:
    // Runs call under the lock; an exception out of it gives KAVELO_ERR_NO_ROOM.
    template <typename Call> static int32_t run(Call call) noexcept;

    // Keeps a notification for the callback until the outermost call of the thread that caused
    // it ends, which delivers it. Called under the lock.
    static void keep(const Notification &notification);
    // The callback is being replaced: drops the notifications waiting for it, and those taken
    // out for it are not delivered any more. Under the lock.
    static void retireCallback();
    // Waits, outside the lock, until no other thread is still inside a callback retired before:
    // after it, the callbacks replaced are never called again. The calling thread's own callback,
    // when it replaces itself from inside, is not waited for.
    static void waitForRetired() noexcept;

private:
    static std::recursive_mutex &mutex();
    static int32_t noRoom();
    static void enter() noexcept;
    static void leave() noexcept;
    // Delivers the notifications the calling thread's calls caused, outside the lock.
    static void deliverPending() noexcept;
};

template <typename Call> int32_t CallGate::run(Call call) noexcept
{
    int32_t result;
    {
        std::lock_guard lock(mutex());
        enter();
        try {
            result = call();
        } catch (...) {
            result = noRoom();
        }
        leave();
    }
    deliverPending();
    return result;
}

} // namespace kavelo
