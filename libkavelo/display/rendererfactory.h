// Which display backend draws: a compositor with the layer shell is drawn on natively and any
// other display through X11 (XWayland included); KAVELO_BACKEND=wayland or x11 forces one.
#pragma once

#include "reconnection.h"

#include <memory>
#include <string>
#include <vector>

namespace kavelo {

// A backend the environment allows, and how it opens its display.
struct Backend
{
    Reconnection::Connect connect;
    // Whether the display it would open is named, so that it may answer later when it does not
    // now (a display that answers and does not suit is not tried again).
    bool named = false;
};

struct Backends
{
    std::vector<Backend> list; // in the order they are tried
    PointerFacts *facts = nullptr; // where the renderer tells what the pointer does
    RunLocked runLocked; // what the renderer and its displays run their handlers through
    std::string why; // why a backend is not in the list, when that is worth telling
};

// The backends to try, whose renderer tells facts what the pointer does and runs its handlers
// through runLocked; ask on the thread of the host's Qt application, if there is one. An empty
// list, with why, when the environment allows none.
Backends allowedBackends(PointerFacts &facts, RunLocked runLocked);

// Opens the first backend's display that answers and makes the renderer drawing on it on this
// thread, which keeps opening that display again whenever it is lost (its Reconnection). When
// none answers, and one of them is named, the renderer keeps trying them all in turn; else it is
// null, and why says why.
std::unique_ptr<SceneRenderer> connectFirst(Backends backends, std::string &why);

} // namespace kavelo
