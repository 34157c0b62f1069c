// Times a forwarded line's round trip, from the start of a second KaveloSDKShell to its exit,
// beside the start and exit of /bin/true. Starts its own running shell first (an X display is
// needed for it) and ends it afterwards. Usage: bench_forward_roundtrip [runs]
#include "displayname.h"
#include "instancesocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; spawn passes it on so that the children get the
// environment, DISPLAY included.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The program's standard output goes nowhere: a forwarding start prints its line's answer there.
pid_t spawn(std::vector<const char *> argv)
{
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result
        = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and counts as -1, so it can't pass for a
    // successful run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tells whether some process accepts connections under the name, by connecting and closing again
// without sending anything.
bool listening(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which on Linux puts the name in the abstract
    // namespace, without a file on disk.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length must end exactly with the name, because every byte counts in an abstract address,
    // trailing zeros too. With sun_path at offset 2, a name of 10 characters gives 2 + 1 + 10 =
    // 13.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
    ::close(fd);
    return ok;
}

// Microseconds of each run of the program, start to exit.
std::vector<double> timeRuns(const std::vector<const char *> &argv, int runs, bool &allZero)
{
    std::vector<double> times;
    allZero = true;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const pid_t pid = spawn(argv);
        const int code = waitFor(pid);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // One run with another exit code turns the flag false for good, but the remaining runs are
        // still timed.
        allZero = allZero && code == 0;
    }
    return times;
}

// Prints the figures of the runs and returns their median.
double report(const char *what, std::vector<double> times)
{
    // Sorting lets the median, the 95th percentile and the minimum be read by index: 200 runs use
    // entries 100, 190 and 0. The list must not be empty, which main ensures by timing at least 10
    // runs.
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("%-34s runs %4zu  median %8.0f us  mean %8.0f us  p95 %8.0f us  min %8.0f us\n",
        what, times.size(), times[times.size() / 2], sum / times.size(),
        times[times.size() * 95 / 100], times.front());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // An argument that isn't a number reads as 0 and is raised to 10.
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run -a)\n");
        return 2;
    }
    const std::string name = InstanceSocketName(::geteuid(), CurrentDisplayName());
    // A shell already listening under this name would receive the forwarded lines in place of the
    // one started below, so the figures would belong to a foreign process.
    if (listening(name)) {
        std::fprintf(stderr, "a shell of this user runs on this display already; end it first\n");
        return 2;
    }

    const pid_t shell = spawn({ SHELL_PROGRAM });
    while (!listening(name)) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. Another result means that it
        // has ended or can't be waited for, and without this test the loop would wait forever for
        // a socket that never opens.
        if (shell < 0 || ::waitpid(shell, &status, WNOHANG) != 0) {
            std::fprintf(stderr, "the shell did not start\n");
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let its window settle

    bool trueOk = false, forwardOk = false;
    const auto trueTimes = timeRuns({ "/bin/true" }, runs, trueOk);
    // The shell started above must still be listening here, since these processes are meant to
    // hand over their line and exit.
    const auto forwardTimes = timeRuns({ SHELL_PROGRAM, "CLEAR" }, runs, forwardOk);
    // The channel alone: connect, send, the shell runs the line and minimises, the answer.
    std::vector<double> channelTimes;
    bool channelOk = true;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        // The call stands left of && so that it's made on every run; the other way round, one
        // failure would skip all later calls and record almost empty times.
        channelOk = ForwardCommandLine(name, "CLEAR ") == ForwardResult::Delivered && channelOk;
        channelTimes.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::kill(shell, SIGTERM);
    // Collects the ended shell before the results are printed, so no child is left behind.
    waitFor(shell);

    const double trueMedian = report("/bin/true", trueTimes);
    const double forwardMedian = report("KaveloSDKShell CLEAR (forwarded)", forwardTimes);
    std::printf("KAVELO-BENCH\tshell: forwarded line, start to exit (median)\t%.0f\tus\t"
                "/bin/true, start to exit (median)\t%.0f\n",
        forwardMedian, trueMedian);
    const double channelMedian = report("forwarded line, connect to answer", channelTimes);
    std::printf("KAVELO-BENCH\tshell: forwarded line, connect to answer (median)\t%.0f\tus\t-\t-\n",
        channelMedian);
    // The figures are printed even after failed runs; only the exit code, 1 here against 2 for a
    // setup that didn't work, tells a calling script about it.
    if (!trueOk || !forwardOk || !channelOk) {
        std::fprintf(stderr, "some runs did not end with exit code 0\n");
        return 1;
    }
    return 0;
}
