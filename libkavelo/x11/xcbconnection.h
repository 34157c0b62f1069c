// The library's own connection to the X server that DISPLAY names: opened once, independent of the
// host's toolkit. It holds what every part of the X11 backend asks the server for: the screen, the
// visual for translucent windows, interned atoms, the monitors, and replies freed on their own.
#pragma once

#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct xcb_connection_t;

namespace kavelo {

// A reply of the server, freed with free() as xcb wants.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbReply<T> xcbReply(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

class XcbConnection
{
public:
    struct Monitor
    {
        QRect geometry; // in device pixels on the desktop
        bool primary = false;
    };

    // The display DISPLAY names, or null with why set to a sentence saying why there is none.
    static std::unique_ptr<XcbConnection> open(std::string &why);
    ~XcbConnection();

    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    int fd() const;
    // Whether the connection broke (the server ended).
    bool broken() const;
    uint32_t root() const { return m_root; }
    int screenNumber() const { return m_screenNumber; }
    QSize screenSize() const { return m_screenSize; }
    // The 32-bit TrueColor visual, whose alpha a compositing manager blends, or 0 without one.
    uint32_t argbVisual() const { return m_argbVisual; }
    uint32_t rootVisual() const { return m_rootVisual; }
    uint8_t rootDepth() const { return m_rootDepth; }
    // The most bytes one request may carry.
    size_t maximumRequestBytes() const;

    // The atom of a name, asked for once.
    uint32_t atom(const char *name);
    // The monitors, the primary one first; the whole screen as one monitor when the server tells
    // none. Asks the server each time.
    std::vector<Monitor> monitors();
    // The highest refresh rate of the monitors' current modes, in hertz; 0 when the server does
    // not tell (a virtual display). Asks the server each time.
    double fastestRefresh();
    // Whether the RandR extension tells monitor changes (its event base, for events).
    bool randr() const { return m_randrEvents; }
    uint8_t randrEventBase() const { return m_randrEventBase; }
    // Whether the server is Xwayland (it has the XWAYLAND extension): it knows the pointer only
    // while the pointer is over one of its windows' input shapes.
    bool xwayland() const { return m_xwayland; }
    // Sends what is waiting to the server.
    void flush();
    // Waits until the server has handled every request sent so far.
    void sync();

private:
    XcbConnection(xcb_connection_t *connection, int screenNumber);

    xcb_connection_t *m_connection;
    int m_screenNumber;
    uint32_t m_root = 0;
    QSize m_screenSize;
    uint32_t m_rootVisual = 0;
    uint8_t m_rootDepth = 24;
    uint32_t m_argbVisual = 0;
    bool m_randrEvents = false;
    bool m_randrMonitors = false;
    uint8_t m_randrEventBase = 0;
    bool m_xwayland = false;
    std::unordered_map<std::string, uint32_t> m_atoms;
};

} // namespace kavelo
