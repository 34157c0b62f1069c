// Live overlays: a host draws N boxes with labels whose text changes every frame, and a marker
// whose colour names the frame, 60 times a second (liveworkload.h), replaced every frame or moved
// and retexted in place, from a host without Qt and from a Qt host, each a process of its own.
// Figures per case:
//   frames seen on screen per second (X11: this process reads the marker's pixel from the root
//   window every 2 ms on a connection of its own and counts the frames' colours it sees; on
//   Wayland nothing is read, and the frames presented are the host's frames whose calls
//   completed), the host's frames per second and frames missed, the host's calls per frame at the
//   95th percentile, the display server's processor time, also per host frame (and the
//   compositing manager's when named), the host's (all its threads), new ids per frame.
// The display server's process is KAVELO_BENCH_SERVER_PID, or on sway the one SWAYSOCK names; the
// compositing manager's KAVELO_BENCH_COMPOSITOR_PID. Figures under a compositing manager, or on
// Wayland, say so in their names.
//
// Usage: bench_live [--seconds S] [--boxes N,N,...]
#include "liveworkload.h"

#include <xcb/xcb.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool wayland = false;
bool composited = false;

const char *suffix()
{
    return wayland ? ", Wayland" : composited ? ", compositing manager" : "";
}

// Processor seconds of a process so far (user and system), or -1 when unreadable.
double processSeconds(long pid)
{
    if (pid <= 0)
        return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char *rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    if (!rest
        || std::sscanf(
               rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system)
            != 2)
        return -1;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

long pidFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? std::atol(value) : -1;
}

// Sway names its control socket sway-ipc.<uid>.<pid>.sock.
long swayPid()
{
    const char *socket = std::getenv("SWAYSOCK");
    const char *name = socket ? std::strrchr(socket, '/') : nullptr;
    long uid = 0, pid = -1;
    if (name && std::sscanf(name, "/sway-ipc.%ld.%ld.sock", &uid, &pid) == 2)
        return pid;
    return -1;
}

bool compositingManagerRuns(xcb_connection_t *c, int screen)
{
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool runs = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return runs;
}

// Reads the marker's pixel from the root window every 2 ms on a connection of its own, on a
// thread of its own, and keeps the frame numbers whose colours it saw.
class ScreenReader
{
public:
    bool start()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        const xcb_visualtype_t *visual = rootVisual(screens.data);
        if (!visual)
            return false;
        m_masks[0] = visual->red_mask;
        m_masks[1] = visual->green_mask;
        m_masks[2] = visual->blue_mask;
        composited = compositingManagerRuns(m_connection, screenNumber);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    void clear()
    {
        std::lock_guard guard(m_lock);
        std::fill(m_seen.begin(), m_seen.end(), false);
    }

