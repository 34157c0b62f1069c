// The bounds on everything that enters the library. Each is checked before the work it guards is
// done; README.md lists them with the result each gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavelo::limits {

// A script line, in bytes (Kavelo_ScriptCommand, and each line of a script file).
constexpr size_t MaxScriptLineBytes = 16 * 1024 * 1024;
// A script file, in bytes.
constexpr int64_t MaxScriptFileBytes = 64 * 1024 * 1024;
// A text element's text and font name, in UTF-8 bytes.
constexpr size_t MaxTextBytes = 64 * 1024;
constexpr size_t MaxFontNameBytes = 256;
// A polyline's points.
constexpr int64_t MaxPolylinePoints = 1000000;
// The elements present at once.
constexpr size_t MaxElements = 1000000;
// A picture file, in bytes, and the picture it holds: each side and the pixel count.
constexpr int64_t MaxPictureFileBytes = 32 * 1024 * 1024;
constexpr int64_t MaxPictureSide = 32768;
constexpr int64_t MaxPicturePixels = 32 * 1024 * 1024;
// What the elements present may hold together, in bytes: a fixed share per element plus its
// points, texts and picture (a picture shared by several elements counts once). A picture is let in
// only while the budget also takes what decoding it needs on the way.
constexpr int64_t MemoryBudgetBytes = 240 * 1024 * 1024;
// The drawing grid's lists of the elements near each cell, 4 bytes an entry: at most
// GridPoolCells entries for all elements plus GridCellsPerElement for each element present; an
// element beyond them, or wider than the grid lists, is kept with its bounds (12 bytes). The
// budget keeps the pool aside and counts the element's share in each element.
constexpr int64_t GridPoolCells = 1024 * 1024;
constexpr int64_t GridCellsPerElement = 3;
constexpr int64_t GridBytesPerElement = 12;
constexpr int64_t GridPoolBytes = GridPoolCells * 4;

} // namespace kavelo::limits
