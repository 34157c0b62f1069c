// Makes a top-level window see-through by a percentage, where the platform can.
#pragma once

#include <QString>

class QWidget;

// The window's alpha for a transparency in percent: 0 gives 255 (opaque), 50 gives 127, 100
// gives 0. Percentages outside 0..100 count as the nearest end.
int TransparencyAlpha(int percent);

// Whether windows of the named Qt platform can be see-through: on X11 only while a compositing
// manager runs, on Wayland always, on other platforms (offscreen, minimal, ...) never.
bool WindowOpacityAvailable(const QString &platformName, bool x11CompositorRunning);

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection of the window's screen;
// false when the application does not run on X11.
bool X11CompositorRunning(QWidget *window);

// Sets the window's opacity to TransparencyAlpha(percent) / 255 and, with clickThrough, lets
// mouse input pass through it. Returns false, changing nothing, where windows cannot be
// see-through.
bool SetWindowTransparency(QWidget *window, int percent, bool clickThrough);
