/*
 * Turns a test's moves and clicks into requests of the wlr virtual pointer protocol. create()
 * collects the seat and the manager from the registry in one round trip, makes the device, and
 * hands it out only if a second round trip succeeds. moveTo() and button() queue their requests,
 * each closed by a frame, so a test calls sync() before it relies on their effect.
 */
#include "virtualpointer.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstring>
#include <ctime>

namespace {

struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
};

const wl_registry_listener registryListener = {
    .global =
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *globals = static_cast<Globals *>(data);
            // The first seat announced is kept; later ones are ignored.
            if (!std::strcmp(interface, wl_seat_interface.name) && !globals->seat)
                globals->seat = static_cast<wl_seat *>(
                    wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
                globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(wl_registry_bind(
                    registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

} // namespace

std::unique_ptr<VirtualPointer> VirtualPointer::create()
{
    std::unique_ptr<VirtualPointer> p(new VirtualPointer);
    p->m_display = wl_display_connect(nullptr);
    if (!p->m_display)
        return nullptr;
    Globals globals;
    p->m_registry = wl_display_get_registry(p->m_display);
    wl_registry_add_listener(p->m_registry, &registryListener, &globals);
    wl_display_roundtrip(p->m_display);
    p->m_seat = globals.seat;
    p->m_manager = globals.manager;
    if (!p->m_manager)
        return nullptr;
    // The seat may be null here: the protocol then leaves the choice to the compositor.
    p->m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(p->m_manager, p->m_seat);
    if (!p->sync())
        return nullptr;
    return p;
}

VirtualPointer::~VirtualPointer()
{
    // Proxies go before the connection they belong to. The null checks serve create(), which drops
    // a half-built object when it fails.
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

// Milliseconds of the monotonic clock, as input devices tell their events' times.
uint32_t VirtualPointer::now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days; 12 s and 345678901
    // ns give 12345.
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void VirtualPointer::moveTo(int x, int y, QSize extent)
{
    // The position is read as a fraction of the extent: x 960 of width 1920 is halfway across.
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, now(), uint32_t(x), uint32_t(y),
        uint32_t(extent.width()), uint32_t(extent.height()));
    zwlr_virtual_pointer_v1_frame(m_pointer);
}

void VirtualPointer::button(uint32_t code, bool pressed)
{
    zwlr_virtual_pointer_v1_button(m_pointer, now(), code,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
}

bool VirtualPointer::sync()
{
    return wl_display_roundtrip(m_display) >= 0;
}
