/*
 * Turns lines of overlay script into calls on an OverlayCore. run() looks a line's first word up
 * in a table, checks the number of words after it, converts each argument by its kind and then
 * makes the call. Failures travel back as negative codes, and the core is not asked to make or
 * change an element until every argument has been read. runFile() feeds run() one line at a time
 * and remembers the first failure.
 */
#include "scriptinterpreter.h"

#include "overlaycore.h"

#include "inputlimits.h"
#include "regularfile.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

namespace kavelo {

namespace {

// ---- Words ----

struct Word
{
    // The characters belong to the caller's line, so a Word is valid only as long as that line is.
    std::string_view text;
    bool quoted = false; // a ''text'' argument, without its quotes
};

// Carriage return counts as a blank, so a line ending in CR LF leaves nothing extra on its last
// word.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only the first argument is folded, and only its letters a to z, so the second must be in upper
// case already: "Line" matches "LINE", but nothing can match a second argument "Line".
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view upper)
{
    if (a.size() != upper.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// Reads a line's words one at a time, so that nothing is collected beyond what a command takes.
class WordReader
{
public:
    explicit WordReader(std::string_view line)
        : m_line(line)
    { }

    // 1 when a word was read, 0 at the end of the line, or KAVELO_ERR_UNTERMINATED_TEXT.
    int next(Word &word)
    {
        const size_t n = m_line.size();
        while (m_position < n && isBlank(m_line[m_position]))
            ++m_position;
        if (m_position == n)
            return 0;
        // Only a '' at the start of a word opens a text; a word such as a''b is read as a plain
        // one.
        if (m_line.substr(m_position, 2) == "''") {
            // The text closes at the first '' that ends a word; apostrophes before it belong to it.
            const size_t start = m_position + 2;
            size_t close = m_line.find("''", start);
            // The search moves on by one character, not two, because pairs can overlap. In ''a'''
            // the first pair after the a is followed by an apostrophe, the next pair ends the
            // line, and the text is a'.
            while (close != std::string_view::npos && close + 2 < n && !isBlank(m_line[close + 2]))
                close = m_line.find("''", close + 1);
            // The position stays at the opening quotes, so a further call reports the same error.
            if (close == std::string_view::npos)
                return KAVELO_ERR_UNTERMINATED_TEXT;
            word = { m_line.substr(start, close - start), true };
            m_position = close + 2;
        } else {
            const size_t start = m_position;
            while (m_position < n && !isBlank(m_line[m_position]))
                ++m_position;
            word = { m_line.substr(start, m_position - start), false };
        }
        return 1;
    }

    // The number of words left, without keeping them, or KAVELO_ERR_UNTERMINATED_TEXT.
    int64_t countRest() const
    {
        // Counting on a copy leaves this reader at the word it was about to read. It also goes
        // through the whole line, so an unterminated text is found before any command runs.
        WordReader copy(*this);
        Word word;
        int64_t count = 0;
        while (int read = copy.next(word)) {
            if (read < 0)
                return read;
            ++count;
        }
        return count;
    }

private:
    std::string_view m_line;
    size_t m_position = 0;
};

// ---- Argument readers: one per kind; each returns 0 or a negative code ----

enum class Kind { Coordinate, Colour, Value, Element, Text, FontName, Operation };

// Numbers are stored at their argument's position, texts in the order they appear, so a text
// leaves a 0 at its own position in numbers. The sizes fit TEXT, the longest row of the command
// table, with eight arguments of which two are texts. The indexes are not checked, so a longer row
// needs larger arrays.
struct Arguments
{
    std::array<int64_t, 8> numbers {};
    std::array<QString, 2> texts;
    int textCount = 0;
};

// A decimal integer with an optional minus sign, within low..high.
int readNumber(const Word &word, int64_t low, int64_t high, int64_t &out)
{
    const std::string_view t = word.text;
    if (word.quoted || t.empty())
        return KAVELO_ERR_BAD_NUMBER;
    int64_t value = 0;
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
    // not fit, so the end is compared as well: 12px would otherwise pass as 12. On failure out
    // keeps its old value.
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size() || value < low || value > high)
        return KAVELO_ERR_BAD_NUMBER;
    out = value;
    return KAVELO_OK;
}

// The sizes are plain lengths, while the centres are positions that include the screen's origin.
// For a primary screen that starts at x 100 and is 1920 wide, SCREENWIDTH gives 1920 and
// SCREENCENTERX gives 100 + 960 = 1060. A quoted word skips the names and is then refused by
// readNumber().
int readCoordinate(OverlayCore &core, const Word &word, int64_t &out)
{
    if (!word.quoted) {
        if (equalsIgnoringCase(word.text, "SCREENWIDTH")) {
            out = core.primaryScreen().width();
            return KAVELO_OK;
        }
        if (equalsIgnoringCase(word.text, "SCREENHEIGHT")) {
            out = core.primaryScreen().height();
            return KAVELO_OK;
        }
        if (equalsIgnoringCase(word.text, "SCREENCENTERX")) {
            const QRect screen = core.primaryScreen();
            out = screen.x() + screen.width() / 2;
            return KAVELO_OK;
        }
        if (equalsIgnoringCase(word.text, "SCREENCENTERY")) {
            const QRect screen = core.primaryScreen();
            out = screen.y() + screen.height() / 2;
            return KAVELO_OK;
        }
    }
    return readNumber(word, INT32_MIN, INT32_MAX, out);
}

// Tries TRUE and FALSE first, then a number, then the screen names, so a value accepts every word
// that a coordinate does.
int readValue(OverlayCore &core, const Word &word, int64_t &out)
{
    if (!word.quoted && equalsIgnoringCase(word.text, "TRUE")) {
        out = 1;
        return KAVELO_OK;
    }
    if (!word.quoted && equalsIgnoringCase(word.text, "FALSE")) {
        out = 0;
        return KAVELO_OK;
    }
    // Values carry colours too, so the unsigned 32-bit range is accepted as well.
    if (readNumber(word, INT32_MIN, UINT32_MAX, out) == KAVELO_OK) {
        // Keeps the signed number with the same 32 bits: 4294967040 becomes -256, while -5 stays
        // -5. A colour is turned back into its unsigned form by the core.
        out = static_cast<int32_t>(static_cast<uint32_t>(out));
        return KAVELO_OK;
    }
    // Screen names end up here, and so do words that are not values at all; for those the error
    // code comes from readNumber().
    return readCoordinate(core, word, out);
}

// Does not check that a numeric id exists; the core does that when the command runs. The previous
// element is kept by the core, so it can come from an earlier line.
int readElement(OverlayCore &core, const Word &word, int64_t &out)
{
    if (!word.quoted && equalsIgnoringCase(word.text, "PREVIOUSCREATEDELEMENT")) {
        if (!core.previousElement())
            return KAVELO_ERR_NO_PREVIOUS_ELEMENT;
        out = *core.previousElement();
        return KAVELO_OK;
    }
    return readNumber(word, INT32_MIN, INT32_MAX, out);
}

// The prefix is required and the rest must equal a whole name. OVERLAYELEMENT_OPERATION_MOVETO is
// accepted, while MOVETO alone, the bare prefix and a numeric code are all refused.
int readOperation(const Word &word, int64_t &out)
{
    static constexpr std::string_view prefix = "OVERLAYELEMENT_OPERATION_";
    static constexpr std::array<std::pair<std::string_view, int>, 10> names { {
        { "DELETE", KAVELO_OP_DELETE },
        { "SETVISIBLE", KAVELO_OP_SETVISIBLE },
        { "SETLINEWIDTH", KAVELO_OP_SETLINEWIDTH },
        { "ISFILLED", KAVELO_OP_ISFILLED },
        { "SETCOLOR", KAVELO_OP_SETCOLOR },
        { "SETCLICKTHROUGH", KAVELO_OP_SETCLICKTHROUGH },
        { "SETAUTOHIDE", KAVELO_OP_SETAUTOHIDE },
        { "SETDRAGGABLE", KAVELO_OP_SETDRAGGABLE },
        { "SETTRANSPARENT", KAVELO_OP_SETTRANSPARENT },
        { "MOVETO", KAVELO_OP_MOVETO },
    } };
    std::string_view t = word.text;
    if (!word.quoted && t.size() > prefix.size()
        && equalsIgnoringCase(t.substr(0, prefix.size()), prefix)) {
        t.remove_prefix(prefix.size());
        for (const auto &[name, code] : names) {
            if (equalsIgnoringCase(t, name)) {
                out = code;
                return KAVELO_OK;
            }
        }
    }
    return KAVELO_ERR_UNKNOWN_OPERATION;
}

// Converts one word by its kind. The index is the argument's position in the command, and only the
// kinds that hold numbers use it.
int readArgument(OverlayCore &core, Kind kind, const Word &word, Arguments &args, size_t index)
{
    switch (kind) {
    case Kind::Coordinate:
        return readCoordinate(core, word, args.numbers[index]);
    case Kind::Colour:
        return readNumber(word, 0, UINT32_MAX, args.numbers[index]);
    case Kind::Value:
        return readValue(core, word, args.numbers[index]);
    case Kind::Element:
        return readElement(core, word, args.numbers[index]);
    case Kind::Operation:
        return readOperation(word, args.numbers[index]);
    case Kind::Text:
    case Kind::FontName:
        if (!word.quoted)
            return KAVELO_ERR_INVALID_ARGUMENT;
        // Bounded here in bytes, as the C functions bound them, before the text is converted; the
        // core checks the converted text again.
        if (word.text.size()
            > (kind == Kind::FontName ? limits::MaxFontNameBytes : limits::MaxTextBytes))
            return KAVELO_ERR_INVALID_ARGUMENT;
        // textCount moves on only for an accepted text, so texts[0] is the command's first text
        // wherever it stands among the arguments. Bytes that are not valid UTF-8 do not cause an
        // error here.
        args.texts[args.textCount++]
            = QString::fromUtf8(word.text.data(), qsizetype(word.text.size()));
        return KAVELO_OK;
    }
    return KAVELO_ERR_INVALID_ARGUMENT;
}

// ---- The command table ----

using Make = int (*)(OverlayCore &, const Arguments &);

// One row of the table. The kinds give both the number and the order of the words a command takes,
// and make() must pick its arguments by the same positions.
struct Command
{
    std::string_view name;
    std::initializer_list<Kind> kinds;
    Make make;
    bool draws = true; // makes an element: PREVIOUSCREATEDELEMENT follows its outcome
};

// Loses nothing here: the readers keep coordinates, values, element ids and operation codes within
// the signed 32-bit range.
int32_t i32(int64_t v)
{
    return static_cast<int32_t>(v);
}
COLORREF colour(int64_t v)
{
    return static_cast<COLORREF>(v);
}

using enum Kind;

// Names must be in upper case for equalsIgnoringCase() to find them. A row that makes no element
// needs false at its end; otherwise its failure would make the core forget the previous element.
const std::array<Command, 9> commands { {
    { "CLEAR", {}, [](OverlayCore &core, const Arguments &) { return core.clear(); }, false },
    { "POINT", { Coordinate, Coordinate, Value, Colour },
        [](OverlayCore &core, const Arguments &a) {
            return core.addPoint(
                i32(a.numbers[0]), i32(a.numbers[1]), i32(a.numbers[2]), colour(a.numbers[3]));
        } },
    { "LINE", { Coordinate, Coordinate, Coordinate, Coordinate, Colour },
        [](OverlayCore &core, const Arguments &a) {
            return core.addLine(i32(a.numbers[0]), i32(a.numbers[1]), i32(a.numbers[2]),
                i32(a.numbers[3]), colour(a.numbers[4]));
        } },
    { "RECTANGLE", { Coordinate, Coordinate, Coordinate, Coordinate, Colour },
        [](OverlayCore &core, const Arguments &a) {
            return core.addRectangle(i32(a.numbers[0]), i32(a.numbers[1]), i32(a.numbers[2]),
                i32(a.numbers[3]), colour(a.numbers[4]));
        } },
    { "ELLIPSE", { Coordinate, Coordinate, Coordinate, Coordinate, Colour },
        [](OverlayCore &core, const Arguments &a) {
            return core.addEllipse(i32(a.numbers[0]), i32(a.numbers[1]), i32(a.numbers[2]),
                i32(a.numbers[3]), colour(a.numbers[4]));
        } },
    { "TEXT", { Coordinate, Coordinate, Text, FontName, Value, Value, Value, Colour },
        [](OverlayCore &core, const Arguments &a) {
            // The two texts take positions 2 and 3, so the size is numbers[4], the flags are
            // numbers[5] and numbers[6], and the colour is numbers[7].
            return core.addText(i32(a.numbers[0]), i32(a.numbers[1]), a.texts[0], a.texts[1],
                i32(a.numbers[4]), a.numbers[5] != 0, a.numbers[6] != 0, colour(a.numbers[7]));
        } },
    { "BITMAPBYFILENAME", { Coordinate, Coordinate, Text, Colour },
        [](OverlayCore &core, const Arguments &a) {
            // The file name takes position 2, so the colour is numbers[3].
            return core.addBitmap(
                i32(a.numbers[0]), i32(a.numbers[1]), a.texts[0], colour(a.numbers[3]));
        } },
    { "OPERATION", { Operation, Element, Value, Value, Value },
        [](OverlayCore &core, const Arguments &a) {
            return core.operation(
                i32(a.numbers[0]), i32(a.numbers[1]), i32(a.numbers[2]), i32(a.numbers[3]));
        },
        false },
    { "SETTEXT", { Element, Text },
        [](OverlayCore &core, const Arguments &a) {
            return core.setText(i32(a.numbers[0]), a.texts[0]);
        },
        false },
} };

// POLYLINE n x1 y1 ... xn yn colour: the one command whose length depends on an argument.
// wordsLeft is the number of words after the command word.
int polyline(OverlayCore &core, WordReader &reader, int64_t wordsLeft)
{
    Word word;
    if (reader.next(word) != 1)
        return KAVELO_ERR_ARGUMENT_COUNT;
    // wordsLeft covers the count itself, two words for each point and the colour: 3 points need 3
    // * 2 + 2 = 8 words. The sum is done in 64 bits, so doubling the largest accepted count cannot
    // overflow.
    int64_t count = 0;
    if (int error = readNumber(word, INT32_MIN, INT32_MAX, count))
        return error;
    if (count < 1)
        return KAVELO_ERR_INVALID_ARGUMENT;
    // Checked before anything is allocated, so a huge count costs nothing.
    if (count * 2 + 2 != wordsLeft)
        return KAVELO_ERR_ARGUMENT_COUNT;
    // Comes after the word count check, so a large count without its points is reported as a wrong
    // number of words.
    if (count > limits::MaxPolylinePoints)
        return KAVELO_ERR_INVALID_ARGUMENT;
    std::vector<QPoint> points(static_cast<size_t>(count));
    for (QPoint &point : points) {
        int64_t xy[2] = {};
        for (int64_t &value : xy) {
            // The result can be ignored: countRest() has already read these same words without an
            // error, and their number matched.
            reader.next(word);
            if (int error = readCoordinate(core, word, value))
                return error;
        }
        point = QPoint(i32(xy[0]), i32(xy[1]));
    }
    int64_t c = 0;
    reader.next(word);
    if (int error = readNumber(word, 0, UINT32_MAX, c))
        return error;
    return core.addPolyline(std::move(points), colour(c));
}

// Kept out of the table because a row has a fixed list of kinds.
constexpr std::string_view PolylineName = "POLYLINE";

// Runs a line whose command word is read already; command is null for POLYLINE.
int runCommand(OverlayCore &core, const Command *command, WordReader &reader, int64_t wordsLeft)
{
    if (!command)
        return polyline(core, reader, wordsLeft);
    // Checked before any argument is read, so a wrong number of words is reported ahead of a bad
    // one, and the loop below cannot run out of words.
    if (wordsLeft != int64_t(command->kinds.size()))
        return KAVELO_ERR_ARGUMENT_COUNT;
    Arguments values;
    size_t index = 0;
    for (Kind kind : command->kinds) {
        Word word;
        reader.next(word);
        if (int error = readArgument(core, kind, word, values, index))
            return error;
        ++index;
    }
    // Reached only when every argument was accepted; the result is the core's own id or code.
    return command->make(core, values);
}

} // namespace

// Failures are looked for in a fixed order: a line that is too long, an unterminated text, an
// unknown command, then the number of words and the arguments themselves.
int ScriptInterpreter::run(std::string_view line)
{
    WordReader reader(line);
    Word first;
    const int read = reader.next(first);
    const bool polylineLine
        = read == 1 && !first.quoted && equalsIgnoringCase(first.text, PolylineName);
    const Command *command = nullptr;
    // The lookup comes before the error checks because draws must be known even for a line that is
    // refused. A quoted first word names no command.
    for (const Command &candidate : commands) {
        if (read == 1 && !first.quoted && equalsIgnoringCase(first.text, candidate.name))
            command = &candidate;
    }
    const bool draws = polylineLine || (command && command->draws);

    // Remains the result for a line without words and for a first word that names no command.
    int result = KAVELO_ERR_UNKNOWN_COMMAND;
    if (line.size() > limits::MaxScriptLineBytes) {
        result = KAVELO_ERR_INVALID_ARGUMENT;
    } else if (read < 0) {
        result = read;
    } else if (const int64_t wordsLeft = reader.countRest(); wordsLeft < 0) {
        // An unterminated text is reported even when the command word is unknown, since the words
        // are counted first.
        result = int(wordsLeft);
    } else if (polylineLine || command) {
        result = runCommand(m_core, command, reader, wordsLeft);
    }
    // A drawing line that made nothing leaves no previous element.
    if (draws && result < 0)
        m_core.forgetPreviousElement();
    return result;
}

// A failing line does not stop the file: the lines after it still run, and what earlier lines made
// stays.
int ScriptInterpreter::runFile(const QString &fileName)
{
    RegularFile file(fileName);
    if (!file.isOpen() || file.size() > limits::MaxScriptFileBytes)
        return KAVELO_ERR_FILE;
    int result = KAVELO_OK;
    bool first = true;
    std::string bytes;
    bool tooLong = false;
    while (file.readLine(limits::MaxScriptLineBytes, bytes, tooLong)) {
        // A UTF-8 byte order mark would stick to the first command word and make it unknown, so it
        // is taken off the first line.
        std::string_view line(bytes);
        if (first && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        // Cleared before comments and blank lines are skipped, so the mark is looked for on the
        // file's first line only.
        first = false;
        // Stands for a line that is too long, which never reaches run().
        int lineResult = KAVELO_ERR_INVALID_ARGUMENT;
        if (file.lastLineCut()) {
            lineResult = KAVELO_ERR_FILE; // the file grew while read: the line is a beginning
        } else if (!tooLong) {
            // Blank lines are skipped here because run() would report them as unknown commands.
            const size_t start = line.find_first_not_of(" \t\r\n");
            if (start == std::string_view::npos || line[start] == '#')
                continue;
            // A drawing line gives its id here; only negative results are kept below, so no id is
            // returned for the file.
            lineResult = run(line);
        }
        if (lineResult < 0 && result == KAVELO_OK)
            result = lineResult;
    }
    return result;
}

} // namespace kavelo
