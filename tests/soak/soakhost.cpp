// The soak host: a program without a Qt application, so that the library runs a thread of its own,
// that drives the library hard for a given time while a pointer clicks and drags over what it
// draws. soak.sh runs it (by hand, never the test command), once per desktop.
//
// Four host threads make, change and delete random elements of every kind, through the C functions,
// through script lines and through a script file, and now and then clear everything; a fifth keeps
// a few large elements on screen and moves the pointer over them: presses, clicks, double clicks,
// drags that come back to where they started. Each thread keeps at most a few hundred elements.
// At the end the threads stop and end while their elements are still present, the main thread
// recolours every element they left (so the library paints them again after the threads that made
// them are gone) and clears.
//
// What it checks:
//  - No notification lost or added: the library delivers the notifications a call caused to the
//    callback on the calling thread before the call returns, so after every call the thread
//    compares what it received with what that call must have caused (INSERT for a new element,
//    DELETE for a delete, a status for show/hide and auto-hide on/off, a DELETE for every element
//    a clear removed, none for the other operations and for refused input). A clear runs while
//    every host thread waits outside its calls, so every element present is known then. After the
//    last clear every element made must have had one INSERT and one DELETE, and the highest id
//    must be the count of elements made less one.
//  - Every result as it must be: ids for the elements made, 0 for operations (an element of a
//    thread that vanished other than by its delete or a clear gives KAVELO_ERR_NO_ELEMENT there),
//    the error codes for the refused input it sends on purpose.
//  - The pointer reached elements: presses over the large elements gave MOUSEDOWN notifications
//    (on the library's thread), and no pointer event failed.
//  - Resident memory does not grow after the warm-up beyond MemoryToleranceMiB.
// A sanitizer's report ends the program by itself (soak.sh also looks for one on its stderr).
//
// Usage: kavelo_soakhost [--seconds N] [--pointer xtest|sway|none] [--seed N]
// Prints its figures in lines "KAVELO-SOAK <tab> name <tab> value" besides the readable ones, and
// exits with 0 when every check passed, 1 when one failed, 2 on wrong usage. KAVELO_SOAK_TRACE=1
// in the environment adds a line a second with the resident memory and the calls so far.
#include <uKavelo.h>

#include "fakepointer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The desktop both soak.sh runs use: one screen of this size, the library's (0, 0) at its corner.
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1024;
constexpr int HostThreads = 4;
// The elements one host thread keeps at most; beyond it, it deletes before it makes more.
constexpr size_t MaxLivePerThread = 300;
// How many lines of mismatches are printed; the counts go on.
constexpr int MaxReportedMismatches = 30;

// ---- Output ----

std::mutex g_outputLock;

__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
    std::lock_guard lock(g_outputLock);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

std::atomic<int> g_reported { 0 };

