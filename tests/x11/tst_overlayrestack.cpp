// The overlay's input shapes stated again when the stack of windows changes beneath it, under a
// compositing manager (xcompmgr): a manager may lose them with such a change (mutter before 45
// does on Xwayland). Seen from a connection of the test's own as shape events of every tile, one
// bounding change each per restating.
#include "onscreensupport.h"

#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace onscreen;

namespace {

// A connection of the test's own, which hears the shape events of the overlay's tiles.
class ShapeListener
{
public:
    ShapeListener()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~ShapeListener() { xcb_disconnect(m_c); }

    xcb_connection_t *get() const { return m_c; }
    uint32_t root() const { return m_root; }

    void listen(const std::vector<uint32_t> &windows)
    {
        m_windows = windows;
        for (uint32_t window : windows)
            xcb_shape_select_input(m_c, window, 1);
        xcb_aux_sync();
    }

    // The tiles whose shapes changed since the last call.
    std::set<uint32_t> changed()
    {
        xcb_aux_sync();
        std::set<uint32_t> out;
        const uint8_t shapeEvent = xcb_get_extension_data(m_c, &xcb_shape_id)->first_event;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7F) == shapeEvent + XCB_SHAPE_NOTIFY)
                out.insert(reinterpret_cast<xcb_shape_notify_event_t *>(event)->affected_window);
            std::free(event);
        }
        return out;
    }

    // Whether window lies beneath every tile in the stack (the overlay has raised itself over it).
    bool beneathTheTiles(uint32_t window)
    {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree); // bottom to top
        const int count = xcb_query_tree_children_length(tree);
        int windowAt = -1, lowestTile = count;
        for (int i = 0; i < count; ++i) {
            if (children[i] == window)
                windowAt = i;
            else if (std::find(m_windows.begin(), m_windows.end(), children[i]) != m_windows.end())
                lowestTile = std::min(lowestTile, i);
        }
        std::free(tree);
        return windowAt >= 0 && windowAt < lowestTile;
    }

    // Waits until no tile's shape has changed for a while, and forgets what changed before.
    void quiet()
    {
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(300);
            if (changed().empty())
                return;
        }
        QFAIL("the overlay's shapes never stopped changing");
    }

    // Whether every tile's shape changed within 5 seconds, well beyond the bound (0.3 s after the
    // stack's last change): on a loaded machine the watch's quiet spell and the round trips take
    // longer, and only whether every tile is restated at all is this test's question.
    bool everyTileRestated()
    {
        std::set<uint32_t> seen;
        for (int i = 0; i < 100 && seen.size() < m_windows.size(); ++i) {
            QTest::qWait(50);
            const std::set<uint32_t> now = changed();
            seen.insert(now.begin(), now.end());
        }
        return seen == std::set<uint32_t>(m_windows.begin(), m_windows.end());
    }

private:
    void xcb_aux_sync()
    {
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    xcb_connection_t *m_c;
    uint32_t m_root = 0;
    std::vector<uint32_t> m_windows;
};

} // namespace

class TestOverlayRestack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stackChangeRestatesEveryTile_data();
    void stackChangeRestatesEveryTile();
    void otherRootPropertiesRestateNothing();
    void nothingRestatedWithoutCompositor();

private:
    void startCompositor();
    void stopCompositor();
    // A plain window of the test's connection, mapped or not.
    uint32_t makeWindow(bool mapped);

    BackgroundWindow m_background;
    QProcess m_compositor;
    ShapeListener m_listener;
};

void TestOverlayRestack::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    if (QStandardPaths::findExecutable("xcompmgr").isEmpty())
        QSKIP("xcompmgr is not installed");
    startBackground(m_background);
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    startCompositor();
    QTRY_VERIFY_WITH_TIMEOUT(x11Backend()->translucent(), 5000);
    desktop().settle();
    std::vector<uint32_t> tiles;
    for (const auto &window : x11Display()->windows()) {
        const std::vector<uint32_t> ids = window->windowIds();
        tiles.insert(tiles.end(), ids.begin(), ids.end());
    }
    QVERIFY(tiles.size() >= 4); // a 1280 x 1024 screen: 3 x 2 tiles, most with no element
    m_listener.listen(tiles);
}

void TestOverlayRestack::cleanupTestCase()
{
    stopCompositor();
}

void TestOverlayRestack::startCompositor()
{
    m_compositor.start("xcompmgr", {});
    QVERIFY(m_compositor.waitForStarted());
}

void TestOverlayRestack::stopCompositor()
{
    stopProcess(m_compositor);
}

uint32_t TestOverlayRestack::makeWindow(bool mapped)
{
    xcb_connection_t *c = m_listener.get();
    const uint32_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_listener.root(), 50, 50, 300, 200, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (mapped)
        xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

void TestOverlayRestack::stackChangeRestatesEveryTile_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change :
        { "map", "unmap", "raise", "lower", "move", "stacking list", "active window" })
        QTest::newRow(change) << QString(change);
}

void TestOverlayRestack::stackChangeRestatesEveryTile()
{
    QFETCH(QString, change);
    xcb_connection_t *c = m_listener.get();
    const uint32_t window = makeWindow(change != "map");
    if (change != "map") {
        // A window mapped over the overlay is put beneath it again: only then does raising it
        // change the stack (the server tells of no restacking that changes nothing).
        QTRY_VERIFY(m_listener.beneathTheTiles(window));
    }
    m_listener.quiet();
    if (change == "map") {
        xcb_map_window(c, window);
    } else if (change == "unmap") {
        xcb_unmap_window(c, window);
    } else if (change == "raise" || change == "lower") {
        const uint32_t mode = change == "raise" ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    } else if (change == "move") {
        const uint32_t place[] = { 400, 300 };
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    } else {
        // What a window manager changes on the root when a window it shows comes, goes or is
        // restacked, also one the X server does not hold.
        const char *name
            = change == "stacking list" ? "_NET_CLIENT_LIST_STACKING" : "_NET_ACTIVE_WINDOW";
        auto *atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        QVERIFY(atom);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_listener.root(), atom->atom,
            XCB_ATOM_WINDOW, 32, 1, &window);
        std::free(atom);
    }
    xcb_flush(c);
    QVERIFY(m_listener.everyTileRestated());
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

void TestOverlayRestack::otherRootPropertiesRestateNothing()
{
    xcb_connection_t *c = m_listener.get();
    m_listener.quiet();
    const uint32_t value = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_listener.root(), XCB_ATOM_CUT_BUFFER0,
        XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c);
    QTest::qWait(500);
    QVERIFY(m_listener.changed().empty());
}

// Without a compositing manager the X server applies the shapes itself: nothing is restated.
void TestOverlayRestack::nothingRestatedWithoutCompositor()
{
    stopCompositor();
    QTRY_VERIFY_WITH_TIMEOUT(!x11Backend()->translucent(), 5000);
    desktop().settle(100);
    m_listener.quiet();
    const uint32_t window = makeWindow(true);
    QTest::qWait(500);
    QVERIFY(m_listener.changed().empty());
    xcb_destroy_window(m_listener.get(), window);
    xcb_flush(m_listener.get());
}

QTEST_MAIN(TestOverlayRestack)
#include "tst_overlayrestack.moc"