    // How many of the frames first..last were seen.
    int seen(int first, int last)
    {
        std::lock_guard guard(m_lock);
        int count = 0;
        for (int k = first; k <= last; ++k)
            count += m_seen[size_t(k) & 0xFFFF] ? 1 : 0;
        return count;
    }

private:
    static const xcb_visualtype_t *rootVisual(const xcb_screen_t *screen)
    {
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == screen->root_visual)
                    return visuals.data;
            }
        }
        return nullptr;
    }

    static uint32_t channel(uint32_t pixel, uint32_t mask)
    {
        if (mask == 0)
            return 0;
        return ((pixel & mask) >> __builtin_ctz(mask)) & 0xFF;
    }

    void run()
    {
        const auto period = std::chrono::milliseconds(2);
        auto next = live::Clock::now();
        while (!m_stop) {
            xcb_get_image_reply_t *image = xcb_get_image_reply(m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                    int16_t(live::markerPixelX), int16_t(live::markerPixelY), 1, 1, ~0u),
                nullptr);
            if (image && xcb_get_image_data_length(image) >= 4) {
                const uint8_t *data = xcb_get_image_data(image);
                const bool lsbFirst
                    = xcb_get_setup(m_connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
                const uint32_t pixel = lsbFirst ? uint32_t(data[0]) | uint32_t(data[1]) << 8
                        | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24
                                                : uint32_t(data[3]) | uint32_t(data[2]) << 8
                        | uint32_t(data[1]) << 16 | uint32_t(data[0]) << 24;
                if (channel(pixel, m_masks[2]) == live::markerTag) {
                    std::lock_guard guard(m_lock);
                    m_seen[channel(pixel, m_masks[0]) | channel(pixel, m_masks[1]) << 8] = true;
                }
            }
            std::free(image);
            next += period;
            const auto now = live::Clock::now();
            if (next < now)
                next = now;
            std::this_thread::sleep_until(next);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    uint32_t m_masks[3] = {};
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<bool> m_seen = std::vector<bool>(0x10000);
};

struct HostResult
{
    bool available = false;
    int frames = 0;
    double seconds = 0;
    long long missed = 0;
    double p95Ms = 0, cpu = 0, idsPerFrame = 0;
    long long errors = 0;
    double serverCpu = -1, compositorCpu = -1;
};

// Runs one case in a host process and measures the display server while its frames run.
bool runHost(const char *program, bool qt, const live::Options &options, HostResult &result)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    const std::string boxes = std::to_string(options.boxes);
    const std::string seconds = std::to_string(options.seconds);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (qt)
            setenv("QT_QPA_PLATFORM", wayland ? "wayland" : "xcb", 1);
        execl(program, program, boxes.c_str(), options.inPlace ? "inplace" : "replaced",
            seconds.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE *lines = fdopen(out[0], "r");
    const long server = wayland ? swayPid() : pidFromEnvironment("KAVELO_BENCH_SERVER_PID");
    const long compositor = pidFromEnvironment("KAVELO_BENCH_COMPOSITOR_PID");
    double serverStart = -1, compositorStart = -1;
    live::Clock::time_point started;
    bool done = false;
    char line[256];
    while (std::fgets(line, sizeof line, lines)) {
        if (std::strncmp(line, "unavailable", 11) == 0) {
            done = true;
        } else if (std::strncmp(line, "start", 5) == 0) {
            started = live::Clock::now();
            serverStart = processSeconds(server);
            compositorStart = processSeconds(compositor);
        } else if (std::sscanf(line, "result %d %lf %lld %lf %lf %lf %lld", &result.frames,
                       &result.seconds, &result.missed, &result.p95Ms, &result.cpu,
                       &result.idsPerFrame, &result.errors)
            == 7) {
            const double wall = std::chrono::duration<double>(live::Clock::now() - started).count();
            const double serverEnd = processSeconds(server);
            const double compositorEnd = processSeconds(compositor);
            if (serverStart >= 0 && serverEnd >= 0)
                result.serverCpu = (serverEnd - serverStart) / wall * 100;
            if (compositorStart >= 0 && compositorEnd >= 0)
                result.compositorCpu = (compositorEnd - compositorStart) / wall * 100;
            result.available = done = true;
        }
    }
    std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void figure(const std::string &name, double value, int decimals, const char *unit,
    bool perFrameAsked = false)
{
    if (perFrameAsked)
        std::printf("KAVELO-BENCH\tlive: %s%s\t%.*f\t%s\tframes asked%s\t60.00\n", name.c_str(),
            suffix(), decimals, value, unit, suffix());
    else
        std::printf("KAVELO-BENCH\tlive: %s%s\t%.*f\t%s\t-\t-\n", name.c_str(), suffix(), decimals,
            value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = 4;
    std::vector<int> counts { 50, 200, 1000 };
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--boxes") == 0) {
            counts.clear();
            for (const char *p = argv[i + 1]; *p;) {
                counts.push_back(std::atoi(p));
                p = std::strchr(p, ',');
                p = p ? p + 1 : "";
            }
        }
    }

    const char *socket = std::getenv("WAYLAND_DISPLAY");
    wayland = socket && *socket;
    ScreenReader reader;
    if (!wayland && !reader.start()) {
        std::fprintf(stderr, "bench_live: no X display to read\n");
        return 1;
    }
    std::printf("live overlays, %s, %.1f s a case\n",
        wayland          ? "Wayland compositor (frames presented are counted by the host)"
            : composited ? "X11 under a compositing manager"
                         : "X11 without a compositing manager",
        seconds);
    std::fflush(stdout);

    const struct
    {
        const char *program, *name;
        bool qt;
    } hosts[]
        = { { KAVELO_LIVEHOST, "host without Qt", false }, { KAVELO_LIVEQTHOST, "Qt host", true } };
    bool failed = false;
    for (const auto &host : hosts) {
        for (const bool inPlace : { false, true }) {
            for (const int count : counts) {
                live::Options options { count, inPlace, seconds };
                const std::string what = std::to_string(count)
                    + (inPlace ? " boxes moved and retexted in place, "
                               : " boxes replaced each frame, ")
                    + host.name;
                const std::string name = what + ": ";
                reader.clear();
                HostResult result;
                if (!runHost(host.program, host.qt, options, result)) {
                    std::fprintf(stderr, "bench_live: %s failed\n", what.c_str());
                    failed = true;
                    continue;
                }
                if (!result.available) {
                    std::printf("live: %snot available (this library cannot move or retext an "
                                "element)\n",
                        name.c_str());
                    break;
                }
                if (result.errors > 0)
                    std::printf("live: %s%lld calls refused\n", name.c_str(), result.errors);
                if (result.frames == 0)
                    std::printf("live: %sno frame done in %.1f s: its calls took at least the "
                                "time given\n",
                        name.c_str(), result.seconds);
                const double s = result.seconds;
                if (wayland)
                    figure(name + "frames presented (the host's frames whose calls completed)",
                        result.frames / s, 1, "/s", true);
                else
                    figure(name + "frames seen on screen", reader.seen(1, result.frames) / s, 1,
                        "/s", true);
                figure(name + "host frames", result.frames / s, 1, "/s", true);
                figure(name + "frames missed", double(result.missed), 0, "frames");
                figure(name + "host's calls per frame, 95th percentile", result.p95Ms, 2, "ms");
                if (result.serverCpu >= 0) {
                    figure(name + "display server CPU", result.serverCpu, 0, "% of a core");
                    if (result.frames > 0)
                        figure(name + "display server CPU per host frame",
                            result.serverCpu / 100 * 1000 * s / result.frames, 2, "ms");
                }
                if (result.compositorCpu >= 0)
                    figure(name + "the compositing manager's own CPU", result.compositorCpu, 0,
                        "% of a core");
                figure(name + "host CPU, all threads", result.cpu, 0, "% of a core");
                if (result.frames > 0)
                    figure(name + "new ids per frame", result.idsPerFrame, 1, "ids");
                std::fflush(stdout);
            }
        }
    }
    reader.stop();
    return failed ? 1 : 0;
}