__attribute__((format(printf, 1, 2))) void complain(const char *format, ...)
{
    if (g_reported.fetch_add(1) >= MaxReportedMismatches)
        return;
    std::lock_guard lock(g_outputLock);
    std::fputs("soak: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// ---- Counters, shared by every thread ----

struct Counters
{
    std::atomic<long long> calls { 0 };
    std::atomic<long long> made { 0 };
    std::atomic<long long> received { 0 };
    std::atomic<long long> expected { 0 };
    std::atomic<long long> lost { 0 };
    std::atomic<long long> unexpected { 0 };
    std::atomic<long long> wrongResults { 0 };
    std::atomic<long long> inserts { 0 };
    std::atomic<long long> deletes { 0 };
    std::atomic<long long> clears { 0 };
    std::atomic<long long> scriptLines { 0 };
    std::atomic<long long> pointerEvents { 0 };
    std::atomic<long long> pointerFailures { 0 };
    // Notifications that arrive on the library's own thread: the pointer's.
    std::atomic<long long> mouse[5] {}; // CLICK, DBLCLK, MOUSEDOWN, MOUSEMOVE, MOUSEUP
    std::atomic<long long> autoHide { 0 }; // AUTOHIDE and AUTOSHOW
    std::atomic<long long> strayAsync { 0 }; // anything else there
    std::atomic<ElementID> highestId { -1 };
};

Counters g;

// ---- Notifications ----

struct Note
{
    int32_t message;
    ElementID id;
    int32_t value;
    auto operator<=>(const Note &) const = default;
};

Note status(ElementID id, int32_t value)
{
    return { WM_OVERLAYELEMENT_STATUSCHANGED, id, value };
}

// What the callback received on this thread during the current call; null on threads other than
// the host's own (the library's thread, whose notifications come from the pointer).
thread_local std::vector<Note> *t_notes = nullptr;

void onNotification(int32_t message, ElementID id, int32_t value, void *)
{
    g.received.fetch_add(1, std::memory_order_relaxed);
    if (t_notes) {
        t_notes->push_back({ message, id, value });
        return;
    }
    if (message >= WM_OVERLAYELEMENT_CLICK && message <= WM_OVERLAYELEMENT_MOUSEUP)
        g.mouse[message - WM_OVERLAYELEMENT_CLICK].fetch_add(1, std::memory_order_relaxed);
    else if (message == WM_OVERLAYELEMENT_STATUSCHANGED
        && (value == KAVELO_STATUS_AUTOHIDE || value == KAVELO_STATUS_AUTOSHOW))
        g.autoHide.fetch_add(1, std::memory_order_relaxed);
    else {
        g.strayAsync.fetch_add(1, std::memory_order_relaxed);
        complain("notification %d %d %d arrived on the library's thread, not on the caller's",
            int(message), int(id), int(value));
    }
}

// ---- The gate that lets a clear run alone ----

// Host threads make each of their calls inside the gate, any number at once; a clear waits until
// all are outside and keeps new ones out (it goes first, so it never starves), so that every
// element present when it runs is known to the thread that clears.
class ClearGate
{
public:
    void enter()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_clearing; });
        ++m_inside;
    }
    void leave()
    {
        std::lock_guard lock(m_mutex);
        if (--m_inside == 0)
            m_changed.notify_all();
    }
    void beginAlone()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_clearing; });
        m_clearing = true;
        m_changed.wait(lock, [this] { return m_inside == 0; });
    }
    void endAlone()
    {
        {
            std::lock_guard lock(m_mutex);
            m_clearing = false;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
    bool m_clearing = false;
};

ClearGate g_gate;

// ---- Files ----

std::string g_folder; // a temporary folder of the run's own
std::string g_bitmap; // a small BMP in it
std::string g_script; // a script file in it
int g_scriptFileElements = 0; // the elements one run of the script file makes

void put16(std::string &out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put32(std::string &out, uint32_t v)
{
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

// A 48 x 32 24-bit BMP: a magenta background (the colour made transparent) around a framed
// chequered block.
std::string makeBitmap()
{
    constexpr int width = 48, height = 32;
    constexpr int rowBytes = (width * 3 + 3) / 4 * 4;
    std::string out = "BM";
    put32(out, uint32_t(14 + 40 + rowBytes * height));
    put32(out, 0);
    put32(out, 14 + 40);
    put32(out, 40);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, uint32_t(rowBytes * height));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            uint8_t r = 255, gr = 0, b = 255; // magenta
            if (x >= 4 && x < width - 4 && y >= 4 && y < height - 4) {
                const bool edge = x == 4 || x == width - 5 || y == 4 || y == height - 5;
                const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
                r = edge ? 0 : dark ? 30 : 240;
                gr = edge ? 0 : dark ? 90 : 200;
                b = edge ? 0 : dark ? 160 : 40;
            }
            row.push_back(char(b));
            row.push_back(char(gr));
            row.push_back(char(r));
        }
        row.resize(rowBytes, '\0');
        out += row;
    }
    return out;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

// The script file: every drawing command once, operations on PREVIOUSCREATEDELEMENT (the file runs
// as one call, so that is the element the line before made), a comment, a blank line, CRLF.
// It makes g_scriptFileElements elements; the second is hidden (status SET_VISIBLE_FALSE).
std::string makeScript()
{
    g_scriptFileElements = 7;
    return "# the soak's script file\r\n"
           "RECTANGLE 40 40 120 90 255\r\n"
           "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0\r\n"
           "ELLIPSE 140 40 220 90 65280\r\n"
           "OPERATION OVERLAYELEMENT_OPERATION_SETVISIBLE PREVIOUSCREATEDELEMENT FALSE 0 0\r\n"
           "\r\n"
           "POLYLINE 3 240 40 300 90 260 60 16711680\r\n"
           "TEXT 320 40 ''soak file'' ''Liberation Sans'' 14 1 0 0\r\n"
           "BITMAPBYFILENAME 420 40 ''"
        + g_bitmap
        + "'' 16711935\r\n"
          "LINE 500 40 560 90 65535\r\n"
          "POINT 580 60 2 16776960\r\n";
}

bool prepareFiles()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavelo-soak.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return false;
    g_folder = name.data();
    g_bitmap = g_folder + "/soak.bmp";
    g_script = g_folder + "/soak.script";
    return writeFile(g_bitmap, makeBitmap()) && writeFile(g_script, makeScript());
}

void removeFiles()
{
    if (g_folder.empty())
        return;
    unlink(g_bitmap.c_str());
    unlink(g_script.c_str());
    rmdir(g_folder.c_str());
}

// ---- Memory ----

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

double mib(long kib)
{
    return double(kib) / 1024.0;
}

// ---- A host thread ----

const char *const OperationNames[] = { "", "DELETE", "SETVISIBLE", "SETLINEWIDTH", "ISFILLED",
    "SETCOLOR", "SETCLICKTHROUGH", "SETAUTOHIDE", "SETDRAGGABLE", "SETTRANSPARENT" };

const char *const Texts[] = { "soak", "Let's go", "it's 'quoted' inside", "Grüße, 東京",
    "a somewhat longer line of text to lay out", "0123456789" };
const char *const Fonts[] = { "Liberation Sans", "Liberation Mono", "DejaVu Sans", "NoSuchFont" };

class Host
{
public:
    Host(const char *name, uint64_t seed)
        : m_name(name)
        , m_random(seed)
    { }
    virtual ~Host() = default;

    // Every host thread, so that a clear knows every element present.
    static std::vector<Host *> &all()
    {
        static std::vector<Host *> hosts;
        return hosts;
    }

    const char *name() const { return m_name; }

    // Marks the calling thread as one of the host's: notifications of its calls are checked.
    void attach() { t_notes = &m_notes; }

    int random(int low, int high) // low..high inclusive
    {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }
    bool chance(int percent) { return random(1, 100) <= percent; }
    COLORREF colour() { return COLORREF(random(0, 0xFFFFFF)); }

    size_t liveCount() const { return m_live.size(); }
    const std::vector<ElementID> &live() const { return m_live; }

