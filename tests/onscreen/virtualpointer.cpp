// The fake pointer on a compositor with the virtual pointer protocol (sway): a device of the
// tests' own, made on a Wayland connection of its own.
#include "fakepointer.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <ctime>

namespace onscreen {

namespace {

// Drives the compositor's pointer through queued protocol requests. virtualPointer() hands out a
// device only when open() succeeds; open() connects, lets registryListener fill a Globals during
// one round trip, and creates the pointer from what was found. Moves and buttons are then queued,
// each closed by a frame, until sync() sends them and waits for the compositor.
struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
};

const wl_registry_listener registryListener = {
    .global =
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *globals = static_cast<Globals *>(data);
            // The first seat announced is kept and later ones are not bound.
            if (!std::strcmp(interface, wl_seat_interface.name) && !globals->seat)
                globals->seat = static_cast<wl_seat *>(
                    wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
                globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(wl_registry_bind(
                    registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

// Milliseconds of the monotonic clock, as input devices tell their events' times.
uint32_t now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // 5 s and 250000000 ns give 5250. The 32-bit result wraps after about 49.7 days of clock time.
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

class VirtualPointer : public FakePointer
{
public:
    bool open()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return false;
        Globals globals;
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, &globals);
        // The registry announces its globals before the round trip's answer, so both fields are
        // settled when this returns.
        wl_display_roundtrip(m_display);
        m_seat = globals.seat;
        m_manager = globals.manager;
        // Only the manager is required, since the protocol lets the seat be null. What was
        // obtained so far is in the members, where the destructor releases it.
        if (!m_manager)
            return false;
        m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, m_seat);
        return sync();
    }

    ~VirtualPointer() override
    {
        // open() can stop part way, hence the null checks. The proxies go before the connection
        // they belong to.
        if (m_pointer)
            zwlr_virtual_pointer_v1_destroy(m_pointer);
        if (m_manager)
            zwlr_virtual_pointer_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    void moveTo(QPoint p, QSize extent) override
    {
        // The position is a fraction of the extent: x 960 of 1920 is the middle. A negative
        // coordinate would become a huge unsigned one.
        zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now(), uint32_t(p.x()), uint32_t(p.y()),
            uint32_t(extent.width()), uint32_t(extent.height()));
        zwlr_virtual_pointer_v1_frame(m_pointer);
    }

    void button(int button, bool pressed) override
    {
        zwlr_virtual_pointer_v1_button(m_pointer, now(), linuxButton(button),
            pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(m_pointer);
    }

    // False when the connection has failed.
    bool sync() override { return wl_display_roundtrip(m_display) >= 0; }

private:
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *m_manager = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
};

} // namespace

std::unique_ptr<FakePointer> FakePointer::virtualPointer()
{
    auto pointer = std::make_unique<VirtualPointer>();
    if (!pointer->open())
        return nullptr;
    return pointer;
}

} // namespace onscreen
