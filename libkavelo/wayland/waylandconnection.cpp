/*
 * Wraps one libwayland client connection and turns its C callbacks into calls on a Listener.
 * open() connects and adds a registry listener; global() then binds what the compositor announces,
 * and the answers of outputs and seat fill the Output records and create the pointer and touch
 * proxies. Handlers run only while events are dispatched, that is inside roundtrip(),
 * readAndDispatch() and dispatchPendingAndFlush(), so the Listener is called from within those.
 * Output changes are kept from it until open() has succeeded. Requests are merely queued by
 * libwayland until something flushes them, which is why the sending side has its own counting and
 * waiting.
 */
#include "waylandconnection.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

namespace kavelo {

namespace {

// The socket a client connects to with no name given, as libwayland finds it.
std::string socketPath()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        name = "wayland-0";
    // An absolute name is the whole path and needs no runtime directory. A relative one is joined
    // to it: "wayland-1" with "/run/user/1000" gives "/run/user/1000/wayland-1".
    if (name[0] == '/')
        return name;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty result means that no path can be formed; sessionNamed() takes it as no session.
    if (!runtime || !*runtime)
        return {};
    return std::string(runtime) + "/" + name;
}

} // namespace

// libwayland calls C functions with the connection as their data.
struct WaylandListeners
{
    // The wl_output and xdg-output listeners get an Output as their data, while those of the
    // registry, the seat, the pointer and the touch get the connection. A handler that casts to
    // the wrong one of the two reads foreign memory.
    static WaylandConnection::Output *outputOf(void *data)
    {
        return static_cast<WaylandConnection::Output *>(data);
    }

    static void doneOf(void *data, wl_output *output);

    static constexpr zxdg_output_v1_listener xdgOutput = {
        .logical_position = [](void *data, zxdg_output_v1 *, int32_t x,
                                int32_t y) { outputOf(data)->position = QPoint(x, y); },
        .logical_size = [](void *, zxdg_output_v1 *, int32_t, int32_t) {},
        // Versions 1 and 2 end each change with their own event, version 3 with wl_output's.
        .done = [](void *data, zxdg_output_v1 *) { doneOf(data, nullptr); },
        .name = [](void *, zxdg_output_v1 *, const char *) {},
        .description = [](void *, zxdg_output_v1 *, const char *) {},
    };

    // These callbacks are private members of WaylandConnection; the table can name them because
    // this struct is its friend.
    static constexpr wl_registry_listener registry = {
        .global = &WaylandConnection::global,
        .global_remove = &WaylandConnection::globalRemove,
    };

    // The scale is clamped to 1 to 16, so that logicalSize() never divides by zero.
    static constexpr wl_output_listener output = {
        .geometry =
            [](void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char *, const char *, int32_t transform) {
                // Without this test a later geometry event would overwrite the position that
                // xdg-output told.
                if (!outputOf(data)->xdg) // xdg-output tells the logical position
                    outputOf(data)->position = QPoint(x, y);
                outputOf(data)->transform = transform;
            },
        .mode =
            [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height,
                int32_t refresh) {
                // A compositor may also tell modes that are not in use; those must not replace the
                // current one.
                if (flags & WL_OUTPUT_MODE_CURRENT) {
                    outputOf(data)->mode = QSize(width, height);
                    outputOf(data)->refresh = std::max(0, refresh);
                }
            },
        .done = [](void *data, wl_output *output) { doneOf(data, output); },
        .scale = [](void *data, wl_output *,
                     int32_t factor) { outputOf(data)->scale = std::clamp(factor, 1, 16); },
        .name = nullptr, // versions 4 and later, never bound
        .description = nullptr,
    };

    static constexpr wl_seat_listener seat = {
        .capabilities =
            [](void *data, wl_seat *, uint32_t capabilities) {
                static_cast<WaylandConnection *>(data)->bindDevices(capabilities);
            },
        .name = [](void *, wl_seat *, const char *) {},
    };