    // Compares what this thread's callback received during the call just made with what it must
    // have received, as multisets; counts and reports the difference.
    void expect(const char *what, std::vector<Note> wanted)
    {
        g.calls.fetch_add(1, std::memory_order_relaxed);
        g.expected.fetch_add(static_cast<long long>(wanted.size()), std::memory_order_relaxed);
        std::vector<Note> got = std::move(m_notes);
        m_notes.clear();
        for (const Note &n : got) {
            if (n.message == WM_OVERLAYELEMENT_STATUSCHANGED && n.value == KAVELO_STATUS_INSERT)
                g.inserts.fetch_add(1, std::memory_order_relaxed);
            if (n.message == WM_OVERLAYELEMENT_STATUSCHANGED && n.value == KAVELO_STATUS_DELETE)
                g.deletes.fetch_add(1, std::memory_order_relaxed);
        }
        if (got == wanted)
            return;
        std::sort(got.begin(), got.end());
        std::sort(wanted.begin(), wanted.end());
        size_t i = 0, j = 0;
        while (i < got.size() || j < wanted.size()) {
            if (j == wanted.size() || (i < got.size() && got[i] < wanted[j])) {
                g.unexpected.fetch_add(1);
                complain("%s (%s): unexpected notification %d %d %d", what, m_name,
                    int(got[i].message), int(got[i].id), int(got[i].value));
                ++i;
            } else if (i == got.size() || wanted[j] < got[i]) {
                g.lost.fetch_add(1);
                complain("%s (%s): lost notification %d %d %d", what, m_name,
                    int(wanted[j].message), int(wanted[j].id), int(wanted[j].value));
                ++j;
            } else {
                ++i;
                ++j;
            }
        }
    }

    bool result(const char *what, int got, int wanted)
    {
        if (got == wanted)
            return true;
        g.wrongResults.fetch_add(1);
        complain("%s (%s): result %d, not %d", what, m_name, got, wanted);
        return false;
    }

    // A new element's id from a drawing call: checked, counted, kept.
    ElementID made(const char *what, ElementID id)
    {
        if (id < 0) {
            g.wrongResults.fetch_add(1);
            complain("%s (%s): made nothing (%d)", what, m_name, int(id));
            expect(what, {});
            return -1;
        }
        expect(what, { status(id, KAVELO_STATUS_INSERT) });
        g.made.fetch_add(1, std::memory_order_relaxed);
        ElementID highest = g.highestId.load();
        while (id > highest && !g.highestId.compare_exchange_weak(highest, id)) { }
        m_live.push_back(id);
        return id;
    }

    // ---- Drawing ----

    // A random element of a random kind, through a C function or a script line.
    ElementID makeRandom()
    {
        const int kind = random(0, 6);
        // Most are on the screen; some reach past its edges.
        const int x = chance(5) ? random(-200, ScreenWidth + 100) : random(0, ScreenWidth - 40);
        const int y = chance(5) ? random(-200, ScreenHeight + 100) : random(0, ScreenHeight - 40);
        const int w = random(2, 220), h = random(2, 160);
        const COLORREF c = colour();
        const bool script = chance(40);
        char line[4096];
        switch (kind) {
        case 0: {
            const int symbol = random(0, 2);
            if (script) {
                std::snprintf(line, sizeof line, "POINT %d %d %d %u", x, y, symbol, c);
                return scriptMade("POINT", line);
            }
            return made("Kavelo_Point", Kavelo_Point(x, y, symbol, c));
        }
        case 1:
            if (script) {
                std::snprintf(line, sizeof line, "LINE %d %d %d %d %u", x, y, x + w, y + h, c);
                return scriptMade("LINE", line);
            }
            return made("Kavelo_Line", Kavelo_Line(x, y, x + w, y + h, c));
        case 2:
            if (script) {
                // Corners in either order; now and then the screen variables.
                if (chance(10))
                    std::snprintf(line, sizeof line,
                        "RECTANGLE SCREENCENTERX SCREENCENTERY %d %d %u", x, y, c);
                else
                    std::snprintf(
                        line, sizeof line, "rectangle %d %d %d %d %u", x + w, y + h, x, y, c);
                return scriptMade("RECTANGLE", line);
            }
            return made("Kavelo_Rectangle", Kavelo_Rectangle(x, y, x + w, y + h, c));
        case 3:
            if (script) {
                std::snprintf(line, sizeof line, "ELLIPSE %d %d %d %d %u", x, y, x + w, y + h, c);
                return scriptMade("ELLIPSE", line);
            }
            return made("Kavelo_Ellipse", Kavelo_Ellipse(x, y, x + w, y + h, c));
        case 4: {
            const int count = random(1, 24);
            std::vector<int32_t> points;
            for (int i = 0; i < count; ++i) {
                points.push_back(x + random(0, w));
                points.push_back(y + random(0, h));
            }
            if (script) {
                std::string text = "POLYLINE " + std::to_string(count);
                for (int32_t v : points)
                    text += " " + std::to_string(v);
                text += " " + std::to_string(c);
                return scriptMade("POLYLINE", text.c_str());
            }
            return made("Kavelo_Polyline", Kavelo_Polyline(points.data(), count, c));
        }
        case 5: {
            const char *text = Texts[random(0, int(std::size(Texts)) - 1)];
            const char *font = Fonts[random(0, int(std::size(Fonts)) - 1)];
            const int size = random(6, 48);
            const int bold = random(0, 1), italic = random(0, 1);
            if (script) {
                std::snprintf(line, sizeof line, "TEXT %d %d ''%s'' ''%s'' %d %d %d %u", x, y, text,
                    font, size, bold, italic, c);
                return scriptMade("TEXT", line);
            }
            return made("Kavelo_Text", Kavelo_Text(x, y, text, font, size, bold, italic, c));
        }
        default:
            if (script) {
                std::snprintf(line, sizeof line, "BITMAPBYFILENAME %d %d ''%s'' 16711935", x, y,
                    g_bitmap.c_str());
                return scriptMade("BITMAPBYFILENAME", line);
            }
            return made(
                "Kavelo_BitmapByFile", Kavelo_BitmapByFile(x, y, g_bitmap.c_str(), 0xFF00FF));
        }
    }

