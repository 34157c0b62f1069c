// What the X server and the window manager say about a top-level window: its frame as the window
// manager reports it (_NET_FRAME_EXTENTS) and where its client area is on the screen, read with
// xcb, independently of what Qt believes; and a pointer drag through XTest.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace framedwindow {

// The frame extents the window manager set on the window; none while it has set none.
QMargins frameExtents(const QWidget &window);
// The window's client area in root coordinates.
QRect clientArea(const QWidget &window);
// The window's outer rectangle (client area and frame); null while no frame extents are set.
QRect outerArea(const QWidget &window);
// Whether inner lies centred in outer: the gaps on opposite sides differ by at most one pixel.
bool centred(const QRect &inner, const QRect &outer);
// Presses the left button at from, moves to to in steps and releases it there.
void drag(QPoint from, QPoint to);

} // namespace framedwindow
