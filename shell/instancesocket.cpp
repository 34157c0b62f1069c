#include "instancesocket.h"

#include "displayname.h"
#include "forwardedframe.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a start waits for a process that holds the name to begin listening: a shell that is
// starting listens right after taking the name.
constexpr int SettleAttempts = 200;
constexpr long SettlePauseNs = 10 * 1000 * 1000;

const char *const OtherUserHoldsName
    = "KaveloSDKShell: another user's process holds the running shell's name; this start runs a "
      "shell of its own, which later starts cannot reach\n";
const char *const SilentHolder
    = "KaveloSDKShell: a process holds the running shell's name but does not take lines; this "
      "start runs a shell of its own, which later starts cannot reach\n";

socklen_t makeAddress(const std::string &name, sockaddr_un &address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Who listens on the name, as a connecting start sees it.
enum class Holder {
    Nobody, // no listener (yet, or any more)
    Own, // a process of this user: fd is the connection to it
    OtherUser, // a process of another user: nothing is to be sent to it
    Unknown // the connection failed otherwise
};

Holder connectToHolder(const std::string &name, int &fd)
{
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Holder::Unknown;
    sockaddr_un address;
    const socklen_t length = makeAddress(name, address);
    int connected;
    do
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length);
    while (connected != 0 && errno == EINTR);
    Holder holder = Holder::Own;
    if (connected != 0) {
        holder = errno == ECONNREFUSED || errno == ENOENT ? Holder::Nobody : Holder::Unknown;
    } else {
        ucred peer {};
        socklen_t peerLength = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0)
            holder = Holder::Unknown;
        else if (peer.uid != ::geteuid())
            holder = Holder::OtherUser;
    }
    if (holder != Holder::Own) {
        ::close(fd);
        fd = -1;
    }
    return holder;
}

} // namespace

std::string InstanceSocketName(uid_t uid, std::string_view display)
{
    const std::string prefix = "TSDKShellForm/Kavelo Script/" + std::to_string(uid) + "/";
    if (prefix.size() + display.size() <= MaxInstanceSocketName)
        return prefix + std::string(display);
    char hash[20];
    std::snprintf(
        hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(StableHash(display)));
    return prefix + hash;
}

int ClaimInstanceSocket(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address;
    const socklen_t length = makeAddress(name, address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(fd, InstanceBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

ForwardResult ForwardCommandLine(
    const std::string &name, std::string_view text, std::string_view folder, ForwardedReply *reply)
{
    const std::string frame = EncodeForwardedFrame(text, folder);
    if (frame.empty())
        return ForwardResult::Failed;

    int fd = -1;
    switch (connectToHolder(name, fd)) {
    case Holder::Nobody:
        return ForwardResult::NoListener;
    case Holder::OtherUser:
        return ForwardResult::OtherUser;
    case Holder::Unknown:
        return ForwardResult::Failed;
    case Holder::Own:
        break;
    }

    if (!writeAll(fd, frame)) {
        ::close(fd);
        return ForwardResult::Failed;
    }

    // No deadline: the line may wait behind others or in a shell that is stopped, and it runs
    // when its turn comes. The kernel closes the connection when the shell ends. The shell
    // closes it after its reply.
    char bytes[ForwardedReplySize];
    std::size_t received = 0;
    ssize_t got = 0;
    while (received < sizeof bytes) {
        got = ::recv(fd, bytes + received, sizeof bytes - received, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    if (const auto decoded = DecodeForwardedReply(std::string_view(bytes, received))) {
        if (!decoded->ran)
            return ForwardResult::NoFolder;
        if (reply)
            *reply = *decoded;
        return ForwardResult::Delivered;
    }
    // A shell that ends before taking the connection resets it.
    const bool closed = received == 0 && (got == 0 || (got < 0 && errno == ECONNRESET));
    return closed ? ForwardResult::Refused : ForwardResult::Failed;
}

std::string CurrentFolder()
{
    char path[MaxForwardedFolder];
    if (!::getcwd(path, sizeof path) || path[0] != '/')
        return std::string();
    return path;
}

std::string JoinArguments(int argc, char **argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += ' ';
    }
    return text;
}

InstanceRole SettleInstance(const std::string &name, bool hasArguments,
    std::string_view argumentText, std::string_view folder)
{
    for (int attempt = 0; attempt < SettleAttempts; ++attempt) {
        const int fd = ClaimInstanceSocket(name);
        if (fd >= 0)
            return { true, fd };
        if (errno != EADDRINUSE) {
            std::fprintf(stderr, "KaveloSDKShell: cannot listen for other starts: %s\n",
                std::strerror(errno));
            return { true, -1 };
        }
        // Without a line, a start only looks who holds the name; with one, it sends it.
        ForwardResult result;
        ForwardedReply reply;
        if (hasArguments) {
            result = ForwardCommandLine(name, argumentText, folder, &reply);
        } else {
            int probe = -1;
            const Holder holder = connectToHolder(name, probe);
            if (probe >= 0)
                ::close(probe);
            result = holder == Holder::OtherUser ? ForwardResult::OtherUser
                : holder == Holder::Nobody       ? ForwardResult::NoListener
                                                 : ForwardResult::Delivered; // left alone
        }
        switch (result) {
        case ForwardResult::Delivered:
            return { false, -1, 0, reply.answer };
        case ForwardResult::OtherUser:
            std::fprintf(stderr, "%s", OtherUserHoldsName);
            return { true, -1 };
        case ForwardResult::Refused:
            std::fprintf(stderr,
                "KaveloSDKShell: the running shell ended or closed the connection without running "
                "the line\n");
            return { false, -1, 1 };
        case ForwardResult::NoFolder:
            std::fprintf(stderr,
                "KaveloSDKShell: the running shell cannot enter this folder; the line was not "
                "run\n");
            return { false, -1, 1 };
        case ForwardResult::Failed:
            if (argumentText.size() + 1 > MaxForwardedPayload)
                std::fprintf(stderr,
                    "KaveloSDKShell: the line is longer than a forwarded line may be (1 MiB)\n");
            else
                std::fprintf(stderr, "KaveloSDKShell: the line could not be forwarded\n");
            return { false, -1, 1 };
        case ForwardResult::NoListener:
            break;
        }
        // The name is held by a shell that is just starting, or was just left by one ending.
        const timespec pause { 0, SettlePauseNs };
        ::nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "%s", SilentHolder);
    return { true, -1 };
}