    ElementID scriptMade(const char *what, const char *line)
    {
        g.scriptLines.fetch_add(1, std::memory_order_relaxed);
        return made(what, Kavelo_ScriptCommand(line));
    }

    // The script file: its elements get consecutive ids (it runs as one call); the second is
    // hidden.
    void runScriptFile()
    {
        const int r = Kavelo_ScriptCommandFile(g_script.c_str());
        result("Kavelo_ScriptCommandFile", r, KAVELO_OK);
        // The first id is the first notification's; the rest follow from it.
        ElementID first = -1;
        if (!m_notes.empty() && m_notes.front().value == KAVELO_STATUS_INSERT)
            first = m_notes.front().id;
        std::vector<Note> wanted;
        if (first >= 0) {
            for (int i = 0; i < g_scriptFileElements; ++i) {
                wanted.push_back(status(first + i, KAVELO_STATUS_INSERT));
                if (i == 1)
                    wanted.push_back(status(first + i, KAVELO_STATUS_SET_VISIBLE_FALSE));
            }
        } else {
            // Nothing to learn the ids from: every one of them counts as lost.
            g.lost.fetch_add(g_scriptFileElements + 1);
            complain("Kavelo_ScriptCommandFile (%s): no INSERT came first", m_name);
        }
        expect("Kavelo_ScriptCommandFile", wanted);
        if (first < 0)
            return;
        for (int i = 0; i < g_scriptFileElements; ++i)
            m_live.push_back(first + i);
        g.made.fetch_add(g_scriptFileElements, std::memory_order_relaxed);
        ElementID highest = g.highestId.load();
        const ElementID last = first + g_scriptFileElements - 1;
        while (last > highest && !g.highestId.compare_exchange_weak(highest, last)) { }
    }

    // ---- Operations ----

    // Applies an operation through Kavelo_Operation or an OPERATION line; a vanished element (one
    // a clear took would have been known to the clear) is a failure.
    int operate(int code, ElementID id, int value, int wantedResult, std::vector<Note> wanted)
    {
        int r;
        char what[64];
        if (chance(40)) {
            char line[160];
            std::snprintf(line, sizeof line, "OPERATION OVERLAYELEMENT_OPERATION_%s %d %d 0 0",
                OperationNames[code], int(id), value);
            std::snprintf(what, sizeof what, "OPERATION %s", OperationNames[code]);
            g.scriptLines.fetch_add(1, std::memory_order_relaxed);
            r = Kavelo_ScriptCommand(line);
        } else {
            std::snprintf(what, sizeof what, "Kavelo_Operation %d", code);
            r = Kavelo_Operation(code, id, value, 0, 0);
        }
        result(what, r, wantedResult);
        expect(what, r == wantedResult ? std::move(wanted) : std::vector<Note>());
        return r;
    }

    size_t pick() { return size_t(random(0, int(m_live.size()) - 1)); }

    void changeRandom()
    {
        if (m_live.empty())
            return;
        const size_t at = pick();
        const ElementID id = m_live[at];
        switch (random(0, 9)) {
        case 0: {
            const int shown = random(0, 1);
            operate(KAVELO_OP_SETVISIBLE, id, shown, KAVELO_OK,
                { status(id,
                    shown ? KAVELO_STATUS_SET_VISIBLE_TRUE : KAVELO_STATUS_SET_VISIBLE_FALSE) });
            break;
        }
        case 1:
            if (chance(10))
                operate(KAVELO_OP_SETLINEWIDTH, id, chance(50) ? 0 : 1001,
                    KAVELO_ERR_INVALID_ARGUMENT, {});
            else
                operate(KAVELO_OP_SETLINEWIDTH, id, random(1, 24), KAVELO_OK, {});
            break;
        case 2:
            operate(KAVELO_OP_ISFILLED, id, random(0, 1), KAVELO_OK, {});
            break;
        case 3:
            operate(KAVELO_OP_SETCOLOR, id, int(colour()), KAVELO_OK, {});
            break;
        case 4:
            operate(KAVELO_OP_SETCLICKTHROUGH, id, chance(30), KAVELO_OK, {});
            break;
        case 5: {
            const int on = chance(30);
            operate(KAVELO_OP_SETAUTOHIDE, id, on, KAVELO_OK,
                { status(
                    id, on ? KAVELO_STATUS_SET_AUTOHIDE_TRUE : KAVELO_STATUS_SET_AUTOHIDE_FALSE) });
            break;
        }
        case 6:
            operate(KAVELO_OP_SETDRAGGABLE, id, chance(50) ? -1 : random(0, 1), KAVELO_OK, {});
            break;
        case 7:
            if (chance(10))
                operate(KAVELO_OP_SETTRANSPARENT, id, chance(50) ? -1 : 101,
                    KAVELO_ERR_INVALID_ARGUMENT, {});
            else
                operate(KAVELO_OP_SETTRANSPARENT, id, random(0, 100), KAVELO_OK, {});
            break;
        case 8:
            deleteAt(at);
            break;
        default:
            moveAt(at);
            break;
        }
    }

    void deleteAt(size_t at)
    {
        const ElementID id = m_live[at];
        m_live[at] = m_live.back();
        m_live.pop_back();
        operate(KAVELO_OP_DELETE, id, 0, KAVELO_OK, { status(id, KAVELO_STATUS_DELETE) });
    }

