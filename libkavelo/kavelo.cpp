// The C functions of the binding: each checks what C can get wrong (null pointers, counts) and
// hands over to the one OverlayCore.
#include "overlaycore.h"
#include "scriptinterpreter.h"

#include <QFile>

using kavelo::OverlayCore;

namespace {

OverlayCore &core()
{
    return OverlayCore::instance();
}

} // namespace

extern "C" {

int32_t Kavelo_Clear(void)
{
    return core().clear();
}

int32_t Kavelo_ScriptCommand(const char *line)
{
    if (!line)
        return KAVELO_ERR_INVALID_ARGUMENT;
    // The interpreter lives for this one call, so nothing kept in the object itself carries over
    // to the next line.
    return kavelo::ScriptInterpreter(core()).run(line);
}

int32_t Kavelo_ScriptCommandFile(const char *fileName)
{
    if (!fileName)
        return KAVELO_ERR_INVALID_ARGUMENT;
    // The name's bytes are decoded as QFile decodes file names, not through the explicit UTF-8
    // conversion Kavelo_Text uses.
    return kavelo::ScriptInterpreter(core()).runFile(QFile::decodeName(fileName));
}

int32_t Kavelo_SetCallBackWindowHandle(uintptr_t window)
{
    // 0 ends the registration; a handle matching no top-level widget returns KAVELO_ERR_NO_WINDOW
    // and keeps the previous window.
    return core().notifier().setWindow(window);
}

ElementID Kavelo_Point(int32_t x, int32_t y, int32_t symbol, COLORREF colour)
{
    return core().addPoint(x, y, symbol, colour);
}

ElementID Kavelo_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour)
{
    return core().addLine(x1, y1, x2, y2, colour);
}

ElementID Kavelo_Rectangle(
    int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    return core().addRectangle(left, top, right, bottom, colour);
}

ElementID Kavelo_Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour)
{
    return core().addEllipse(left, top, right, bottom, colour);
}

ElementID Kavelo_Polyline(const int32_t *points, int32_t count, COLORREF colour)
{
    // Refused before the cast to size_t below, where a count of -1 would turn into a huge length.
    if (!points || count < 1)
        return KAVELO_ERR_INVALID_ARGUMENT;
    std::vector<QPoint> vertices(static_cast<size_t>(count));
    // The array holds x, y pairs, so the caller must supply 2 * count values: with count 3, the
    // last vertex is (points[4], points[5]).
    for (int32_t i = 0; i < count; ++i)
        vertices[size_t(i)] = QPoint(points[2 * i], points[2 * i + 1]);
    return core().addPolyline(std::move(vertices), colour);
}

ElementID Kavelo_Text(int32_t x, int32_t y, const char *text, const char *fontName, int32_t size,
    int32_t flagA, int32_t flagB, COLORREF colour)
{
    if (!text || !fontName)
        return KAVELO_ERR_INVALID_ARGUMENT;
    // Both strings are converted into new QStrings, so the caller's buffers need not outlive the
    // call; any nonzero flag, even -1, counts as set.
    return core().addText(x, y, QString::fromUtf8(text), QString::fromUtf8(fontName), size,
        flagA != 0, flagB != 0, colour);
}

ElementID Kavelo_BitmapByFile(int32_t x, int32_t y, const char *fileName, COLORREF colour)
{
    if (!fileName)
        return KAVELO_ERR_INVALID_ARGUMENT;
    return core().addBitmap(x, y, QFile::decodeName(fileName), colour);
}

// The last two parameters are unnamed and ignored: only value1 reaches the core.
int32_t Kavelo_Operation(int32_t code, ElementID id, int32_t value1, int32_t, int32_t)
{
    return core().operation(code, id, value1);
}

} // extern "C"