    // Null until setListener() is called and again after it is given null, so each handler tests
    // the result and drops the event when nobody listens. It is asked anew for every event, so a
    // change of listener takes effect at once.
    static WaylandConnection::Listener *listenerOf(void *data)
    {
        return static_cast<WaylandConnection *>(data)->m_listener;
    }

    // Set field by field: newer libwayland adds events at the end of the listener (the relative
    // direction of an axis, in 1.22), which the versions bound here never send.
    static wl_pointer_listener pointerListener()
    {
        // The braces set every field to null, so an event not assigned below has a null handler
        // instead of an indeterminate one.
        wl_pointer_listener l {};
        l.enter = [](void *data, wl_pointer *, uint32_t, wl_surface *surface, wl_fixed_t x,
                      wl_fixed_t y) {
            // The surface is null when it was destroyed on this side while the event was on its
            // way.
            if (auto *listener = listenerOf(data); listener && surface)
                listener->pointerEntered(surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
        };
        l.leave = [](void *data, wl_pointer *, uint32_t, wl_surface *) {
            if (auto *listener = listenerOf(data))
                listener->pointerLeft();
        };
        // Coordinates arrive as fixed-point numbers with 8 fractional bits: 2624 becomes 10.25.
        l.motion = [](void *data, wl_pointer *, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
            if (auto *listener = listenerOf(data))
                listener->pointerMoved(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
        };
        l.button = [](void *data, wl_pointer *, uint32_t, uint32_t time, uint32_t button,
                       uint32_t state) {
            if (auto *listener = listenerOf(data))
                listener->pointerButton(time, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
        };
        // Scrolling is ignored, but the handler has to exist: libwayland aborts when an event
        // arrives whose handler is null.
        l.axis = [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {};
        return l;
    }
    // libwayland keeps the pointer to the table and does not copy it, so the table has to outlive
    // every proxy it was added to.
    static inline const wl_pointer_listener pointer = pointerListener();

    static wl_touch_listener touchListener()
    {
        wl_touch_listener l {};
        l.down = [](void *data, wl_touch *, uint32_t, uint32_t time, wl_surface *surface,
                     int32_t id, wl_fixed_t x, wl_fixed_t y) {
            // A touch whose surface is already gone is dropped here, yet its later moves and its
            // lifting are still passed on. A listener must therefore ignore ids it has not seen go
            // down, as WaylandDisplay does by comparing with m_finger.
            if (auto *listener = listenerOf(data); listener && surface)
                listener->touchDown(
                    time, surface, id, wl_fixed_to_double(x), wl_fixed_to_double(y));
        };
        l.up = [](void *data, wl_touch *, uint32_t, uint32_t time, int32_t id) {
            if (auto *listener = listenerOf(data))
                listener->touchUp(time, id);
        };
        l.motion
            = [](void *data, wl_touch *, uint32_t time, int32_t id, wl_fixed_t x, wl_fixed_t y) {
                  if (auto *listener = listenerOf(data))
                      listener->touchMoved(time, id, wl_fixed_to_double(x), wl_fixed_to_double(y));
              };
        // Touch events are passed on one by one as they arrive, so the end of a group needs no
        // action.
        l.frame = [](void *, wl_touch *) {};
        l.cancel = [](void *data, wl_touch *) {
            if (auto *listener = listenerOf(data))
                listener->touchCancelled();
        };
        return l;
    }
    static inline const wl_touch_listener touch = touchListener();
};

// Every property of an output has been told: the listener hears of it once per change.
void WaylandListeners::doneOf(void *data, wl_output *)
{
    // Serves both wl_output's and xdg-output's done events; the output is found through data
    // alone, so the second argument may be null.
    WaylandConnection::Output *o = outputOf(data);
    o->done = true;
    o->connection->outputsChanged();
}

QSize WaylandConnection::Output::logicalSize() const
{
    // A mode of 3840x2160 with transform 1 and scale 2 is turned to 2160x3840 and gives 1080x1920.
    // Before any mode was told the QSize is invalid (-1x-1), and the lower bound makes the result
    // 1x1.
    QSize size = mode;
    // The odd values are the quarter turns, plain (1 and 3) and flipped (5 and 7).
    if (transform % 2 == 1) // turned by 90 or 270 degrees
        size.transpose();
    return QSize(std::max(1, size.width() / scale), std::max(1, size.height() / scale));
}

bool WaylandConnection::sessionNamed()
{
    // WAYLAND_SOCKET hands over a descriptor that is already connected, so there is no path to
    // look for.
    if (const char *socket = std::getenv("WAYLAND_SOCKET"); socket && *socket)
        return true;
    const std::string path = socketPath();
    struct stat info;
    // This only finds a socket file and does not try to connect. One left behind by a compositor
    // that ended passes here, and open() then fails at wl_display_connect().
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::string &why)
{
    if (!sessionNamed()) {
        why = "no Wayland compositor is named (WAYLAND_DISPLAY) or listens on the default socket";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used. From here on each early return
    // destroys the connection, and its destructor releases whatever had been made by then.
    std::unique_ptr<WaylandConnection> c(new WaylandConnection);
    c->m_display = wl_display_connect(nullptr);
    if (!c->m_display) {
        why = "the Wayland compositor at " + socketPath() + " cannot be reached";
        return nullptr;
    }
    c->m_registry = wl_display_get_registry(c->m_display);
    // The raw pointer stays valid when the unique_ptr is returned, since the object itself does
    // not move. The binds are requested while the first roundtrip below handles the globals, so
    // their answers are certain to be in only after the second.
    wl_registry_add_listener(c->m_registry, &WaylandListeners::registry, c.get());
    // The globals, then what the outputs and the seat tell about themselves.
    if (!c->roundtrip() || !c->roundtrip()) {
        why = "the Wayland compositor ended the connection while it was made";
        return nullptr;
    }
    // m_compositor is also null when a wl_compositor was offered in a version below 3, because
    // global() passes over it.
    if (!c->m_compositor || !c->m_shm) {
        why = "the Wayland compositor offers no wl_compositor of version 3 or no wl_shm";
        return nullptr;
    }
    if (!c->m_layerShell) {
        why = "the Wayland compositor offers no layer shell (zwlr_layer_shell_v1)";
        return nullptr;
    }
    if (c->m_outputs.empty()) {
        why = "the Wayland compositor has no output";
        return nullptr;
    }
    // Until now outputsChanged() told nobody, so the first burst of outputs is not reported as
    // changes; the caller reads outputs() instead.
    c->m_initialised = true;
    return c;
}

WaylandConnection::~WaylandConnection()
{
    // Without a display nothing else was created, as when connecting failed.
    if (!m_display)
        return;
    // All proxies go before the display they belong to. Objects that others made on this
    // connection must be gone even earlier, which is why WaylandDisplay clears its surfaces before
    // it resets the connection.
    for (const auto &output : m_outputs) {
        if (output->xdg)
            zxdg_output_v1_destroy(output->xdg);
        wl_output_destroy(output->output);
    }
    m_outputs.clear();
    if (m_xdgOutputs)
        zxdg_output_manager_v1_destroy(m_xdgOutputs);
    if (m_fractionalScales)
        wp_fractional_scale_manager_v1_destroy(m_fractionalScales);
    if (m_viewporter)
        wp_viewporter_destroy(m_viewporter);
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    if (m_touch)
        wl_touch_destroy(m_touch);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_layerShell)
        zwlr_layer_shell_v1_destroy(m_layerShell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    // The destroy requests made above are only queued; this sends them while the connection still
    // exists.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::global(
    void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *c = static_cast<WaylandConnection *>(data);
    // Binding a version above the offered one is a protocol error that ends the connection, hence
    // the smaller of both: a seat offered at 7 is bound at 3, one offered at 2 is bound at 2.
    auto bind = [&](const wl_interface *kind, uint32_t wanted) {
        return wl_registry_bind(registry, name, kind, std::min(version, wanted));
    };
    if (!std::strcmp(interface, wl_compositor_interface.name) && version >= 3 && !c->m_compositor) {
        c->m_compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, 4));
    } else if (!std::strcmp(interface, wl_shm_interface.name) && !c->m_shm) {
        c->m_shm = static_cast<wl_shm *>(bind(&wl_shm_interface, 1));
    } else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name) && !c->m_layerShell) {
        c->m_layerShell
            = static_cast<zwlr_layer_shell_v1 *>(bind(&zwlr_layer_shell_v1_interface, 1));
    } else if (!std::strcmp(interface, wl_seat_interface.name) && !c->m_seat) {
        c->m_seat = static_cast<wl_seat *>(bind(&wl_seat_interface, 3));
        // Removal is announced by this number alone, so globalRemove() needs it to recognise the
        // seat.
        c->m_seatName = name;
        wl_seat_add_listener(c->m_seat, &WaylandListeners::seat, c);
    } else if (!std::strcmp(interface, zxdg_output_manager_v1_interface.name) && !c->m_xdgOutputs) {
        c->m_xdgOutputs
            = static_cast<zxdg_output_manager_v1 *>(bind(&zxdg_output_manager_v1_interface, 3));
        // Globals may come in any order. Outputs announced before the manager are described here,
        // later ones in addOutput().
        for (const auto &output : c->m_outputs)
            c->describe(*output);
    } else if (!std::strcmp(interface, wp_viewporter_interface.name) && !c->m_viewporter) {
        c->m_viewporter = static_cast<wp_viewporter *>(bind(&wp_viewporter_interface, 1));
    } else if (!std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name)
        && !c->m_fractionalScales) {
        c->m_fractionalScales = static_cast<wp_fractional_scale_manager_v1 *>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (!std::strcmp(interface, wl_output_interface.name)) {
        c->addOutput(name, version);
    }
}

void WaylandConnection::addOutput(uint32_t name, uint32_t version)
{
    auto output = std::make_unique<Output>();
    output->name = name;
    // The cap at 2 keeps out the name and description events, whose handlers are null in the
    // listener table.
    output->output = static_cast<wl_output *>(
        wl_registry_bind(m_registry, name, &wl_output_interface, std::min(version, 2u)));
    output->connection = this;
    output->done = version < 2; // version 1 never tells it is done
    // The listener keeps the Output's address. It lives on the heap, so neither moving the
    // unique_ptr into m_outputs nor growth of that vector changes it.
    wl_output_add_listener(output->output, &WaylandListeners::output, output.get());
    describe(*output);
    m_outputs.push_back(std::move(output));
    // With no done event to come, the change is announced here, after the output was added, so
    // that the listener finds it in outputs().
    if (version < 2)
        outputsChanged();
}

void WaylandConnection::describe(Output &output)
{
    // Reached both from addOutput() and when the manager appears; the test gives each output at
    // most one xdg-output.
    if (!m_xdgOutputs || output.xdg)
        return;
    output.xdg = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdg, &WaylandListeners::xdgOutput, &output);
}