    // The library moves elements only by dragging; a host moves one by making it again elsewhere.
    void moveAt(size_t at)
    {
        deleteAt(at);
        makeRandom();
    }

    // Input the library must refuse, each with its code and no notification.
    void refuseRandom()
    {
        struct Refused
        {
            const char *line;
            int code;
        };
        static const Refused lines[] = {
            { "NOSUCHCOMMAND 1 2 3", KAVELO_ERR_UNKNOWN_COMMAND },
            { "", KAVELO_ERR_UNKNOWN_COMMAND },
            { "LINE 1 2 3", KAVELO_ERR_ARGUMENT_COUNT },
            { "POLYLINE 3 1 2 3 4 255", KAVELO_ERR_ARGUMENT_COUNT },
            { "POINT 1x 2 0 255", KAVELO_ERR_BAD_NUMBER },
            { "RECTANGLE 1 2 3 99999999999 255", KAVELO_ERR_BAD_NUMBER },
            { "OPERATION OVERLAYELEMENT_OPERATION_SPIN 0 1 0 0", KAVELO_ERR_UNKNOWN_OPERATION },
            { "TEXT 1 1 ''never closed ''Arial 12 0 0 255", KAVELO_ERR_UNTERMINATED_TEXT },
            { "POINT 1 1 7 255", KAVELO_ERR_INVALID_ARGUMENT },
            { "TEXT 1 1 unquoted ''Arial'' 12 0 0 255", KAVELO_ERR_INVALID_ARGUMENT },
            { "BITMAPBYFILENAME 1 1 ''/nonexistent/soak.bmp'' 0", KAVELO_ERR_FILE },
            { "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR 2147483647 255 0 0",
                KAVELO_ERR_NO_ELEMENT },
        };
        switch (random(0, 4)) {
        case 0:
        case 1: {
            const Refused &r = lines[random(0, int(std::size(lines)) - 1)];
            g.scriptLines.fetch_add(1, std::memory_order_relaxed);
            result(r.line, Kavelo_ScriptCommand(r.line), r.code);
            expect(r.line, {});
            break;
        }
        case 2:
            result("Kavelo_Operation 0", Kavelo_Operation(0, 0, 0, 0, 0),
                KAVELO_ERR_UNKNOWN_OPERATION);
            expect("Kavelo_Operation 0", {});
            break;
        case 3:
            result("Kavelo_Operation on -1", Kavelo_Operation(KAVELO_OP_SETCOLOR, -1, 0, 0, 0),
                KAVELO_ERR_NO_ELEMENT);
            expect("Kavelo_Operation on -1", {});
            break;
        default:
            result("Kavelo_Text size 0", Kavelo_Text(1, 1, "x", "Arial", 0, 0, 0, 255),
                KAVELO_ERR_INVALID_ARGUMENT);
            expect("Kavelo_Text size 0", {});
            break;
        }
    }

    // ---- Clearing ----

    // Clears while every host thread waits outside its calls: every element present then is one a
    // host keeps, and each must get its DELETE. script: through the CLEAR line.
    void clearAll(bool script)
    {
        g_gate.beginAlone();
        std::vector<Note> wanted;
        for (Host *host : all()) {
            for (ElementID id : host->m_live)
                wanted.push_back(status(id, KAVELO_STATUS_DELETE));
            host->m_live.clear();
            host->cleared();
        }
        if (script) {
            g.scriptLines.fetch_add(1, std::memory_order_relaxed);
            result("CLEAR", Kavelo_ScriptCommand("CLEAR"), KAVELO_OK);
        } else {
            result("Kavelo_Clear", Kavelo_Clear(), KAVELO_OK);
        }
        expect(script ? "CLEAR" : "Kavelo_Clear", std::move(wanted));
        g.clears.fetch_add(1, std::memory_order_relaxed);
        g_gate.endAlone();
    }

protected:
    virtual void cleared() { }
    std::vector<ElementID> m_live;

private:
    const char *m_name;
    std::mt19937_64 m_random;
    std::vector<Note> m_notes;
};

std::atomic<bool> g_stop { false };

// At the end each thread waits here, its elements still present, until the figures are out; then
// it ends, and its elements outlive it.
std::mutex g_parkMutex;
std::condition_variable g_parkChanged;
int g_parked = 0;
bool g_released = false;

void park()
{
    std::unique_lock lock(g_parkMutex);
    ++g_parked;
    g_parkChanged.notify_all();
    g_parkChanged.wait(lock, [] { return g_released; });
}

// When the next clear is due, in milliseconds since the start; a host thread that finds it due
// takes it.
std::atomic<long long> g_nextClearMs { 0 };
Clock::time_point g_start;

long long elapsedMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
}

void hostThread(Host *host)
{
    host->attach();
    while (!g_stop.load()) {
        long long due = g_nextClearMs.load();
        if (elapsedMs() >= due
            && g_nextClearMs.compare_exchange_strong(
                due, elapsedMs() + host->random(5000, 15000))) {
            host->clearAll(host->chance(50));
            continue;
        }
        g_gate.enter();
        const int roll = host->random(1, 100);
        if (host->liveCount() >= MaxLivePerThread)
            host->deleteAt(host->pick());
        else if (roll <= 40)
            host->makeRandom();
        else if (roll <= 88)
            host->changeRandom();
        else if (roll <= 97)
            host->refuseRandom();
        else if (roll <= 98 && host->liveCount() + g_scriptFileElements <= MaxLivePerThread)
            host->runScriptFile();
        else if (host->liveCount() > 0)
            host->deleteAt(host->pick());
        g_gate.leave();
    }
    park();
}

// ---- The pointer ----

