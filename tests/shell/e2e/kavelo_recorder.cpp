// A stand-in for the overlay library for the end-to-end tests, preloaded in front of the real
// one: every call is appended as one line to the file named by KAVELO_RECORD_FILE, in the form
// the recording double uses, e.g. Kavelo_ScriptCommand("POINT 50 50 1 255").
#include "uKavelo.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void record(const std::string &call)
{
    const char *file = std::getenv("KAVELO_RECORD_FILE");
    if (!file)
        return;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string line = call + "\n";
    // One write per call: lines from one process never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::string quoted(const char *text)
{
    if (!text)
        return "null";
    std::string result(1, '"');
    result.append(text).push_back('"');
    return result;
}

int32_t nextId = 0;

} // namespace

extern "C" {

int32_t Kavelo_Clear(void)
{
    record("Kavelo_Clear()");
    return 0;
}

int32_t Kavelo_ScriptCommand(const char *line)
{
    record("Kavelo_ScriptCommand(" + quoted(line) + ")");
    return 0;
}

int32_t Kavelo_ScriptCommandFile(const char *fileName)
{
    record("Kavelo_ScriptCommandFile(" + quoted(fileName) + ")");
    return 0;
}

int32_t Kavelo_SetCallBackWindowHandle(uintptr_t window)
{
    record("Kavelo_SetCallBackWindowHandle(" + std::to_string(window) + ")");
    return 0;
}

ElementID Kavelo_Point(int32_t, int32_t, int32_t, COLORREF)
{
    record("Kavelo_Point");
    return nextId++;
}

ElementID Kavelo_Line(int32_t, int32_t, int32_t, int32_t, COLORREF)
{
    record("Kavelo_Line");
    return nextId++;
}

ElementID Kavelo_Rectangle(int32_t, int32_t, int32_t, int32_t, COLORREF)
{
    record("Kavelo_Rectangle");
    return nextId++;
}

ElementID Kavelo_Ellipse(int32_t, int32_t, int32_t, int32_t, COLORREF)
{
    record("Kavelo_Ellipse");
    return nextId++;
}

ElementID Kavelo_Polyline(const int32_t *, int32_t, COLORREF)
{
    record("Kavelo_Polyline");
    return nextId++;
}

ElementID Kavelo_Text(
    int32_t, int32_t, const char *, const char *, int32_t, int32_t, int32_t, COLORREF)
{
    record("Kavelo_Text");
    return nextId++;
}

ElementID Kavelo_BitmapByFile(int32_t, int32_t, const char *, COLORREF)
{
    record("Kavelo_BitmapByFile");
    return nextId++;
}

int32_t Kavelo_Operation(int32_t, ElementID, int32_t, int32_t, int32_t)
{
    record("Kavelo_Operation");
    return 0;
}

} // extern "C"
