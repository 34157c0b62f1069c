// The library's own connection to the Wayland compositor that WAYLAND_DISPLAY names (or the
// default socket): opened once, independent of the host's toolkit. It binds the globals the
// overlay needs (wl_compositor, wl_shm, every wl_output, the first wl_seat's pointer and touch,
// zwlr_layer_shell_v1, and xdg-output where offered, since wl_output alone need not tell where an
// output lies in the layout; wp_viewporter and wp_fractional_scale_manager_v1 where both are
// offered, for buffers at an output's exact fractional scale), follows outputs as they come, change
// and go, and tells what the pointer and the fingers on a touchscreen do on the overlay's surfaces
// to its listener. Events are read with the prepare/read/dispatch protocol of libwayland, so that
// another reader of the same display could share it.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wl_touch;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace kavelo {

class WaylandConnection
{
public:
    struct Output
    {
        wl_output *output = nullptr;
        zxdg_output_v1 *xdg = nullptr;
        uint32_t name = 0; // the global's name in the registry
        QPoint position; // in the compositor's logical coordinates
        QSize mode; // the current mode, in pixels
        int refresh = 0; // the current mode's refresh, in thousandths of a hertz (0: not told)
        int transform = 0;
        int scale = 1; // the integer scale the compositor asks buffers for
        bool done = false; // every property was told at least once
        WaylandConnection *connection = nullptr;
        // The logical size, from the mode, its transform and the scale, until a surface on the
        // output is told its size.
        QSize logicalSize() const;
    };

    // What the compositor tells the overlay.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // An output came, changed or went.
        virtual void outputsChanged() = 0;
        // The pointer came onto a surface, moved on it, or left it (surface-local coordinates).
        virtual void pointerEntered(wl_surface *surface, double x, double y) = 0;
        virtual void pointerMoved(uint32_t time, double x, double y) = 0;
        virtual void pointerButton(uint32_t time, uint32_t button, bool pressed) = 0;
        virtual void pointerLeft() = 0;
        // A finger touched a surface (surface-local coordinates), moved, or was lifted; id tells
        // the fingers touching at once apart. Cancelled: the compositor took every finger's touch
        // for itself, and no more is told of them.
        virtual void touchDown(uint32_t time, wl_surface *surface, int32_t id, double x, double y)
            = 0;
        virtual void touchMoved(uint32_t time, int32_t id, double x, double y) = 0;
        virtual void touchUp(uint32_t time, int32_t id) = 0;
        virtual void touchCancelled() = 0;
    };

    // The compositor the environment names, with the layer shell, or null with why set to a
    // sentence saying why there is none.
    static std::unique_ptr<WaylandConnection> open(std::string &why);
    // Whether the environment names a Wayland compositor at all (its socket exists).
    static bool sessionNamed();
    ~WaylandConnection();

    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    void setListener(Listener *listener) { m_listener = listener; }

    wl_display *display() const { return m_display; }
    wl_compositor *compositor() const { return m_compositor; }
    wl_shm *shm() const { return m_shm; }
    zwlr_layer_shell_v1 *layerShell() const { return m_layerShell; }
    // Both or neither: null unless the compositor offers both.
    wp_viewporter *viewporter() const { return m_fractionalScales ? m_viewporter : nullptr; }
    wp_fractional_scale_manager_v1 *fractionalScales() const
    {
        return m_viewporter ? m_fractionalScales : nullptr;
    }
    int fd() const;
    // The outputs in the order the compositor announced them.
    const std::vector<std::unique_ptr<Output>> &outputs() const { return m_outputs; }

    // Reads the events the socket holds, if any, and handles every event read so far. False once
    // the connection broke.
    bool readAndDispatch();
    // Handles the events already read and sends what is waiting to be sent; call before the
    // thread sleeps. False once the connection broke.
    bool dispatchPendingAndFlush();
    // Sends every request and waits until the compositor handled them, handling the events
    // meanwhile. False once the connection broke.
    bool roundtrip();
    bool flush();
    // One more request was made: a long run of them is sent in parts, waiting for the compositor
    // to read when the socket is full.
    void sent();
    // Whether the connection broke (the compositor ended or refused a request).
    bool broken() const;

private:
    WaylandConnection() = default;
    static void global(
        void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void globalRemove(void *data, wl_registry *registry, uint32_t name);
    void addOutput(uint32_t name, uint32_t version);
    void describe(Output &output);
    void outputsChanged();
    void bindDevices(uint32_t capabilities);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;
    wl_seat *m_seat = nullptr;
    wl_pointer *m_pointer = nullptr;
    wl_touch *m_touch = nullptr;
    zwlr_layer_shell_v1 *m_layerShell = nullptr;
    zxdg_output_manager_v1 *m_xdgOutputs = nullptr;
    wp_viewporter *m_viewporter = nullptr;
    wp_fractional_scale_manager_v1 *m_fractionalScales = nullptr;
    uint32_t m_seatName = 0;
    std::vector<std::unique_ptr<Output>> m_outputs;
    Listener *m_listener = nullptr;
    bool m_initialised = false;
    int m_unflushed = 0; // requests made since the last flush, as told by sent()

    friend struct WaylandListeners;
};

} // namespace kavelo
