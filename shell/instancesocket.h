// The single-instance channel seen from a starting shell: the local socket that the running
// shell listens on, and the forwarding of a command line to it. Plain POSIX, no GUI: a second
// start must be quick and must not need a display.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The name in Linux's abstract socket namespace, after the window's class and title and the
// user: "TSDKShellForm/Kavelo Script/<uid>". It vanishes with the process that holds it.
std::string InstanceSocketName(uid_t uid);

// Binds and listens on the name. Returns the listening socket (non-blocking, close-on-exec), or
// -1 with errno set (EADDRINUSE while another process holds the name).
int ClaimInstanceSocket(const std::string &name);

enum class ForwardResult {
    Delivered, // the running shell ran the line
    NoListener, // nobody listens on the name (yet, or any more)
    OtherUser, // the listener belongs to another user: nothing was sent
    Refused, // the running shell closed the connection unanswered
    Failed // the text is too long, or the connection broke
};

// Sends the text to the shell listening on the name and waits until it has run the line. The
// listener must run as the same user; otherwise nothing is sent.
ForwardResult ForwardCommandLine(const std::string &name, std::string_view text);

// The command-line arguments after the program name, each followed by one blank.
std::string JoinArguments(int argc, char **argv);

// Settles which process is the running shell. Returns the listening socket when this process is
// to run the shell; -1 when it should end: its line was forwarded to the running shell, or it has
// no arguments and a shell runs. With argumentText set and the name held by a process that does
// not listen yet, it retries for a short while. When another user's process holds the name, this
// process runs a shell of its own without the channel: nothing is sent to that process.
struct InstanceRole
{
    bool runShell = false;
    int listenSocket = -1; // -1 also when running without the channel (claim failed otherwise)
    int exitCode = 0; // without runShell: 0 when the line was run (or there was none), else 1
};
InstanceRole SettleInstance(
    const std::string &name, bool hasArguments, std::string_view argumentText);