// The on-screen tests' pointer device: XTest on the X display DISPLAY names (the root window's
// coordinates are the library's), or a virtual pointer of the compositor WAYLAND_DISPLAY names,
// whose layout is the one output of ScreenWidth x ScreenHeight at 0,0 that soak.sh gives sway.
// Each move and press has reached the server when it returns.
class Pointer
{
public:
    explicit Pointer(std::unique_ptr<onscreen::FakePointer> device)
        : m_device(std::move(device))
    {
    }
    bool move(int x, int y)
    {
        m_device->moveTo(QPoint(x, y), QSize(ScreenWidth, ScreenHeight));
        return m_device->sync();
    }
    bool button(bool pressed)
    {
        m_device->button(1, pressed);
        return m_device->sync();
    }

private:
    std::unique_ptr<onscreen::FakePointer> m_device;
};

// The large elements the pointer works on, kept by the pointer's thread: made again after a
// clear, and now and then anyway, so that drags that went astray do not move them off for good.
struct Anchor
{
    int left, top, right, bottom;
    bool ellipse;
};

const Anchor Anchors[] = {
    { 100, 100, 420, 340, false },
    { 560, 120, 900, 380, true },
    { 300, 560, 760, 860, false },
    { 960, 600, 1200, 960, true },
};

class PointerHost : public Host
{
public:
    PointerHost(uint64_t seed, Pointer *pointer)
        : Host("pointer", seed)
        , m_pointer(pointer)
    {
        std::fill(std::begin(m_ids), std::end(m_ids), -1);
    }

    void run()
    {
        attach();
        int round = 0;
        while (!g_stop.load()) {
            g_gate.enter();
            if (++round % 40 == 0)
                remakeAnchors();
            for (size_t i = 0; i < std::size(Anchors); ++i) {
                if (m_ids[i] < 0)
                    makeAnchor(i);
            }
            g_gate.leave();
            if (m_pointer)
                gesture();
            else
                std::this_thread::sleep_for(100ms);
        }
        // Nothing stays pressed.
        if (m_pointer)
            press(false);
        park();
    }

protected:
    void cleared() override { std::fill(std::begin(m_ids), std::end(m_ids), -1); }

private:
    void makeAnchor(size_t i)
    {
        const Anchor &a = Anchors[i];
        const COLORREF c = colour();
        const ElementID id = a.ellipse
            ? made("anchor Kavelo_Ellipse", Kavelo_Ellipse(a.left, a.top, a.right, a.bottom, c))
            : made(
                "anchor Kavelo_Rectangle", Kavelo_Rectangle(a.left, a.top, a.right, a.bottom, c));
        if (id < 0)
            return;
        m_ids[i] = id;
        result("anchor fill", Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0), KAVELO_OK);
        expect("anchor fill", {});
        result("anchor drag", Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0), KAVELO_OK);
        expect("anchor drag", {});
    }

    void remakeAnchors()
    {
        for (size_t i = 0; i < std::size(Anchors); ++i) {
            if (m_ids[i] < 0)
                continue;
            auto it = std::find(m_live.begin(), m_live.end(), m_ids[i]);
            if (it != m_live.end())
                deleteAt(size_t(it - m_live.begin()));
            m_ids[i] = -1;
        }
    }

    void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(random(20, 40))); }

    void moveTo(int x, int y)
    {
        g.pointerEvents.fetch_add(1, std::memory_order_relaxed);
        if (!m_pointer->move(x, y) && g.pointerFailures.fetch_add(1) < 3)
            complain("the pointer could not be moved to %d,%d", x, y);
        pause();
    }

    void press(bool pressed)
    {
        g.pointerEvents.fetch_add(1, std::memory_order_relaxed);
        if (!m_pointer->button(pressed) && g.pointerFailures.fetch_add(1) < 3)
            complain("the button could not be %s", pressed ? "pressed" : "released");
        pause();
    }

    // A click, a double click or a drag that comes back to where it started, on a point well
    // inside one of the large elements.
    void gesture()
    {
        const Anchor &a = Anchors[random(0, int(std::size(Anchors)) - 1)];
        const int cx = (a.left + a.right) / 2 + random(-40, 40);
        const int cy = (a.top + a.bottom) / 2 + random(-30, 30);
        moveTo(cx, cy);
        switch (random(0, 2)) {
        case 0:
            press(true);
            press(false);
            break;
        case 1:
            press(true);
            press(false);
            press(true);
            press(false);
            break;
        default: {
            const int dx = random(-60, 60), dy = random(-60, 60);
            press(true);
            for (int step = 1; step <= 3; ++step)
                moveTo(cx + dx * step / 3, cy + dy * step / 3);
            for (int step = 2; step >= 0; --step)
                moveTo(cx + dx * step / 3, cy + dy * step / 3);
            press(false);
            break;
        }
        }
    }

    Pointer *m_pointer;
    ElementID m_ids[std::size(Anchors)];
};

// ---- Main ----

struct Options
{
    int seconds = 60;
    std::string pointer = "none";
    uint64_t seed = 0;
};

bool parse(int argc, char **argv, Options &options)
{
    options.seed = uint64_t(std::random_device {}());
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        if (word == "--seconds")
            options.seconds = std::atoi(value);
        else if (word == "--pointer")
            options.pointer = value;
        else if (word == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else
            return false;
    }
    return options.seconds > 0
        && (options.pointer == "xtest" || options.pointer == "sway" || options.pointer == "none");
}

