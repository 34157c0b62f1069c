// Test helper: sends one forwarded line to the shell of the given user, as any process could,
// without checking who listens. Usage: forward_raw <uid> <display> <text>
// Exit code: 0 the shell answered, 1 it closed the connection unanswered, 2 no connection,
// 3 no word within five seconds.
#include "forwardedframe.h"
#include "instancesocket.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 64;
    const std::string name = InstanceSocketName(static_cast<uid_t>(std::atol(argv[1])), argv[2]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0)
        return 2;
    const std::string frame = EncodeForwardedFrame(argv[3]);
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    pollfd wait { fd, POLLIN, 0 };
    if (::poll(&wait, 1, 5000) <= 0)
        return 3;
    char answer;
    return ::recv(fd, &answer, 1, 0) == 1 ? 0 : 1;
}
