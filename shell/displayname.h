// Which display a start draws on, as one name per display: the single-instance channel is named
// after it, so that starts on different displays reach different shells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The display named by the environment's values (each may be null):
// - DISPLAY when set and not empty (a Wayland session with XWayland has both; one name per
//   session is what counts). Written as "host:number": the screen number and a "unix" host or
//   protocol are dropped, so ":0", ":0.0", "unix:0" and "unix/:0" are all ":0". Any other host
//   stays (in lower case): "localhost:0" is reached over TCP and may be another server, such as
//   a forwarded one. A value that is not of the form [protocol/][host]:number[.screen] is kept
//   as it is.
// - otherwise WAYLAND_DISPLAY, as "wayland:" and the compositor's socket path (relative names
//   lie in XDG_RUNTIME_DIR);
// - otherwise empty: no display.
std::string DisplayName(const char *x11Display, const char *waylandDisplay, const char *runtimeDir);

// DisplayName of this process's environment.
std::string CurrentDisplayName();

// A hash of a display name that is the same on every machine and in every build (FNV-1a), for
// names that would otherwise be too long.
uint64_t StableHash(std::string_view text);
