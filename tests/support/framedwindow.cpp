/*
 * Measures a window and its window manager frame in root coordinates by asking the X server over
 * Qt's own xcb connection, and drags with a pointer that sends real button and motion steps. The
 * outer area is the client area grown by the frame's margins, so both come from separate queries
 * and the window should be settled between them. A running QGuiApplication on the X11 platform is
 * needed throughout.
 */
#include "framedwindow.h"

#include "fakepointer.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace framedwindow {

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

onscreen::FakePointer &pointer()
{
    // Made on first use and kept for the rest of the process, bound to the connection of that
    // moment.
    static const std::unique_ptr<onscreen::FakePointer> xtest
        = onscreen::FakePointer::xtest(connection());
    return *xtest;
}

void moveTo(QPoint p)
{
    pointer().moveTo(p, QSize());
    // Runs the event loop, so the application handles this step before the next one is sent.
    QTest::qWait(30);
}

void press(bool pressed)
{
    pointer().button(1, pressed);
    QTest::qWait(30);
}

} // namespace

QMargins frameExtents(const QWidget &window)
{
    xcb_connection_t *c = connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c,
        xcb_get_property(c, 0, xcb_window_t(window.winId()), atom("_NET_FRAME_EXTENTS"),
            XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    QMargins result;
    // Four 32-bit values make 16 bytes; with any other reply the margins stay null.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        // Left, right, top, bottom.
        result = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(reply);
    return result;
}

QRect clientArea(const QWidget &window)
{
    xcb_connection_t *c = connection();
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    // The geometry's own x and y are relative to the parent, which may be the frame, so the origin
    // is translated to the root.
    xcb_translate_coordinates_reply_t *position = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, root(), 0, 0), nullptr);
    QRect result;
    if (geometry && position)
        result = QRect(position->dst_x, position->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(position);
    return result;
}

QRect outerArea(const QWidget &window)
{
    const QMargins frame = frameExtents(window);
    if (frame.isNull())
        return {};
    return clientArea(window).marginsAdded(frame);
}

bool centred(const QRect &inner, const QRect &outer)
{
    const int left = inner.left() - outer.left();
    const int right = outer.right() - inner.right();
    const int top = inner.top() - outer.top();
    const int bottom = outer.bottom() - inner.bottom();
    // One pixel is allowed for an odd remainder: gaps of 50 and 51 pass, 50 and 52 don't.
    return !inner.isNull() && std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

void drag(QPoint from, QPoint to)
{
    moveTo(from);
    press(true);
    constexpr int Steps = 8;
    // Multiplying before dividing makes the last step land exactly on the target: 80 pixels go as
    // 10, 20, up to 80.
    for (int i = 1; i <= Steps; ++i)
        moveTo(from + (to - from) * i / Steps);
    press(false);
}

} // namespace framedwindow
