// The single-instance channel seen from a starting shell: the local socket that the running
// shell listens on, and the forwarding of a command line to it. Plain POSIX, no GUI: a second
// start must be quick and must not need a display.
#pragma once

#include "forwardedframe.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Longest name an abstract socket address holds.
constexpr std::size_t MaxInstanceSocketName = 107;

// The name in Linux's abstract socket namespace, after the window's class and title, the user and
// the display (see DisplayName): "TSDKShellForm/Kavelo Script/<uid>/<display>". A display name
// that would make it too long is replaced by "#" and 16 hexadecimal digits of its hash. The name
// vanishes with the process that holds it.
std::string InstanceSocketName(uid_t uid, std::string_view display);

// How many connections wait to be taken: few, so that another user's connections in a loop never
// stand far ahead of this user's (a sender beyond it waits in connect()).
constexpr int InstanceBacklog = 16;

// Binds and listens on the name. Returns the listening socket (non-blocking, close-on-exec), or
// -1 with errno set (EADDRINUSE while another process holds the name).
int ClaimInstanceSocket(const std::string &name);

enum class ForwardResult {
    Delivered, // the running shell ran the line
    NoListener, // nobody listens on the name (yet, or any more)
    OtherUser, // the listener belongs to another user: nothing was sent
    Refused, // the running shell closed the connection unanswered: the line was not run
    NoFolder, // the running shell could not enter the sender's folder: the line was not run
    Failed // the text or the folder is too long, or the connection broke
};

// Sends the text, with the folder its relative file names mean (an absolute path; none: the
// running shell's own folder), to the shell listening on the name and waits, however long it
// takes, until it has run the line or closed the connection (as it does when it ends). The
// listener must run as the same user; otherwise nothing is sent. When the line ran, *reply (if
// given) holds the shell's reply.
ForwardResult ForwardCommandLine(const std::string &name, std::string_view text,
    std::string_view folder = {}, ForwardedReply *reply = nullptr);

// The process's working folder, empty when it cannot be named (it was removed, or its path is
// longer than a forwarded folder may be).
std::string CurrentFolder();

// The command-line arguments after the program name, each followed by one blank.
std::string JoinArguments(int argc, char **argv);

// Settles which process is the running shell. Returns the listening socket when this process is
// to run the shell; -1 when it should end: its line was forwarded to the running shell (with the
// folder, see ForwardCommandLine), or it has no arguments and a shell runs. While the name is held
// by a process that does not listen yet, it retries for a short while. When the name is held by
// another user's process, or by one that still does not listen after that while, this process says
// so on stderr and runs a shell of its own without the channel: nothing is sent to that process.
struct InstanceRole
{
    bool runShell = false;
    int listenSocket = -1; // -1 also when running without the channel (claim failed otherwise)
    int exitCode = 0; // without runShell: 0 when the line was run (or there was none), else 1
    // The library's answer to the forwarded line, if it gave one.
    std::optional<int32_t> answer = std::nullopt;
};
InstanceRole SettleInstance(const std::string &name, bool hasArguments,
    std::string_view argumentText, std::string_view folder = {});
