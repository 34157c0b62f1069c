// The X shapes of one window: the bounding shape (where the window shows) and the input shape
// (where it takes the pointer), changed by adding and removing rectangles in device pixels.
#pragma once

#include "shapescanner.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace kavelo {

class XcbShape
{
public:
    enum Kind { Bounding, Input };

    XcbShape(xcb_connection_t *connection, uint32_t window);

    // Whether the server has the shape extension; without it every call does nothing.
    bool available() const { return m_available; }

    void setEmpty(Kind kind);
    // Gives the shape back its default, the whole window: no shape at all.
    void setWhole(Kind kind);
    // Makes the shape one rectangle.
    void setRectangle(Kind kind, const QRect &rect);
    // Adds runs.covered and then removes runs.uncovered, so that the window never loses a
    // covered pixel in between. banded: each list is in banded order (else in any order).
    // offset: added to every rectangle (the runs may be in the coordinates of a larger image).
    void update(Kind kind, const ShapeRuns &runs, bool banded = true, QPoint offset = {});
    // Makes the input shape equal to the bounding shape.
    void copyBoundingToInput();

private:
    void send(
        Kind kind, uint8_t operation, const std::vector<QRect> &rects, bool banded, QPoint offset);

    xcb_connection_t *m_connection;
    uint32_t m_window;
    bool m_available = false;
    // The rectangles of the request being sent, kept for their memory: the window's own, so
    // that no two threads, and no exit of the process, ever share it.
    std::vector<xcb_rectangle_t> m_rectangles;
};

} // namespace kavelo
