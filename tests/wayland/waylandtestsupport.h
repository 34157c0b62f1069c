// Helpers of the Wayland backend's tests on a private headless sway
// (tests/support/headlesssway.sh), through that desktop's driver (tests/onscreen/desktop.h). The
// pixel checks and the window beneath (x11test::BackgroundWindow, which is plain Qt) are the X11
// tests' own.
#pragma once

#include "../x11/x11testsupport.h"

#include <QImage>
#include <QRect>

namespace kavelo {
class SceneRenderer;
class WaylandDisplay;
} // namespace kavelo

namespace wltest {

using x11test::BackgroundWindow;
using x11test::colorOf;
using x11test::count;
using x11test::near;
using x11test::nearby;
using x11test::Notification;

// The renderer the library uses; null when it does not draw on Wayland.
kavelo::SceneRenderer *renderer();
// The Wayland display it draws on, or null.
kavelo::WaylandDisplay *display();

// Lets pending painting run and waits until the compositor has handled everything asked so far.
void settle(int milliseconds = 30);
// The whole layout as the compositor shows it, one pixel per logical unit; its top-left is the
// layout's, which is the primary output's top-left when that is leftmost and topmost.
QImage grabScreen();
// The layout's area in library coordinates: where the screenshot's top-left is.
QRect layout();

// Shows the window beneath (tiled over the whole output by the compositor), registers it with
// the library for notifications and clears the overlay.
void startBackground(BackgroundWindow &window);

// The compositor's pointer, in library coordinates; buttons 1 left, 2 middle, 3 right.
void movePointer(int x, int y);
void pressButton(int button = 1);
void releaseButton(int button = 1);
void click(int x, int y, int button = 1);

} // namespace wltest