void WaylandConnection::globalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *c = static_cast<WaylandConnection *>(data);
    auto it = std::find_if(c->m_outputs.begin(), c->m_outputs.end(),
        [name](const auto &output) { return output->name == name; });
    if (it != c->m_outputs.end()) {
        // The listener hears of it before the proxy goes, so that it lets go of its surface.
        std::unique_ptr<Output> gone = std::move(*it);
        // Erased before the call, so that outputs() no longer shows it to the listener, while gone
        // keeps the Output and its proxies alive until the call returns.
        c->m_outputs.erase(it);
        c->outputsChanged();
        if (gone->xdg)
            zxdg_output_v1_destroy(gone->xdg);
        wl_output_destroy(gone->output);
        return;
    }
    // m_seatName is 0 before a seat was bound, so the number alone does not prove that there is
    // one.
    if (name == c->m_seatName && c->m_seat) {
        if (c->m_pointer)
            wl_pointer_destroy(c->m_pointer);
        c->m_pointer = nullptr;
        if (c->m_touch)
            wl_touch_destroy(c->m_touch);
        c->m_touch = nullptr;
        wl_seat_destroy(c->m_seat);
        // Null again, so that global() binds a seat announced later.
        c->m_seat = nullptr;
    }
}

void WaylandConnection::outputsChanged()
{
    if (m_initialised && m_listener)
        m_listener->outputsChanged();
}

