/*
 * Opens the X connection, reads the screen's lasting facts once, and answers later questions about
 * atoms, monitors and refresh rates with blocking round trips. The connection is checked for
 * errors before the constructor runs, because the constructor reads the server's setup data
 * without checks of its own. The RandR version found there decides the later paths: monitors()
 * falls back to the root window's size, and fastestRefresh() to 0. Replies are held by xcbReply
 * and freed at the end of their scope, whereas setup and extension data belong to xcb and must not
 * be freed.
 */
#include "xcbconnection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace kavelo {

std::unique_ptr<XcbConnection> XcbConnection::open(std::string &why)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no X display: DISPLAY is not set";
        return nullptr;
    }
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even when it fails, so failure shows only here, and the failed
    // object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        why = std::string("no X display: cannot connect to \"") + display + "\"";
        return nullptr;
    }
    return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screen));
}

namespace {

// Xwayland names its outputs XWAYLAND0, XWAYLAND1...; from version 23.1 on it also has an
// extension of that name.
bool isXwayland(xcb_connection_t *c, uint32_t root)
{
    static const char name[] = "XWAYLAND";
    // The length leaves out the terminating zero: sizeof name is 9, and 8 bytes are sent.
    auto extension = xcbReply(
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr));
    if (extension && extension->present)
        return true;
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present)
        return false;
    auto resources = xcbReply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1)
        return false;
    const xcb_randr_output_t output
        = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    auto info = xcbReply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr));
    if (!info)
        return false;
    const auto *outputName
        = reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get()));
    const int length = xcb_randr_get_output_info_name_length(info.get());
    // The name in the reply is counted, not zero-terminated, so the length is tested first: "DP-1"
    // fails on its 4 bytes before any comparison, while "XWAYLAND0" matches on its first 8. Only
    // the first output is looked at.
    return length >= 8 && std::strncmp(outputName, name, 8) == 0;
}

} // namespace

XcbConnection::XcbConnection(xcb_connection_t *connection, int screenNumber)
    : m_connection(connection)
    , m_screenNumber(screenNumber)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A DISPLAY of ":0.1" gives screen number 1 and so one step. When the list ends before the
    // wanted screen, the first screen is used and m_screenNumber is set to match.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        m_screenNumber = 0;
    }
    const xcb_screen_t *screen = it.data;
    m_root = screen->root;
    m_screenSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
    m_rootVisual = screen->root_visual;
    m_rootDepth = screen->root_depth;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !m_argbVisual;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            // These masks use the low 24 bits of a 32-bit pixel, which leaves the top byte for
            // alpha. The break ends only this inner loop; the outer one stops because m_argbVisual
            // is no longer 0.
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR
                && visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00
                && visuals.data->blue_mask == 0xff) {
                m_argbVisual = visuals.data->visual_id;
                break;
            }
        }
    }

    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr && randr->present) {
        auto version = xcbReply(xcb_randr_query_version_reply(
            connection, xcb_randr_query_version(connection, 1, 5), nullptr));
        // Version 1.1 sets neither flag, 1.3 turns on events but not the monitor list, and 1.5
        // turns on both. The minor number counts only while the major one is 1.
        if (version && (version->major_version > 1 || version->minor_version >= 2)) {
            m_randrEvents = true;
            m_randrEventBase = randr->first_event;
            m_randrMonitors = version->major_version > 1 || version->minor_version >= 5;
            xcb_randr_select_input(connection, m_root,
                XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                    | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }
    m_xwayland = isXwayland(connection, m_root);
}

XcbConnection::~XcbConnection()
{
    xcb_disconnect(m_connection);
}

int XcbConnection::fd() const
{
    return xcb_get_file_descriptor(m_connection);
}

bool XcbConnection::broken() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

size_t XcbConnection::maximumRequestBytes() const
{
    // The server's limit is in units of four bytes: 65535 units make 262140 bytes. Widening before
    // the multiplication keeps a large limit from wrapping in 32 bits.
    return size_t(xcb_get_maximum_request_length(m_connection)) * 4;
}

uint32_t XcbConnection::atom(const char *name)
{
    auto it = m_atoms.find(name);
    if (it != m_atoms.end())
        return it->second;
    auto reply = xcbReply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, false, uint16_t(std::strlen(name)), name), nullptr));
    // A failed request gives 0, which is no atom; that result is stored too, so the name is not
    // asked for again.
    const uint32_t atom = reply ? reply->atom : 0;
    m_atoms.emplace(name, atom);
    return atom;
}

