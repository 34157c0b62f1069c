// Test helper: holds the running shell's name of the given user, as any process could, and
// reports what the first caller sends. Usage: listen_raw <uid> <display> <timeout ms>
// Prints "listening", then "bytes <n>" once the first caller has closed its end, or "nobody" when
// no one called within the timeout. Exit code 0, or 2 when the name could not be held.
#include "instancesocket.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const int listening
        = ClaimInstanceSocket(InstanceSocketName(static_cast<uid_t>(std::atol(argv[1])), argv[2]));
    if (listening < 0)
        return 2;
    std::printf("listening\n");
    std::fflush(stdout);

    pollfd wait { listening, POLLIN, 0 };
    if (::poll(&wait, 1, std::atoi(argv[3])) <= 0) {
        std::printf("nobody\n");
        return 0;
    }
    const int caller = ::accept4(listening, nullptr, nullptr, 0);
    long bytes = 0;
    char buffer[4096];
    pollfd read { caller, POLLIN, 0 };
    while (::poll(&read, 1, 5000) > 0) {
        const ssize_t got = ::recv(caller, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        bytes += got;
    }
    std::printf("bytes %ld\n", bytes);
    return 0;
}