// A seat has a pointer while some pointing device is plugged in, and touch while a touchscreen
// is; without either the overlay only draws.
void WaylandConnection::bindDevices(uint32_t capabilities)
{
    // Each event carries the full set of capabilities. Comparing it with the proxies held means
    // that a repeated set changes nothing and only a difference creates or destroys one.
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (pointer && !m_pointer && m_seat) {
        m_pointer = wl_seat_get_pointer(m_seat);
        wl_pointer_add_listener(m_pointer, &WaylandListeners::pointer, this);
    } else if (!pointer && m_pointer) {
        wl_pointer_destroy(m_pointer);
        m_pointer = nullptr;
        // A destroyed proxy delivers no leave event, so the listener is told here; otherwise it
        // would go on believing the pointer is inside.
        if (m_listener)
            m_listener->pointerLeft();
    }
    const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
    if (touch && !m_touch && m_seat) {
        m_touch = wl_seat_get_touch(m_seat);
        wl_touch_add_listener(m_touch, &WaylandListeners::touch, this);
    } else if (!touch && m_touch) {
        wl_touch_destroy(m_touch);
        m_touch = nullptr;
        // For the same reason a finger still down would never be reported as lifted.
        if (m_listener)
            m_listener->touchCancelled();
    }
}

int WaylandConnection::fd() const
{
    return wl_display_get_fd(m_display);
}

