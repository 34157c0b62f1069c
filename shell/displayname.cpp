/*
 * Reduces the different spellings of a display to one text, so that names can be compared as
 * strings. DisplayName takes a non-empty X11 value first, then the Wayland socket path, and
 * otherwise gives an empty string; CurrentDisplayName feeds it from the environment. StableHash is
 * independent of both and turns a text into a 64-bit number.
 */
#include "displayname.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

bool allDigits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "007" and "7" are the same number; "0" stays.
std::string_view withoutLeadingZeros(std::string_view digits)
{
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

std::string lowerCase(std::string_view text)
{
    std::string result(text);
    // The cast matters: tolower is undefined for the negative values a plain char may hold.
    for (char &c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string x11DisplayName(std::string_view display)
{
    // The last colon separates the number, since a host such as an IPv6 address can contain colons
    // itself.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(display);
    std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
        if (!allDigits(number.substr(dot + 1)))
            return std::string(display);
        number = number.substr(0, dot);
    }
    if (!allDigits(number))
        return std::string(display);

    std::string protocol;
    if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = lowerCase(host.substr(0, slash));
        host = host.substr(slash + 1);
    }
    std::string hostName = lowerCase(host);
    // A TCP protocol is dropped while an unfamiliar one stays in the name: "tcp/Host:01.0" becomes
    // "host:1", but "decnet/Host:1" becomes "decnet/host:1".
    if (hostName == "unix" || protocol == "unix" || protocol == "local")
        hostName.clear();
    else if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        hostName = protocol + "/" + hostName;
    return hostName + ":" + std::string(withoutLeadingZeros(number));
}

} // namespace

std::string DisplayName(const char *x11Display, const char *waylandDisplay, const char *runtimeDir)
{
    if (x11Display && *x11Display)
        return x11DisplayName(x11Display);
    if (waylandDisplay && *waylandDisplay) {
        std::string path(waylandDisplay);
        if (path.front() != '/')
            path = std::string(runtimeDir ? runtimeDir : "") + "/" + path;
        return "wayland:" + path;
    }
    return std::string();
}

uint64_t StableHash(std::string_view text)
{
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, and the
        // hash would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string CurrentDisplayName()
{
    return DisplayName(
        std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}