std::vector<XcbConnection::Monitor> XcbConnection::monitors()
{
    std::vector<Monitor> result;
    if (m_randrMonitors) {
        auto reply = xcbReply(xcb_randr_get_monitors_reply(
            m_connection, xcb_randr_get_monitors(m_connection, m_root, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t *m = it.data;
                if (m->width > 0 && m->height > 0)
                    result.push_back({ QRect(m->x, m->y, m->width, m->height), m->primary != 0 });
            }
        }
    }
    // The result is never empty from here on, which the choice of the primary below relies on. The
    // fallback also renews m_screenSize; if the geometry request fails, the last known size
    // serves.
    if (result.empty()) {
        auto geometry = xcbReply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
        if (geometry)
            m_screenSize = QSize(geometry->width, geometry->height);
        result.push_back({ QRect(QPoint(0, 0), m_screenSize), true });
    }
    // The primary one first; a desktop that names none takes the first the server told.
    auto primary
        = std::find_if(result.begin(), result.end(), [](const Monitor &m) { return m.primary; });
    if (primary == result.end())
        primary = result.begin();
    // Set before the rotation, after which this iterator points at another monitor.
    primary->primary = true;
    // Moves the primary to the front and keeps the order of the others: A, B, C with C primary
    // becomes C, A, B.
    std::rotate(result.begin(), primary, primary + 1);
    for (auto it = result.begin() + 1; it != result.end(); ++it)
        it->primary = false;
    return result;
}

double XcbConnection::fastestRefresh()
{
    if (!m_randrEvents)
        return 0;
    auto resources = xcbReply(xcb_randr_get_screen_resources_current_reply(
        m_connection, xcb_randr_get_screen_resources_current(m_connection, m_root), nullptr));
    if (!resources)
        return 0;
    const xcb_randr_mode_info_t *modes
        = xcb_randr_get_screen_resources_current_modes(resources.get());
    const int modeCount = xcb_randr_get_screen_resources_current_modes_length(resources.get());
    const xcb_randr_crtc_t *crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    // All requests go out before the first reply is awaited, so the CRTCs cost about one round
    // trip together instead of one each.
    std::vector<xcb_randr_get_crtc_info_cookie_t> asked;
    for (int i = 0; i < crtcCount; ++i)
        asked.push_back(
            xcb_randr_get_crtc_info(m_connection, crtcs[i], resources->config_timestamp));
    double fastest = 0;
    for (xcb_randr_get_crtc_info_cookie_t cookie : asked) {
        auto crtc = xcbReply(xcb_randr_get_crtc_info_reply(m_connection, cookie, nullptr));
        if (!crtc || crtc->mode == XCB_NONE)
            continue;
        for (int m = 0; m < modeCount; ++m) {
            const xcb_randr_mode_info_t &mode = modes[m];
            // Refresh rate is pixel clock over total pixels per frame, blanking included:
            // 148500000 / 2200 / 1125 is 60 Hz. Modes with a zero total are skipped, as they would
            // divide by zero.
            if (mode.id == crtc->mode && mode.htotal && mode.vtotal)
                fastest = std::max(fastest, double(mode.dot_clock) / mode.htotal / mode.vtotal);
        }
    }
    return fastest;
}

void XcbConnection::flush()
{
    xcb_flush(m_connection);
}

void XcbConnection::sync()
{
    // The server handles a connection's requests in order, so the reply to this small request
    // shows that the earlier ones are done. Its content is not needed, and free accepts the null
    // of a failed request.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace kavelo
