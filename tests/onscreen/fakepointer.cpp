/*
 * Sends pointer events to an X server through XTest, and translates button numbers for the drivers
 * that speak Linux codes. Moves and presses are flushed at once but not waited for; sync() does
 * the waiting.
 */
#include "fakepointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <linux/input-event-codes.h>

#include <cstdlib>

namespace onscreen {

namespace {

// A connection passed in is borrowed and must outlive the pointer. Moves are relative to the root
// of the first screen.
class XTestPointer : public FakePointer
{
public:
    // owned: whether the pointer opened the connection itself (and closes it).
    XTestPointer(xcb_connection_t *connection, bool owned)
        : m_connection(connection)
        , m_owned(owned)
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
    { }
    ~XTestPointer() override
    {
        if (m_owned)
            xcb_disconnect(m_connection);
    }

    void moveTo(QPoint p, QSize) override
    {
        // Detail 0 makes the motion absolute.
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
            int16_t(p.x()), int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }

    void button(int button, bool pressed) override
    {
        xcb_test_fake_input(m_connection, pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
            uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    bool sync() override
    {
        // The server handles a connection's requests in order, so this reply comes after the
        // events sent earlier. The caller frees the reply, which is null on failure.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return !xcb_connection_has_error(m_connection);
    }

private:
    xcb_connection_t *m_connection;
    bool m_owned;
    xcb_window_t m_root;
};

} // namespace

std::unique_ptr<FakePointer> FakePointer::xtest(xcb_connection_t *connection)
{
    const bool owned = !connection;
    if (owned) {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            // xcb_connect returns an object even on failure, and it still has to be released.
            xcb_disconnect(connection);
            return nullptr;
        }
    }
    // The connection owns this reply, so it is not freed here.
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(connection, &xcb_test_id);
    if (!test || !test->present) {
        if (owned)
            xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<XTestPointer>(connection, owned);
}

uint32_t linuxButton(int button)
{
    switch (button) {
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        return BTN_LEFT;
    }
}

} // namespace onscreen
