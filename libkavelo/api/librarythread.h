// Qt for a host that has none (a C or Python program): a QGuiApplication on the offscreen platform,
// which gives fonts, painting and picture readers, on a thread of the library's own whose event
// loop handles the display's events. The renderer is made and ended on that thread; the library's
// functions reach it from any thread under the call lock, as they reach any renderer.
#pragma once

#include "reconnection.h"

#include <functional>
#include <memory>

namespace kavelo {

// Starts the thread and its application, makes the renderer there with make and starts it; the
// renderer returned ends the thread when it is destroyed, and so does the process's exit, before
// anything the thread uses is gone. Null when Qt cannot start there.
std::unique_ptr<Renderer> startLibraryThread(std::function<std::unique_ptr<SceneRenderer>()> make);

} // namespace kavelo
