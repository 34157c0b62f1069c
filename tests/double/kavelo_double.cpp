/*
 * Implements the Kavelo_ functions without drawing anything: a call is written to a log as one
 * line of text, then answered with a number. Log, queued results and id counter sit in one shared
 * state, which the KaveloDouble functions read and set between calls. A queued result takes
 * precedence over the normal answer, which is 0 for commands and the next id for new elements.
 * What one test leaves there reaches the next unless reset() runs in between.
 */
#include "kavelo_double.h"

#include "uKavelo.h"

#include <deque>
#include <sstream>

namespace {

struct State
{
    std::vector<std::string> calls;
    std::deque<int32_t> queued;
    int32_t nextId = 0;
};

State &state()
{
    static State s;
    return s;
}

// Null is logged as the bare word null, which keeps it apart from the quoted text "null". For C
// strings this overload wins over the template below.
void arg(std::ostringstream &out, const char *text)
{
    if (text)
        out << '"' << text << '"';
    else
        out << "null";
}
template <typename T> void arg(std::ostringstream &out, T value)
{
    out << value;
}

template <typename... Args> void record(const char *name, Args... args)
{
    std::ostringstream out;
    out << name << '(';
    // Empty before the first argument, ", " after it. Without arguments the fold does nothing,
    // giving "Kavelo_Clear()".
    [[maybe_unused]] const char *separator = "";
    ((out << separator, arg(out, args), separator = ", "), ...);
    out << ')';
    state().calls.push_back(out.str());
}

// The queue is common to all functions, so a queued value goes to whichever call comes next, be it
// a command or a new element.
int32_t result(int32_t otherwise)
{
    State &s = state();
    if (s.queued.empty())
        return otherwise;
    int32_t r = s.queued.front();
    s.queued.pop_front();
    return r;
}

ElementID newElement()
{
    State &s = state();
    // A queued id leaves the counter alone: with nextId 5 and -1 queued, two new elements get -1,
    // then 5.
    if (!s.queued.empty())
        return result(0);
    return s.nextId++;
}

} // namespace

namespace KaveloDouble {

const std::vector<std::string> &calls()
{
    return state().calls;
}

std::vector<std::string> takeCalls()
{
    // The swap empties the log only; queued results and the id counter stay.
    std::vector<std::string> taken;
    taken.swap(state().calls);
    return taken;
}

void reset()
{
    state() = State();
}
void queueResult(int32_t r)
{
    state().queued.push_back(r);
}
void setNextId(int32_t id)
{
    state().nextId = id;
}

} // namespace KaveloDouble

extern "C" {

int32_t Kavelo_Clear(void)
{
    record("Kavelo_Clear");
    return result(0);
}

int32_t Kavelo_ScriptCommand(const char *line)
{
    record("Kavelo_ScriptCommand", line);
    return result(0);
}

int32_t Kavelo_ScriptCommandFile(const char *fileName)
{
    record("Kavelo_ScriptCommandFile", fileName);
    return result(0);
}

int32_t Kavelo_SetCallBackWindowHandle(uintptr_t window)
{
    record("Kavelo_SetCallBackWindowHandle", static_cast<unsigned long long>(window));
    return result(0);
}

ElementID Kavelo_Point(int32_t x, int32_t y, int32_t symbol, COLORREF colour)
{
    record("Kavelo_Point", x, y, symbol, colour);
    return newElement();
}

ElementID Kavelo_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour)
{
    record("Kavelo_Line", x1, y1, x2, y2, colour);
    return newElement();
}

ElementID Kavelo_Rectangle(
    int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    record("Kavelo_Rectangle", left, top, right, bottom, colour);
    return newElement();
}

ElementID Kavelo_Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    record("Kavelo_Ellipse", left, top, right, bottom, colour);
    return newElement();
}

ElementID Kavelo_Polyline(const int32_t *points, int32_t count, COLORREF colour)
{
    std::ostringstream list;
    list << '[';
    // Each point is two consecutive numbers: 1, 2, 3, 4 with count 2 gives [1 2; 3 4]. Null points
    // give [], with count still logged as passed.
    for (int32_t i = 0; points && i < count; ++i)
        list << (i ? "; " : "") << points[2 * i] << ' ' << points[2 * i + 1];
    list << ']';
    std::string text = list.str();
    std::ostringstream out;
    out << "Kavelo_Polyline(" << text << ", " << count << ", " << colour << ')';
    state().calls.push_back(out.str());
    return newElement();
}

ElementID Kavelo_Text(int32_t x, int32_t y, const char *text, const char *fontName, int32_t size,
    int32_t flagA, int32_t flagB, COLORREF colour)
{
    record("Kavelo_Text", x, y, text, fontName, size, flagA, flagB, colour);
    return newElement();
}

ElementID Kavelo_BitmapByFile(int32_t x, int32_t y, const char *fileName, COLORREF colour)
{
    record("Kavelo_BitmapByFile", x, y, fileName, colour);
    return newElement();
}

// No elements are stored, so any id is accepted, even one never handed out or already deleted.
int32_t Kavelo_Operation(int32_t code, ElementID id, int32_t value1, int32_t value2, int32_t value3)
{
    record("Kavelo_Operation", code, id, value1, value2, value3);
    return result(0);
}

} // extern "C"
