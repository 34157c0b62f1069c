// The library's one element store, which the C functions of the binding reach through the call
// gate. Its renderer is made for the display the environment names when first needed, drawn
// through the library's own connection whatever the host's toolkit: in the host's event loop when
// it has a QGuiApplication, on the library's own thread when it has no Qt application; the
// headless one, saying why, when nothing can be drawn.
#pragma once

#include "overlaycore.h"

namespace kavelo {

OverlayCore &store();

// What runs a renderer's handlers under the library's call lock.
RunLocked callLock();

} // namespace kavelo
