// The live overlay both benchmark hosts draw, through the library's public functions only: N boxes,
// each a 60 x 40 rectangle outline with a 12-pixel label under it naming the frame and the box,
// drifting a little every frame, and a 16 x 16 filled marker whose colour names the frame. Frames
// follow a steady 60 Hz clock; a late frame lets the next start at once and counts the frames it
// missed.
//
// "replaced": every element is deleted and made again each frame (the only way to move an element
// or change its text without the moving and retexting calls). "in place": boxes and labels are
// moved and labels retexted, the marker recoloured; only with a library that has those calls.
//
// A host prints "start" when its timed frames begin and then one line
//   result <frames> <seconds> <missed> <p95 ms> <cpu %> <ids per frame> <errors>
// or "unavailable" alone for a mode this library cannot draw.
#ifndef LIVEWORKLOAD_H
#define LIVEWORKLOAD_H

#include "uKavelo.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace live {

using Clock = std::chrono::steady_clock;

// The marker's colour for frame k: the frame number in red and green, a tag in blue that no
// background or box has, so that a reader of the screen can tell the frame it sees.
constexpr uint32_t markerTag = 0xA5;
constexpr COLORREF markerColour(int frame)
{
    return COLORREF(frame & 0xFFFF) | COLORREF(markerTag << 16);
}
// The marker's square on screen, and the pixel a reader takes from its middle.
constexpr int markerLeft = 8, markerTop = 8, markerSize = 16;
constexpr int markerPixelX = markerLeft + markerSize / 2, markerPixelY = markerTop + markerSize / 2;

struct Options
{
    int boxes = 200;
    bool inPlace = false;
    double seconds = 4;
};

// Reads "BOXES replaced|inplace SECONDS"; false (after a usage line) when malformed.
inline bool parseOptions(int argc, char **argv, Options &options)
{
    if (argc == 4
        && (std::strcmp(argv[2], "replaced") == 0 || std::strcmp(argv[2], "inplace") == 0)) {
        options.boxes = std::atoi(argv[1]);
        options.inPlace = std::strcmp(argv[2], "inplace") == 0;
        options.seconds = std::atof(argv[3]);
        if (options.boxes > 0 && options.boxes <= 100000 && options.seconds > 0)
            return true;
    }
    std::fprintf(stderr, "usage: %s BOXES replaced|inplace SECONDS\n", argv[0]);
    return false;
}

inline bool available(const Options &options)
{
#ifdef KAVELO_OP_MOVETO
    (void)options;
    return true;
#else
    return !options.inPlace;
#endif
}

class Scene
{
public:
    explicit Scene(const Options &options)
        : m_options(options)
    {
        // Places spread over the screen, the same in every run; the marker's corner stays clear.
        uint32_t seed = 12345;
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % uint32_t(range));
        };
        for (int i = 0; i < options.boxes; ++i)
            m_boxes.push_back({ 48 + next(1140), 48 + next(900), next(628) / 100.0, -1, -1 });
    }

    // Frame 0, before the clock starts.
    void make()
    {
        for (int i = 0; i < int(m_boxes.size()); ++i)
            makeBox(i, 0);
        makeMarker(0);
    }

    // Draws frame k (1, 2, ...); false when the stop time came before its last call.
    bool frame(int k, Clock::time_point stop)
    {
        // Box by box, the marker last: a frame's marker on screen means its boxes were all drawn
        // before.
        for (int i = 0; i < int(m_boxes.size()); ++i) {
            if (Clock::now() >= stop)
                return false;
            if (m_options.inPlace)
                moveBox(i, k);
            else
                makeBox(i, k);
        }
        if (m_options.inPlace) {
            check(Kavelo_Operation(KAVELO_OP_SETCOLOR, m_marker, int32_t(markerColour(k)), 0, 0));
        } else {
            erase(m_marker);
            makeMarker(k);
        }
        return true;
    }

    long long idsMade() const { return m_idsMade; }
    long long errors() const { return m_errors; }

