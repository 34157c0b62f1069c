// A pointer device of the tests' own, made through the compositor's virtual pointer protocol on a
// connection of its own: moves and button presses go through the compositor as a real device's
// would, to whichever surface is under it.
#pragma once

#include <QRect>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

class VirtualPointer
{
public:
    // Null when the compositor named by the environment offers no virtual pointer.
    static std::unique_ptr<VirtualPointer> create();
    ~VirtualPointer();

    // Moves to x, y within the layout's extent (width x height), the layout's top-left being 0, 0.
    void moveTo(int x, int y, QSize extent);
    // Linux button codes (BTN_LEFT ...).
    void button(uint32_t code, bool pressed);
    // Returns once the compositor has handled every request sent so far.
    bool sync();

private:
    VirtualPointer() = default;
    static uint32_t now();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *m_manager = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
};