bool WaylandConnection::broken() const
{
    return wl_display_get_error(m_display) != 0;
}

bool WaylandConnection::readAndDispatch()
{
    if (broken())
        return false;
    // Preparing fails as long as events are queued, so these are handled first, until the queue is
    // empty.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    // Sent before looking at the socket, so that the compositor is not left without requests it
    // has to answer.
    flush();
    pollfd readable { fd(), POLLIN, 0 };
    // The timeout of 0 makes this a mere look, so the call does not wait for events. A successful
    // prepare must be followed by either a read or a cancel, or other threads reading this display
    // would block; hence no return between the two. Reading only queues the events, and their
    // handlers run in the dispatch at the end.
    if (::poll(&readable, 1, 0) > 0) {
        if (wl_display_read_events(m_display) < 0)
            return false;
    } else {
        wl_display_cancel_read(m_display);
    }
    // Requests the events gave rise to (binding a new output) go out now.
    return wl_display_dispatch_pending(m_display) >= 0 && flush();
}

bool WaylandConnection::dispatchPendingAndFlush()
{
    if (broken() || wl_display_dispatch_pending(m_display) < 0)
        return false;
    return flush();
}

bool WaylandConnection::roundtrip()
{
    // Blocks until the compositor has answered, and Listener methods may be called before it
    // returns.
    return !broken() && wl_display_roundtrip(m_display) >= 0;
}

bool WaylandConnection::flush()
{
    m_unflushed = 0;
    // A full socket takes the rest once the compositor has read: libwayland keeps it meanwhile.
    // A compositor that reads nothing for ten seconds is left with it.
    for (int waited = 0; !broken() && wl_display_flush(m_display) < 0 && waited < 10; ++waited) {
        // Only a full socket is worth waiting for; any other error is final.
        if (errno != EAGAIN)
            return false;
        pollfd writable { fd(), POLLOUT, 0 };
        if (::poll(&writable, 1, 1000) < 0 && errno != EINTR)
            return false;
    }
    // Also true when the waiting ran out with data still queued, so true means that the connection
    // holds, not that everything was sent.
    return !broken();
}

// The first 95 calls only count; the 96th flushes, which sets the count back to 0. Adding a
// rectangle to a region takes 24 bytes (an 8-byte header and four 4-byte numbers), so 96 of them
// are 2304 bytes, well within the buffer.
void WaylandConnection::sent()
{
    // libwayland holds 4096 bytes of requests and ends the connection when the socket cannot
    // take them: long runs of requests (an input region of many rectangles) go out in parts.
    if (++m_unflushed >= 96)
        flush();
}

} // namespace kavelo