private:
    struct Box
    {
        int x, y;
        double phase;
        ElementID outline, label;
    };

    // A slow drift: a circle of 12 pixels' radius every 3 seconds.
    void place(int i, int k, int &x, int &y) const
    {
        const double angle = m_boxes[i].phase + k * (2 * M_PI / 180);
        x = m_boxes[i].x + int(std::lround(12 * std::cos(angle)));
        y = m_boxes[i].y + int(std::lround(12 * std::sin(angle)));
    }

    static void labelText(int i, int k, char *text, size_t size)
    {
        std::snprintf(text, size, "%d #%d", k, i);
    }

    // Frame 0 makes the box; later frames delete each of its elements and make it again.
    void makeBox(int i, int k)
    {
        int x, y;
        place(i, k, x, y);
        char text[32];
        labelText(i, k, text, sizeof text);
        Box &box = m_boxes[i];
        if (k > 0)
            erase(box.outline);
        box.outline = made(Kavelo_Rectangle(x, y, x + 60, y + 40, 0x00FF40));
        if (k > 0)
            erase(box.label);
        box.label = made(Kavelo_Text(x, y + 44, text, "Liberation Sans", 12, 0, 0, 0xFFFFFF));
    }

    void moveBox(int i, int k)
    {
#ifdef KAVELO_OP_MOVETO
        int x, y;
        place(i, k, x, y);
        char text[32];
        labelText(i, k, text, sizeof text);
        check(Kavelo_Operation(KAVELO_OP_MOVETO, m_boxes[i].outline, x, y, 0));
        check(Kavelo_Operation(KAVELO_OP_MOVETO, m_boxes[i].label, x, y + 44, 0));
        check(Kavelo_SetText(m_boxes[i].label, text));
#else
        (void)i;
        (void)k;
        ++m_errors;
#endif
    }

    void makeMarker(int k)
    {
        m_marker = made(Kavelo_Rectangle(markerLeft, markerTop, markerLeft + markerSize,
            markerTop + markerSize, markerColour(k)));
        check(Kavelo_Operation(KAVELO_OP_ISFILLED, m_marker, 1, 0, 0));
    }

    void erase(ElementID id)
    {
        check(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0));
    }

    ElementID made(ElementID id)
    {
        if (id < 0)
            ++m_errors;
        else
            ++m_idsMade;
        return id;
    }

    void check(int32_t result)
    {
        if (result != KAVELO_OK)
            ++m_errors;
    }

    Options m_options;
    std::vector<Box> m_boxes;
    ElementID m_marker = -1;
    long long m_idsMade = 0;
    long long m_errors = 0;
};

// The steady clock of the frames and what the host measures over them.
class FrameClock
{
public:
    FrameClock(double seconds, const Scene &scene)
        : m_scene(scene)
        , m_start(Clock::now())
        , m_stop(m_start
              + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
        , m_cpuStart(cpuSeconds())
        , m_idsBefore(scene.idsMade())
    { }

    // When the next frame starts: its slot's start (passed already when the frame before was
    // late); at or after stop() when no frame is left.
    Clock::time_point nextStart() const { return m_start + m_slot * period(); }
    Clock::time_point stop() const { return m_stop; }
    bool done() const { return nextStart() >= m_stop; }

    void frameBegins() { m_frameStart = Clock::now(); }
    // The frame's calls are done: its time is kept, and the slot of the next frame is the next
    // one, or the one now running when that has passed (the slots between are missed).
    void frameEnds()
    {
        const Clock::time_point now = Clock::now();
        m_callMs.push_back(std::chrono::duration<double, std::milli>(now - m_frameStart).count());
        ++m_frames;
        m_idsInFrames = m_scene.idsMade() - m_idsBefore;
        ++m_slot;
        const long long running = (now - m_start) / period();
        if (running > m_slot) {
            m_missed += running - m_slot;
            m_slot = running;
        }
    }
    // The frame was cut short by the stop time: its slot and those after it are missed; its time
    // counts only when no frame was done, as the least its calls took.
    void frameStopped()
    {
        const Clock::time_point now = Clock::now();
        m_missed += std::max<long long>(0, (now - m_start) / period() - m_slot);
        if (m_callMs.empty())
            m_callMs.push_back(
                std::chrono::duration<double, std::milli>(now - m_frameStart).count());
    }

    int frames() const { return m_frames; }

    void printResult()
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double cpu = (cpuSeconds() - m_cpuStart) / seconds * 100;
        std::vector<double> times = m_callMs;
        std::sort(times.begin(), times.end());
        const double p95
            = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 95 / 100)];
        std::printf("result %d %.3f %lld %.3f %.1f %.2f %lld\n", m_frames, seconds, m_missed, p95,
            cpu, m_frames > 0 ? double(m_idsInFrames) / m_frames : 0.0, m_scene.errors());
        std::fflush(stdout);
    }

private:
    static constexpr Clock::duration period()
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    }
    // Every thread of the process: the host's and the library's.
    static double cpuSeconds()
    {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    const Scene &m_scene;
    Clock::time_point m_start, m_stop, m_frameStart;
    double m_cpuStart;
    long long m_idsBefore, m_idsInFrames = 0;
    long long m_slot = 0, m_missed = 0;
    int m_frames = 0;
    std::vector<double> m_callMs;
};

inline void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace live

#endif // LIVEWORKLOAD_H