// How much resident memory may grow after the warm-up, in MiB: the highest value sampled (once a
// second) in the second half of the time after the warm-up against the highest in the first half.
//
// What the process holds settles during the warm-up: Qt's fonts and glyph caches, the picture
// readers, the display connection, the overlay's surfaces or windows and their buffers, the element
// store at the size the hosts keep, and AddressSanitizer's quarantine of freed blocks, which
// soak.sh caps at 32 MB (the default 256 MB would go on filling for minutes, which would look like
// growth). After it, resident memory swings with the elements present: up to 30 MiB within seconds
// on sway, as the hosts fill the store and a clear empties it, so single samples would compare
// noise; the peaks of two halves differ by a few MiB once the run has settled, which on X11 (fewer
// calls a second) takes up to about 40 s.
//
// Measured in the runs of 30 s per desktop that "./soak.sh 1" makes (warm-up 15 s): X11 6.9 and
// 13.7 MiB, sway 7.3 and -0.2 MiB, and 14.9 MiB on sway in a run that made no texts, at ten times
// the calls; in runs of 60 s: X11 4.5 MiB, sway 2 MiB. What a tolerance of 24 MiB still lets
// through in the default run (300 s per desktop, 60 s of warm-up, the halves' middles 120 s apart):
// 200 KiB a second, which at the rates measured (about 600 calls a second on X11, 1,300 on sway,
// under the sanitizers) is 340 or 150 bytes kept per call. Memory lost for good (no pointer left to
// it) is LeakSanitizer's to report at the exit; this check is for memory the library still reaches
// and never gives back.
constexpr double MemoryToleranceMiB = 24.0;

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
            "usage: kavelo_soakhost [--seconds N] [--pointer xtest|sway|none] [--seed N]\n");
        return 2;
    }
    g_start = Clock::now();
    const long rssStart = residentKiB();
    if (!prepareFiles()) {
        std::fprintf(stderr, "soak: cannot write the temporary files\n");
        return 1;
    }

    std::unique_ptr<Pointer> pointer;
    if (options.pointer == "xtest") {
        auto device = onscreen::FakePointer::xtest();
        if (!device) {
            std::fprintf(stderr, "soak: no XTest on the X display\n");
            removeFiles();
            return 1;
        }
        pointer = std::make_unique<Pointer>(std::move(device));
    }
    if (options.pointer == "sway") {
#ifdef KAVELO_SOAK_WAYLAND
        auto device = onscreen::FakePointer::virtualPointer();
#else
        std::unique_ptr<onscreen::FakePointer> device;
#endif
        if (!device) {
            std::fprintf(stderr, "soak: no virtual pointer on the Wayland compositor\n");
            removeFiles();
            return 1;
        }
        pointer = std::make_unique<Pointer>(std::move(device));
    }

    // A fifth of the time, from 15 s (memory has not settled before) to a minute, and at most
    // half the run.
    const int warmUpSeconds
        = std::max(1, std::min({ std::max(options.seconds / 5, 15), 60, options.seconds / 2 }));
    say("soak: %d s, %d host threads and the pointer (%s), seed %llu, warm-up %d s\n",
        options.seconds, HostThreads, options.pointer.c_str(),
        static_cast<unsigned long long>(options.seed), warmUpSeconds);

    std::vector<Note> mainNotes;
    t_notes = &mainNotes;
    Kavelo_SetNotifyCallback(onNotification, nullptr);

    std::vector<std::unique_ptr<Host>> hosts;
    static const char *const names[HostThreads] = { "host 1", "host 2", "host 3", "host 4" };
    for (int i = 0; i < HostThreads; ++i)
        hosts.push_back(std::make_unique<Host>(names[i], options.seed + uint64_t(i) + 1));
    PointerHost pointerHost(options.seed + 100, pointer.get());
    for (auto &host : hosts)
        Host::all().push_back(host.get());
    Host::all().push_back(&pointerHost);

    // The first clear comes after a few seconds, when there is something to clear.
    g_nextClearMs = 3000;
    std::vector<std::thread> threads;
    threads.emplace_back([&pointerHost] { pointerHost.run(); });
    for (auto &host : hosts)
        threads.emplace_back(hostThread, host.get());

    long rssWarm = -1, rssPeak = 0;
    std::vector<std::pair<double, long>> samples; // seconds since the start, KiB
    const auto end = g_start + std::chrono::seconds(options.seconds);
    const auto warm = g_start + std::chrono::seconds(warmUpSeconds);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::min<Clock::duration>(1s, end - Clock::now()));
        const long rss = residentKiB();
        rssPeak = std::max(rssPeak, rss);
        samples.emplace_back(elapsedMs() / 1000.0, rss);
        if (rssWarm < 0 && Clock::now() >= warm) {
            rssWarm = rss;
            say("soak: after the warm-up: %.1f MiB resident, %lld calls, %lld elements made\n",
                mib(rss), g.calls.load(), g.made.load());
        }
        if (std::getenv("KAVELO_SOAK_TRACE"))
            say("soak: %lld ms: %.1f MiB resident, %lld calls\n", elapsedMs(), mib(rss),
                g.calls.load());
    }
    g_stop = true;
    {
        std::unique_lock lock(g_parkMutex);
        g_parkChanged.wait(lock, [&threads] { return g_parked == int(threads.size()); });
    }
    const long rssEnd = residentKiB();
    rssPeak = std::max(rssPeak, rssEnd);
    samples.emplace_back(elapsedMs() / 1000.0, rssEnd);
    // The peaks of the two halves of the time after the warm-up.
    const double middle = (warmUpSeconds + options.seconds) / 2.0;
    long firstPeak = 0, secondPeak = 0;
    for (const auto &[at, rss] : samples) {
        if (at >= warmUpSeconds && at < middle)
            firstPeak = std::max(firstPeak, rss);
        else if (at >= middle)
            secondPeak = std::max(secondPeak, rss);
    }

    // The figures of the run, out before anything below can end the process.
    std::vector<std::string> failures;
    if (pointer && g.pointerFailures.load() > 0)
        failures.push_back(std::to_string(g.pointerFailures.load()) + " pointer events failed");
    if (pointer && g.mouse[WM_OVERLAYELEMENT_MOUSEDOWN - WM_OVERLAYELEMENT_CLICK].load() == 0)
        failures.push_back("no press reached an element");
    const double growth = mib(secondPeak - firstPeak);
    if (growth > MemoryToleranceMiB) {
        char text[160];
        std::snprintf(text, sizeof text,
            "resident memory grew by %.1f MiB after the warm-up (peak to peak; tolerance %.0f MiB)",
            growth, MemoryToleranceMiB);
        failures.push_back(text);
    }
    long long pointerNotes = 0;
    for (auto &count : g.mouse)
        pointerNotes += count.load();
    say("soak: elements made %lld, calls %lld (script lines %lld, clears %lld), notifications "
        "received %lld\n",
        g.made.load(), g.calls.load(), g.scriptLines.load(), g.clears.load(), g.received.load());
    say("soak: pointer: %lld events; notifications: %lld down, %lld up, %lld clicks, %lld double "
        "clicks, %lld moves, %lld auto-hide/show\n",
        g.pointerEvents.load(), g.mouse[2].load(), g.mouse[4].load(), g.mouse[0].load(),
        g.mouse[1].load(), g.mouse[3].load(), g.autoHide.load());
    say("soak: resident memory: start %.1f MiB, after the warm-up %.1f MiB, end %.1f MiB, peak "
        "%.1f MiB; peaks of the two halves after the warm-up %.1f and %.1f MiB: growth %.1f MiB "
        "(tolerance %.0f MiB)\n",
        mib(rssStart), mib(rssWarm), mib(rssEnd), mib(rssPeak), mib(firstPeak), mib(secondPeak),
        growth, MemoryToleranceMiB);
    const auto figure = [](const char *name, const std::string &value) {
        say("KAVELO-SOAK\t%s\t%s\n", name, value.c_str());
    };
    const auto fixed1 = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v);
        return std::string(text);
    };
    figure("seconds", std::to_string(options.seconds));
    figure("made", std::to_string(g.made.load()));
    figure("calls", std::to_string(g.calls.load()));
    figure("notifications", std::to_string(g.received.load()));
    figure("pointer", std::to_string(pointerNotes));
    figure("rss-start", fixed1(mib(rssStart)));
    figure("rss-warm", fixed1(mib(rssWarm)));
    figure("rss-end", fixed1(mib(rssEnd)));
    figure("growth", fixed1(growth));
    say("soak: notifications of calls so far: expected %lld, lost %lld, unexpected %lld\n",
        g.expected.load(), g.lost.load(), g.unexpected.load() + g.strayAsync.load());
    figure("lost", std::to_string(g.lost.load())); // again below, after the last clear

    // The host threads end with their elements on screen, as a host's threads may, and the
    // elements outlive them: what the library made for them on those threads (their texts' fonts
    // among it) is used again when the main thread recolours every one and the library paints.
    {
        std::lock_guard lock(g_parkMutex);
        g_released = true;
    }
    g_parkChanged.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    Host closing("closing", options.seed);
    closing.attach();
    Host::all().push_back(&closing);
    long long recoloured = 0;
    for (Host *host : Host::all()) {
        for (ElementID id : host->live()) {
            closing.operate(KAVELO_OP_SETCOLOR, id, int(closing.colour()), KAVELO_OK, {});
            ++recoloured;
        }
    }
    std::this_thread::sleep_for(1s);

    // The last clear: every element left gets its DELETE; then every element made has had one
    // INSERT and one DELETE, and the ids handed out are exactly those of the elements made (ids
    // are consecutive and refused input uses none up).
    closing.clearAll(false);
    Kavelo_SetNotifyCallback(nullptr, nullptr);
    removeFiles();
    say("soak: after the host threads ended: %lld elements recoloured, then cleared\n", recoloured);

    if (g.lost.load() > 0)
        failures.push_back(std::to_string(g.lost.load()) + " notifications lost");
    if (g.unexpected.load() > 0 || g.strayAsync.load() > 0)
        failures.push_back(std::to_string(g.unexpected.load() + g.strayAsync.load())
            + " unexpected notifications");
    if (g.wrongResults.load() > 0)
        failures.push_back(std::to_string(g.wrongResults.load()) + " wrong results");
    if (g.inserts.load() != g.made.load() || g.deletes.load() != g.made.load())
        failures.push_back("elements made " + std::to_string(g.made.load()) + ", INSERT "
            + std::to_string(g.inserts.load()) + ", DELETE " + std::to_string(g.deletes.load()));
    if (g.highestId.load() + 1 != g.made.load())
        failures.push_back("highest id " + std::to_string(g.highestId.load()) + " for "
            + std::to_string(g.made.load()) + " elements made");
    say("soak: notifications of calls: expected %lld, lost %lld, unexpected %lld; INSERT %lld, "
        "DELETE %lld\n",
        g.expected.load(), g.lost.load(), g.unexpected.load() + g.strayAsync.load(),
        g.inserts.load(), g.deletes.load());
    figure("lost", std::to_string(g.lost.load()));
    for (const std::string &failure : failures)
        say("soak: FAILED: %s\n", failure.c_str());
    figure("result", failures.empty() ? "passed" : "FAILED");
    return failures.empty() ? 0 : 1;
}
