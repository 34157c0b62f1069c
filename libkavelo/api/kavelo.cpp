// The C functions of the binding: each checks what C can get wrong (null pointers, counts, lengths)
// and hands over to the library's one store. Every one runs through CallGate: one call at a time
// from any thread, no exception out (running out of memory, or any other failure inside, gives
// KAVELO_ERR_NO_ROOM), notifications to the callback after the lock is released.
#include "callgate.h"
#include "inputlimits.h"
#include "library.h"
#include "scriptinterpreter.h"

#include <QFile>

#include <cstring>
#include <string_view>

using kavelo::CallGate;

namespace {

kavelo::OverlayCore &core()
{
    return kavelo::store();
}

// The length of a C string, reading no further than one byte past the bound.
size_t boundedLength(const char *text, size_t bound)
{
    return strnlen(text, bound + 1);
}

} // namespace

extern "C" {

int32_t Kavelo_Clear(void)
{
    return CallGate::run([] { return core().clear(); });
}

int32_t Kavelo_ScriptCommand(const char *line)
{
    if (!line)
        return KAVELO_ERR_INVALID_ARGUMENT;
    return CallGate::run([line] {
        const std::string_view text(line, boundedLength(line, kavelo::limits::MaxScriptLineBytes));
        return kavelo::ScriptInterpreter(core()).run(text);
    });
}

int32_t Kavelo_ScriptCommandFile(const char *fileName)
{
    if (!fileName)
        return KAVELO_ERR_INVALID_ARGUMENT;
    return CallGate::run([fileName] {
        return kavelo::ScriptInterpreter(core()).runFile(QFile::decodeName(fileName));
    });
}

int32_t Kavelo_SetCallBackWindowHandle(uintptr_t window)
{
    return CallGate::run([window] { return core().notifier().setWindow(window); });
}

int32_t Kavelo_SetNotifyCallback(KaveloNotifyCallback callback, void *user)
{
    const int32_t result = CallGate::run([=] {
        CallGate::retireCallback(); // what the previous callback was to get is dropped
        core().notifier().setCallback(callback, user);
        return KAVELO_OK;
    });
    CallGate::waitForRetired();
    return result;
}

ElementID Kavelo_Point(int32_t x, int32_t y, int32_t symbol, COLORREF colour)
{
    return CallGate::run([=] { return core().addPoint(x, y, symbol, colour); });
}

ElementID Kavelo_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour)
{
    return CallGate::run([=] { return core().addLine(x1, y1, x2, y2, colour); });
}

ElementID Kavelo_Rectangle(
    int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    return CallGate::run([=] { return core().addRectangle(left, top, right, bottom, colour); });
}

ElementID Kavelo_Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    return CallGate::run([=] { return core().addEllipse(left, top, right, bottom, colour); });
}

ElementID Kavelo_Polyline(const int32_t *points, int32_t count, COLORREF colour)
{
    return CallGate::run([=] {
        if (!points || count < 1 || count > kavelo::limits::MaxPolylinePoints) {
            core().forgetPreviousElement();
            return KAVELO_ERR_INVALID_ARGUMENT;
        }
        // The one copy of the points: the vector becomes the element's.
        std::vector<QPoint> vertices;
        vertices.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            vertices.emplace_back(points[2 * i], points[2 * i + 1]);
        return core().addPolyline(std::move(vertices), colour);
    });
}

ElementID Kavelo_Text(int32_t x, int32_t y, const char *text, const char *fontName, int32_t size,
    int32_t flagA, int32_t flagB, COLORREF colour)
{
    return CallGate::run([=] {
        if (!text || !fontName) {
            core().forgetPreviousElement();
            return KAVELO_ERR_INVALID_ARGUMENT;
        }
        // Lengths are bounded before anything is converted.
        const size_t textLength = boundedLength(text, kavelo::limits::MaxTextBytes);
        const size_t fontLength = boundedLength(fontName, kavelo::limits::MaxFontNameBytes);
        if (textLength > kavelo::limits::MaxTextBytes
            || fontLength > kavelo::limits::MaxFontNameBytes) {
            core().forgetPreviousElement();
            return KAVELO_ERR_INVALID_ARGUMENT;
        }
        return core().addText(x, y, QString::fromUtf8(text, qsizetype(textLength)),
            QString::fromUtf8(fontName, qsizetype(fontLength)), size, flagA != 0, flagB != 0,
            colour);
    });
}

ElementID Kavelo_BitmapByFile(int32_t x, int32_t y, const char *fileName, COLORREF colour)
{
    return CallGate::run([=] {
        if (!fileName) {
            core().forgetPreviousElement();
            return KAVELO_ERR_INVALID_ARGUMENT;
        }
        return core().addBitmap(x, y, QFile::decodeName(fileName), colour);
    });
}

int32_t Kavelo_Operation(int32_t code, ElementID id, int32_t value1, int32_t value2, int32_t)
{
    return CallGate::run([=] { return core().operation(code, id, value1, value2); });
}

int32_t Kavelo_SetText(ElementID id, const char *text)
{
    return CallGate::run([=] {
        if (!text)
            return KAVELO_ERR_INVALID_ARGUMENT;
        const size_t length = boundedLength(text, kavelo::limits::MaxTextBytes);
        if (length > kavelo::limits::MaxTextBytes)
            return KAVELO_ERR_INVALID_ARGUMENT;
        return core().setText(id, QString::fromUtf8(text, qsizetype(length)));
    });
}

} // extern "C"
