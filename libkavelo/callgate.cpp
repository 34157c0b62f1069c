#include "callgate.h"

#include "overlaycore.h"

namespace kavelo {

namespace {

// How deep the calls of the thread holding the lock are nested (a call made from inside one).
int g_depth = 0;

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

void CallGate::enter()
{
    if (g_depth++ == 0)
        OverlayCore::instance().notifier().setInCall(true);
}

void CallGate::leave() noexcept
{
    if (--g_depth == 0)
        OverlayCore::instance().notifier().setInCall(false);
}

void CallGate::deliverPending(bool queued) noexcept
{
    std::vector<Notifier::Pending> pending;
    {
        std::lock_guard lock(mutex());
        if (g_depth > 0)
            return; // the outermost call delivers them
        try {
            pending = OverlayCore::instance().notifier().takePending(queued);
        } catch (...) {
            return;
        }
    }
    for (const Notifier::Pending &p : pending)
        p.callback(p.message, p.id, p.value, p.user);
}

} // namespace kavelo
