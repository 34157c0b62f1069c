// Test helper: connects to the shell of the given user and hangs up at once, again and again,
// for the given time, as any user's process could. Usage: flood_raw <uid> <display> <ms>
// Output: "connections <count>". Exit code 0, 2 when not one connection was made.
#include "instancesocket.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

long nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const std::string name = InstanceSocketName(static_cast<uid_t>(std::atol(argv[1])), argv[2]);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const long end = nowMs() + std::atol(argv[3]);
    long connections = 0;
    while (nowMs() < end) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
            ++connections;
        ::close(fd);
    }
    std::printf("connections %ld\n", connections);
    return connections > 0 ? 0 : 2;
}
