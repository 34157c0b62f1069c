// The script language: every documented line, the error codes, and script files.
#include "inputlimits.h"
#include "overlaycore.h"
#include "recordingrenderer.h"
#include "scriptinterpreter.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace kavelo;

namespace {

// Feeds script lines and script files to a ScriptInterpreter working on an OverlayCore, then
// checks three things: the returned number, the elements the core holds, and the log its renderer
// wrote. A drawing line returns the new element's id, while a refused line returns an error code
// and leaves the core as it was. init() builds a new core, renderer and interpreter before each
// data row, so ids, the previous element and the log do not carry over between rows. The describe
// helpers flatten an element into one line of text, which lets a table row state its expectation
// as a string.
QString kindName(ElementKind kind)
{
    // There is no default label, so a compiler can warn when an enumerator is added without a name
    // here. The "?" after the switch only serves values outside the listed ones.
    switch (kind) {
    case ElementKind::Point:
        return "POINT";
    case ElementKind::Line:
        return "LINE";
    case ElementKind::Rectangle:
        return "RECTANGLE";
    case ElementKind::Ellipse:
        return "ELLIPSE";
    case ElementKind::Polyline:
        return "POLYLINE";
    case ElementKind::Text:
        return "TEXT";
    case ElementKind::Bitmap:
        return "BITMAP";
    }
    return "?";
}

// "KIND x,y x,y ... [extras] #colour": what an element was made of.
QString describe(const Element &e)
{
    // The parts are joined with single blanks, so the order of appending is the format the
    // expected strings must follow: kind, points in stored order, extras, colour.
    QStringList parts { kindName(e.kind) };
    for (const QPoint &p : e.points)
        parts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    if (e.kind == ElementKind::Point)
        parts << QStringLiteral("symbol %1").arg(e.symbol);
    if (e.kind == ElementKind::Text) {
        // Text and font name are filled in by one arg() call, so a "%2" inside the text is not
        // mistaken for the place of the font name. The flags print as 0 or 1.
        parts << QStringLiteral("'%1' '%2' %3 bold %4 italic %5")
                     .arg(e.text, e.fontName)
                     .arg(e.fontSize)
                     .arg(e.bold)
                     .arg(e.italic);
    }
    // The colour prints in decimal, as the script writes it: 65280 gives "#65280", not a
    // hexadecimal form.
    parts << QStringLiteral("#%1").arg(e.colour);
    return parts.join(' ');
}

// The state that operations change, in one line.
QString describeState(const Element &e)
{
    // The expected strings in operations_data() repeat this wording and order exactly, so a field
    // added or renamed here must be changed there too. Flags print as 0 or 1.
    return QStringLiteral("visible %1 width %2 filled %3 colour %4 through %5 autohide %6 drag %7 "
                          "transparent %8")
        .arg(e.visible)
        .arg(e.lineWidth)
        .arg(e.filled)
        .arg(e.colour)
        .arg(e.clickThrough)
        .arg(e.autoHide)
        .arg(e.draggable)
        .arg(e.transparency);
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot of
// the same name without the suffix, which then runs once per row.
class TestScript : public QObject
{
    Q_OBJECT

    QStringList m_log;
    // Members are destroyed in reverse order, so the interpreter goes before the core it works on,
    // and the core with its renderer goes before m_log, to which the renderer holds a pointer.
    std::unique_ptr<OverlayCore> m_core;
    std::unique_ptr<ScriptInterpreter> m_script;

private slots:
    void init()
    {
        // Several tests compare the whole log or expect it to be empty, so entries of an earlier
        // row must not remain.
        m_log.clear();
        m_core = std::make_unique<OverlayCore>();
        // The core takes over the renderer. It is set before any line runs, so that the first
        // added element already appears in the log.
        m_core->setRenderer(std::make_unique<RecordingRenderer>(&m_log));
        m_script = std::make_unique<ScriptInterpreter>(*m_core);
    }

    // Each row pairs a line with the describe() text of the one element it must create. The first
    // rows show the plain forms; the later ones show which deviations in spacing, case and range
    // are still accepted.
    void drawingLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("element");
        // The screen is 800 x 600: centre 400, 300.
        QTest::newRow("point") << "POINT 50 50 1 255"
                               << "POINT 50,50 symbol 1 #255";
        QTest::newRow("point at centre") << "POINT SCREENCENTERX SCREENCENTERY 2 65280"
                                         << "POINT 400,300 symbol 2 #65280";
        // The screen variables give the full size, so the far corner is 800,600 and not the last
        // pixel 799,599.
        QTest::newRow("line across") << "LINE 0 0 SCREENWIDTH SCREENHEIGHT 0"
                                     << "LINE 0,0 800,600 #0";
        QTest::newRow("line") << "LINE 50 50 300 80 255"
                              << "LINE 50,50 300,80 #255";
        QTest::newRow("line from centre")
            << "LINE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280"
            << "LINE 400,300 800,600 #65280";
        QTest::newRow("rectangle yellow") << "RECTANGLE 100 110 200 220 65535"
                                          << "RECTANGLE 100,110 200,220 #65535";
        QTest::newRow("rectangle") << "RECTANGLE 50 50 300 80 255"
                                   << "RECTANGLE 50,50 300,80 #255";
        QTest::newRow("rectangle from centre")
            << "RECTANGLE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280"
            << "RECTANGLE 400,300 800,600 #65280";
        QTest::newRow("ellipse green") << "ELLIPSE 250 200 400 300 65280"
                                       << "ELLIPSE 250,200 400,300 #65280";
        QTest::newRow("ellipse") << "ELLIPSE 50 50 300 80 255"
                                 << "ELLIPSE 50,50 300,80 #255";
        QTest::newRow("ellipse from centre")
            << "ELLIPSE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280"
            << "ELLIPSE 400,300 800,600 #65280";
        // The count comes first, then that many coordinate pairs, then the colour: 3 points make 1
        // + 6 + 1 = 8 arguments.
        QTest::newRow("polyline") << "POLYLINE 3 10 11 100 50 30 200 400"
                                  << "POLYLINE 10,11 100,50 30,200 #400";
        // Two apostrophes in a row open and close a text, so the single one in "Let's" is an
        // ordinary character. The two flags after the size are bold and then italic.
        QTest::newRow("text")
            << "TEXT SCREENCENTERX SCREENCENTERY ''Let's DANCE'' ''Arial'' 36 0 1 16711680"
            << "TEXT 400,300 'Let's DANCE' 'Arial' 36 bold 0 italic 1 #16711680";
        // What the shell's command line and a careless typist add.
        QTest::newRow("trailing blank") << "POINT 50 50 1 255 "
                                        << "POINT 50,50 symbol 1 #255";
        QTest::newRow("runs of blanks and tabs") << "  LINE   1 \t2  3 4    5  "
                                                 << "LINE 1,2 3,4 #5";
        // Command words and screen variables are matched without regard to case.
        QTest::newRow("lower case") << "point screencenterx 7 0 9"
                                    << "POINT 400,7 symbol 0 #9";
        // The carriage return and line feed count as blanks here; otherwise they would stick to
        // the colour and make it a bad number.
        QTest::newRow("CRLF ending") << "RECTANGLE 1 2 3 4 5\r\n"
                                     << "RECTANGLE 1,2 3,4 #5";
        // Corners are kept in the order written. The core's element does not get them sorted into
        // top left and bottom right.
        QTest::newRow("negative coordinates and corners reversed")
            << "ELLIPSE 30 -20 -10 5 16711935"
            << "ELLIPSE 30,-20 -10,5 #16711935";
        // Coordinates are signed 32-bit and colours unsigned 32-bit, so 4294967295 (2^32 - 1) is
        // valid as a colour only. errors_data() tries the values one step further.
        QTest::newRow("32-bit limits") << "LINE -2147483648 2147483647 0 0 4294967295"
                                       << "LINE -2147483648,2147483647 0,0 #4294967295";
        // Of the three apostrophes at the end, the last two close the text and the first belongs
        // to it, giving "roll'". The double blank inside survives, unlike blanks between
        // arguments, and TRUE is read as 1.
        QTest::newRow("text with blanks, apostrophes and a closing apostrophe")
            << "TEXT 1 2 ''it's  Rock'n'roll''' ''Liberation Sans'' 12 TRUE 0 255"
            << "TEXT 1,2 'it's  Rock'n'roll'' 'Liberation Sans' 12 bold 1 italic 0 #255";
        // Four apostrophes are an opening and a closing pair with nothing between them; an empty
        // text is allowed.
        QTest::newRow("empty text") << "TEXT 1 2 '''' ''Arial'' 8 0 0 1"
                                    << "TEXT 1,2 '' 'Arial' 8 bold 0 italic 0 #1";
        // One point is the smallest polyline: 1 + 2 + 1 = 4 arguments.
        QTest::newRow("one-point polyline") << "POLYLINE 1 5 6 7"
                                            << "POLYLINE 5,6 #7";
    }

    void drawingLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, element);
        // The id is read before the run because a successful line returns the id it used, and that
        // moves nextId() on.
        const ElementID expected = m_core->nextId();
        const QByteArray bytes = line.toUtf8();
        QCOMPARE(m_script->run(bytes.toStdString()), expected);
        QCOMPARE(m_core->elements().size(), size_t(1));
        // QCOMPARE leaves the function on failure, so find() is dereferenced only once the
        // returned id and the element count have matched.
        QCOMPARE(describe(*m_core->find(expected)), element);
        // Comparing the whole list also shows that drawing one element notifies the renderer
        // exactly once.
        QCOMPARE(m_log, QStringList { QStringLiteral("added %1").arg(expected) });
    }

    void bitmapLine()
    {
        QTemporaryDir dir;
        // Format_RGB32 carries no alpha, so any transparency found later must come from the colour
        // given in the script line, not from the file.
        QImage ruler(20, 10, QImage::Format_RGB32);
        ruler.fill(QColor(255, 0, 255));
        // One pixel that differs from the background shows that only the matching colour is made
        // transparent.
        ruler.setPixel(3, 4, qRgb(0, 0, 0));
        QVERIFY(ruler.save(dir.filePath("ruler.bmp"), "BMP"));
        // The script names the file without a folder, so it is looked up in the working directory.
        // That is process-wide state, which is put back before the result checks because a failing
        // check returns at once and would leave later tests in the temporary folder.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // 16711935 is 255 + 255 * 65536, full red and full blue without green, which is the
        // magenta the image was filled with.
        const int id = m_script->run("BITMAPBYFILENAME 100 300 ''ruler.bmp'' 16711935");
        QDir::setCurrent(previous);

        QVERIFY(id >= 0);
        const Element &e = *m_core->find(id);
        QCOMPARE(describe(e), "BITMAP 100,300 #16711935");
        QCOMPARE(e.image.size(), QSize(20, 10));
        QCOMPARE(qAlpha(e.image.pixel(0, 0)), 0); // the magenta background is transparent
        QCOMPARE(e.image.pixel(3, 4), qRgb(0, 0, 0));
    }

    // Rows are QByteArray so that they can hold control bytes and very long input. Where a line
    // has more than one thing wrong, the expected code also fixes which check comes first.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("result");
        // A line without any word is an error when run directly. runFile() treats blank lines
        // differently and skips them, as scriptFile() shows.
        QTest::newRow("empty") << QByteArray("") << KAVELO_ERR_UNKNOWN_COMMAND;
        QTest::newRow("blanks only") << QByteArray("   \t ") << KAVELO_ERR_UNKNOWN_COMMAND;
        QTest::newRow("unknown word") << QByteArray("CIRCLE 1 2 3 4") << KAVELO_ERR_UNKNOWN_COMMAND;
        QTest::newRow("help is the shell's") << QByteArray("HELP") << KAVELO_ERR_UNKNOWN_COMMAND;
        // A quoted word is a text and never matches a command, even when its letters spell one.
        QTest::newRow("text as command")
            << QByteArray("''POINT'' 1 2 1 255") << KAVELO_ERR_UNKNOWN_COMMAND;
        // The blank after \x01 matters to the C++ literal as well: a hex escape runs on for as
        // long as hex digits follow.
        QTest::newRow("control byte in command")
            << QByteArray("POINT\x01 1 2 1 255") << KAVELO_ERR_UNKNOWN_COMMAND;
        QTest::newRow("too few") << QByteArray("POINT 1 2 3") << KAVELO_ERR_ARGUMENT_COUNT;
        QTest::newRow("too many") << QByteArray("POINT 1 2 1 255 7") << KAVELO_ERR_ARGUMENT_COUNT;
        QTest::newRow("clear with argument") << QByteArray("CLEAR 1") << KAVELO_ERR_ARGUMENT_COUNT;
        // An operation always takes five arguments: its name, the element and three values, even
        // where, as for DELETE, the values play no part.
        QTest::newRow("operation without values")
            << QByteArray("OPERATION OVERLAYELEMENT_OPERATION_DELETE 0")
            << KAVELO_ERR_ARGUMENT_COUNT;
        QTest::newRow("letters in number")
            << QByteArray("POINT 1x 2 1 255") << KAVELO_ERR_BAD_NUMBER;
        // A minus sign is accepted in front of digits, a plus sign is not.
        QTest::newRow("plus sign") << QByteArray("POINT +1 2 1 255") << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("lone minus") << QByteArray("POINT - 2 1 255") << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("control byte in number")
            << QByteArray("POINT 1\x02 2 1 255") << KAVELO_ERR_BAD_NUMBER;
        // One above the largest signed 32-bit value; wrapped around, it would become the valid
        // -2147483648.
        QTest::newRow("beyond 32 bits")
            << QByteArray("POINT 2147483648 0 1 255") << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("below 32 bits")
            << QByteArray("POINT -2147483649 0 1 255") << KAVELO_ERR_BAD_NUMBER;
        // Too long even for a 64-bit integer, so the conversion must notice its own overflow and
        // not just compare the result with the 32-bit range.
        QTest::newRow("beyond 64 bits")
            << QByteArray("POINT 99999999999999999999999 0 1 255") << KAVELO_ERR_BAD_NUMBER;
        // 4294967296 is 2^32; cut to 32 bits it would pass as colour 0.
        QTest::newRow("colour beyond 32 bits")
            << QByteArray("LINE 0 0 1 1 4294967296") << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("negative colour") << QByteArray("LINE 0 0 1 1 -1") << KAVELO_ERR_BAD_NUMBER;
        // Screen variables stand for coordinates only.
        QTest::newRow("screen variable as colour")
            << QByteArray("LINE 0 0 1 1 SCREENWIDTH") << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("unknown operation")
            << QByteArray("OPERATION OVERLAYELEMENT_OPERATION_FLY 0 0 0 0")
            << KAVELO_ERR_UNKNOWN_OPERATION;
        QTest::newRow("operation prefix only")
            << QByteArray("OPERATION OVERLAYELEMENT_OPERATION_ 0 0 0 0")
            << KAVELO_ERR_UNKNOWN_OPERATION;
        // No element has been drawn yet, which has its own code, distinct from the
        // KAVELO_ERR_NO_ELEMENT given for an id that names nothing.
        QTest::newRow("no previous element")
            << QByteArray("OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0")
            << KAVELO_ERR_NO_PREVIOUS_ELEMENT;
        QTest::newRow("missing bitmap")
            << QByteArray("BITMAPBYFILENAME 0 0 ''no-such-file.bmp'' 0") << KAVELO_ERR_FILE;
        // A folder, and below it a readable file that holds no image, give the same code as a
        // missing file.
        QTest::newRow("bitmap is a folder")
            << QByteArray("BITMAPBYFILENAME 0 0 ''/tmp'' 0") << KAVELO_ERR_FILE;
        QTest::newRow("bitmap not an image")
            << QByteArray("BITMAPBYFILENAME 0 0 ''/proc/self/status'' 0") << KAVELO_ERR_FILE;
        // The second pair of apostrophes has a letter right behind it and does not end the text,
        // so the line finishes with the text still open.
        QTest::newRow("unterminated text")
            << QByteArray("TEXT 1 1 ''abc ''Arial 8 0 0 0") << KAVELO_ERR_UNTERMINATED_TEXT;
        // Eight arguments are present, so the count is right and it is the missing quoting that is
        // refused. The reverse case, a quoted number, counts as a bad number instead.
        QTest::newRow("unquoted text")
            << QByteArray("TEXT 1 1 abc ''Arial'' 8 0 0 0") << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("quoted number")
            << QByteArray("POINT ''1'' 2 1 255") << KAVELO_ERR_BAD_NUMBER;
        // Symbols 0, 1 and 2 are accepted in drawingLines_data(); 3 is the first beyond them.
        QTest::newRow("symbol out of range")
            << QByteArray("POINT 1 2 3 255") << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("text size 0")
            << QByteArray("TEXT 1 1 ''a'' ''Arial'' 0 0 0 0") << KAVELO_ERR_INVALID_ARGUMENT;
        // A count of 3 calls for 8 arguments and only 6 are given. In the next row a count of 1
        // calls for 4 and again 6 are given.
        QTest::newRow("polyline short")
            << QByteArray("POLYLINE 3 10 11 100 50 400") << KAVELO_ERR_ARGUMENT_COUNT;
        QTest::newRow("polyline long")
            << QByteArray("POLYLINE 1 10 11 100 50 400") << KAVELO_ERR_ARGUMENT_COUNT;
        // Twice this count plus 2 does not fit 32 bits, so the expected number of arguments must
        // be worked out in a wider type to be seen as a mismatch.
        QTest::newRow("polyline huge count")
            << QByteArray("POLYLINE 2147483647 1 2 3") << KAVELO_ERR_ARGUMENT_COUNT;
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, and the line would then pass as a
        // valid one-point polyline at 1,2 with colour 3.
        QTest::newRow("polyline count beyond 32 bits")
            << QByteArray("POLYLINE 4294967297 1 2 3") << KAVELO_ERR_BAD_NUMBER;
        // With count 0 the two arguments would be the right number (0 * 2 + 2), so only a check of
        // the count's own range refuses the line.
        QTest::newRow("polyline zero")
            << QByteArray("POLYLINE 0 400") << KAVELO_ERR_INVALID_ARGUMENT;
        // Here the argument number would not match either, so the expected code shows that the
        // range of the count is checked first.
        QTest::newRow("polyline negative")
            << QByteArray("POLYLINE -1 400") << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("polyline without count")
            << QByteArray("POLYLINE") << KAVELO_ERR_ARGUMENT_COUNT;
        QTest::newRow("polyline bad point")
            << QByteArray("POLYLINE 2 1 2 3 y 5") << KAVELO_ERR_BAD_NUMBER;
        // 1 << 20 is 1048576 bytes. The code is that of a bad number and not of an overlong line,
        // so the line length bound must lie above a megabyte.
        QTest::newRow("megabyte number")
            << "POINT " + QByteArray(1 << 20, '7') + " 0 1 255" << KAVELO_ERR_BAD_NUMBER;
        QTest::newRow("megabyte of blanks")
            << QByteArray(1 << 20, ' ') << KAVELO_ERR_UNKNOWN_COMMAND;
        // The first text is closed but far too long, the second is never closed. The open text is
        // reported, so the line is split into arguments before text lengths are judged.
        QTest::newRow("megabyte unterminated text")
            << "TEXT 1 1 ''" + QByteArray(1 << 20, 'x') + "'' ''A" << KAVELO_ERR_UNTERMINATED_TEXT;
    }

    void errors()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, result);
        // Taken before the run, to be compared afterwards with the id the core would hand out
        // next.
        const ElementID next = m_core->nextId();
        QCOMPARE(m_script->run(line.toStdString()), result);
        QVERIFY(m_core->elements().empty());
        QCOMPARE(m_core->nextId(), next); // a refused line uses up no id
        // The renderer must not hear of a refused line, not even of an element added and taken
        // back.
        QVERIFY(m_log.isEmpty());
    }

    // Texts, font names, lines and point counts up to their bounds are taken, one beyond is not.
    void bounds_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("result");
        const qsizetype text = qsizetype(limits::MaxTextBytes);
        const qsizetype font = qsizetype(limits::MaxFontNameBytes);
        // One of the two lengths is varied while the other stays at a harmless 5 bytes, so a
        // refusal can only come from the length under test.
        auto textLine = [](qsizetype textBytes, qsizetype fontBytes) {
            return "TEXT 0 0 ''" + QByteArray(textBytes, 'x') + "'' ''" + QByteArray(fontBytes, 'f')
                + "'' 10 0 0 0";
        };
        // A result of 0 in this table means success. bounds() then expects the new element's id,
        // which is not known when the table is built.
        QTest::newRow("text at bound") << textLine(text, 5) << 0;
        QTest::newRow("text beyond") << textLine(text + 1, 5) << int(KAVELO_ERR_INVALID_ARGUMENT);
        QTest::newRow("megabyte text") << textLine(1 << 20, 5) << int(KAVELO_ERR_INVALID_ARGUMENT);
        QTest::newRow("font name at bound") << textLine(5, font) << 0;
        QTest::newRow("font name beyond")
            << textLine(5, font + 1) << int(KAVELO_ERR_INVALID_ARGUMENT);
        // The bounds count UTF-8 bytes, not characters: two-byte letters reach them at half.
        auto wide = [](qsizetype letters) { return QString(letters, QChar(0xE9)).toUtf8(); };
        // Each letter takes two bytes in UTF-8, so half as many letters fill the bound.
        QTest::newRow("font name of two-byte letters at bound")
            << "TEXT 0 0 ''x'' ''" + wide(font / 2) + "'' 10 0 0 0" << 0;
        // The number of letters is still well under the bound here; a check that counted
        // characters would let the line pass.
        QTest::newRow("font name of two-byte letters beyond") << "TEXT 0 0 ''x'' ''"
                + wide(font / 2 + 1) + "'' 10 0 0 0" << int(KAVELO_ERR_INVALID_ARGUMENT);
        QTest::newRow("text of two-byte letters beyond") << "TEXT 0 0 ''" + wide(text / 2 + 1)
                + "'' ''f'' 10 0 0 0" << int(KAVELO_ERR_INVALID_ARGUMENT);
        auto polyline = [](int64_t points) {
            QByteArray line = "POLYLINE " + QByteArray::number(points);
            // Each point adds the four bytes of " 1 2"; the extra 32 cover the command word, the
            // count and the colour, so the long line is built without repeated reallocation.
            line.reserve(qsizetype(points) * 4 + 32);
            for (int64_t i = 0; i < points; ++i)
                line += " 1 2";
            return line + " 7";
        };
        const int64_t points = limits::MaxPolylinePoints;
        QTest::newRow("polyline at bound") << polyline(points) << 0;
        // The argument number matches the count here too, so only the limit on points can refuse
        // the line.
        QTest::newRow("polyline beyond")
            << polyline(points + 1) << int(KAVELO_ERR_INVALID_ARGUMENT);
        const QByteArray padded = "POINT 1 1 0 255";
        const size_t lineBytes = limits::MaxScriptLineBytes;
        // Trailing blanks add no argument but do count towards the line length, which allows a
        // valid line to be stretched to exactly the bound.
        QTest::newRow("line at bound")
            << padded + QByteArray(qsizetype(lineBytes) - padded.size(), ' ') << 0;
        QTest::newRow("line beyond")
            << padded + QByteArray(qsizetype(lineBytes) - padded.size() + 1, ' ')
            << int(KAVELO_ERR_INVALID_ARGUMENT);
        // A huge line of words: refused by its length, nothing collected.
        QByteArray words = "POINT";
        // Each step adds two bytes, so the loop ends at the bound or one byte short of it. Either
        // way one more " 1" goes past it.
        while (words.size() + 2 <= qsizetype(lineBytes))
            words += " 1";
        // At the bound the words are counted and are too many for POINT. Past it the code changes,
        // because the length is checked before the arguments are.
        QTest::newRow("line of words at bound") << words << int(KAVELO_ERR_ARGUMENT_COUNT);
        QTest::newRow("line of words beyond") << words + " 1" << int(KAVELO_ERR_INVALID_ARGUMENT);
    }

    void bounds()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, result);
        const ElementID next = m_core->nextId();
        // The view points into the QByteArray's own buffer, with an explicit size, so the long
        // lines are not copied. line outlives the call.
        const int actual = m_script->run(std::string_view(line.constData(), size_t(line.size())));
        // Turns the table's 0 into the id read before the run; error codes are compared as they
        // are.
        QCOMPARE(actual, result == 0 ? next : result);
        QCOMPARE(m_core->elements().size(), size_t(result == 0 ? 1 : 0));
    }

    void bigPolyline()
    {
        QByteArray line = "POLYLINE 100000";
        // Every point differs and x and y have opposite signs, so a lost, shifted or swapped value
        // would show up in the last point.
        for (int i = 0; i < 100000; ++i)
            line += ' ' + QByteArray::number(i) + ' ' + QByteArray::number(-i);
        line += " 7";
        const int id = m_script->run(line.toStdString());
        QVERIFY(id >= 0);
        const Element &e = *m_core->find(id);
        QCOMPARE(e.points.size(), size_t(100000));
        QCOMPARE(e.points.back(), QPoint(99999, -99999));
    }

    void operations_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("state");
        // The state of the rectangle that operations() draws, before any operation. Its colour 255
        // comes from that line; the rest are the defaults of a new element.
        const QString fresh = "visible 1 width 1 filled 0 colour 255 through 0 autohide 0 drag 0 "
                              "transparent 0";
        // Builds the expected state by changing one field and keeping the others, so a side effect
        // on another field fails the row. replace() changes every match, so the text searched for
        // must occur once.
        auto with = [&](const QString &from, const QString &to) {
            return QString(fresh).replace(from, to);
        };
        QTest::newRow("is filled") << "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED "
                                      "PREVIOUSCREATEDELEMENT TRUE 0 0"
                                   << with("filled 0", "filled 1");
        QTest::newRow("transparent") << "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT "
                                        "PREVIOUSCREATEDELEMENT 50 0 0"
                                     << with("transparent 0", "transparent 50");
        QTest::newRow("colour black") << "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR "
                                         "PREVIOUSCREATEDELEMENT 0 0 0"
                                      << with("colour 255", "colour 0");
        QTest::newRow("colour white") << "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR "
                                         "PREVIOUSCREATEDELEMENT 16777215 0 0"
                                      << with("colour 255", "colour 16777215");
        QTest::newRow("auto-hide") << "OPERATION OVERLAYELEMENT_OPERATION_SETAUTOHIDE "
                                      "PREVIOUSCREATEDELEMENT TRUE 0 0"
                                   << with("autohide 0", "autohide 1");
        QTest::newRow("click-through") << "OPERATION OVERLAYELEMENT_OPERATION_SETCLICKTHROUGH "
                                          "PREVIOUSCREATEDELEMENT TRUE 0 0"
                                       << with("through 0", "through 1");
        // Operation names, PREVIOUSCREATEDELEMENT and the truth words are also matched without
        // regard to case.
        QTest::newRow("hide") << "operation overlayelement_operation_setvisible "
                                 "previouscreatedelement false 0 0"
                              << with("visible 1", "visible 0");
        QTest::newRow("line width") << "OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH "
                                       "PREVIOUSCREATEDELEMENT 3 0 0"
                                    << with("width 1", "width 3");
        // Any non-zero number should not be assumed from this row, but -1 does count as true, and
        // the state then shows 1.
        QTest::newRow("draggable") << "OPERATION OVERLAYELEMENT_OPERATION_SETDRAGGABLE "
                                      "PREVIOUSCREATEDELEMENT -1 0 0"
                                   << with("drag 0", "drag 1");
    }

    void operations()
    {
        QFETCH(QString, line);
        QFETCH(QString, state);
        // The colour must stay 255, as the expected states are built on it.
        const int id = m_script->run("RECTANGLE 1 2 3 4 255");
        QCOMPARE(m_script->run(line.toStdString()), KAVELO_OK);
        QCOMPARE(describeState(*m_core->find(id)), state);
        // The "added" entry of the rectangle comes earlier in the log; the operation must have
        // sent a notice of its own after it.
        QCOMPARE(m_log.last(), QStringLiteral("changed %1").arg(id));
    }

    void deleteAndClearLines()
    {
        const int first = m_script->run("POINT 1 1 0 1");
        const int second = m_script->run("POINT 2 2 0 1");
        QCOMPARE(
            m_script->run("OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0"),
            KAVELO_OK);
        QVERIFY(!m_core->find(second));
        QVERIFY(m_core->find(first));
        // The previous element stays the deleted one: deleting it again names no element.
        QCOMPARE(
            m_script->run("OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0"),
            KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(m_script->run("CLEAR"), KAVELO_OK);
        QVERIFY(m_core->elements().empty());
        // Ids are not reused: neither the deletion nor CLEAR sets the counter back, and the
        // refused second deletion did not move it on.
        QCOMPARE(m_script->run("POINT 3 3 0 1"), second + 1);
    }

    // PREVIOUSCREATEDELEMENT names the element of the most recent drawing line; after a drawing
    // line that failed there is none until a drawing line succeeds.
    void previousElement_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("result"); // of deleting PREVIOUSCREATEDELEMENT afterwards
        QTest::addColumn<int>("left"); // elements left then
        // The deletion takes the newer LINE, so the POINT is the one element left.
        QTest::newRow("after a success")
            << QStringList { "POINT 1 1 0 1", "LINE 1 1 2 2 1" } << int(KAVELO_OK) << 1;
        // The earlier POINT is still there but must not be taken for the previous element.
        // Otherwise a script would change an older element when its latest drawing line failed.
        QTest::newRow("after a missing bitmap")
            << QStringList { "POINT 1 1 0 1", "BITMAPBYFILENAME 0 0 ''no-such.bmp'' 0" }
            << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        QTest::newRow("after a bad number")
            << QStringList { "POINT 1 1 0 1", "RECTANGLE 1 2 3x 4 5" }
            << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        QTest::newRow("after a wrong argument count")
            << QStringList { "POINT 1 1 0 1", "ELLIPSE 1 2 3" }
            << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        QTest::newRow("after a refused value") << QStringList { "POINT 1 1 0 1", "POINT 1 1 9 1" }
                                               << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        QTest::newRow("after a failed polyline")
            << QStringList { "POINT 1 1 0 1", "POLYLINE 2 1 1 1" }
            << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        QTest::newRow("after a failed text")
            << QStringList { "POINT 1 1 0 1", "TEXT 1 1 ''a'' ''Sans'' 0 0 0 0" }
            << int(KAVELO_ERR_NO_PREVIOUS_ELEMENT) << 1;
        // The new LINE becomes the previous element and is deleted; the POINT from before the
        // failure remains.
        QTest::newRow("a success after a failure")
            << QStringList { "POINT 1 1 0 1", "POINT 1 1 9 1", "LINE 1 1 2 2 1" } << int(KAVELO_OK)
            << 1;
        // The POINT is still the previous element after the unknown word, so the deletion succeeds
        // and nothing is left.
        QTest::newRow("an unknown command is no drawing line")
            << QStringList { "POINT 1 1 0 1", "CIRCLE 1 1 1" } << int(KAVELO_OK) << 0;
        // Transparency 200 is refused, but an operation leaves the previous element as it was, so
        // the POINT can still be deleted.
        QTest::newRow("a failed operation is no drawing line") << QStringList { "POINT 1 1 0 1",
            "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT "
            "PREVIOUSCREATEDELEMENT 200 0 0" } << int(KAVELO_OK)
                                                               << 0;
    }

    void previousElement()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, result);
        QFETCH(int, left);
        // The return values are ignored on purpose, since many rows contain a line that must fail.
        // What counts is the state they leave for the deletion below.
        for (const QString &line : lines)
            m_script->run(line.toStdString());
        QCOMPARE(
            m_script->run("OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0"),
            result);
        QCOMPARE(m_core->elements().size(), size_t(left));
    }

    void refusedOperationChangesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("result");
        // The operation column holds the end of the operation's name and its first value; the test
        // builds the full line from the two.
        QTest::newRow("line width 0") << "SETLINEWIDTH 0" << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("transparency 101") << "SETTRANSPARENT 101" << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("transparency -1") << "SETTRANSPARENT -1" << KAVELO_ERR_INVALID_ARGUMENT;
    }

    void refusedOperationChangesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(int, result);
        const int id = m_script->run("LINE 1 2 3 4 255");
        const QString before = describeState(*m_core->find(id));
        const QStringList words = operation.split(' ');
        // The element is named by its number here, the other way to address it besides
        // PREVIOUSCREATEDELEMENT.
        const QString line = QStringLiteral("OPERATION OVERLAYELEMENT_OPERATION_%1 %2 %3 0 0")
                                 .arg(words[0])
                                 .arg(id)
                                 .arg(words[1]);
        QCOMPARE(m_script->run(line.toStdString()), result);
        QCOMPARE(describeState(*m_core->find(id)), before);
    }

    void scriptFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("test.script"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts with a UTF-8 byte order mark. If it were not skipped, it would stick to
        // POINT and the first error would be an unknown command. The same holds for the comment
        // and blank lines, which come before the first real failure.
        file.write("\xEF\xBB\xBFPOINT 1 1 0 255\r\n"
                   "# a comment line\r\n"
                   "\r\n"
                   "   \t\r\n"
                   "   # an indented comment\n"
                   "LINE 1 2 3\r\n" // too few arguments
                   "RECTANGLE 1 2 3 4 5\r\n"
                   "CIRCLE\n" // a later failure does not replace the first
                   "ELLIPSE 1 2 3 4 5"); // no line end at the end
        // Closing writes out the buffered bytes, so runFile() finds the complete file.
        file.close();
        const ElementID first = m_core->nextId();
        // A failing line does not stop the file: the later lines still run, and the code of the
        // first failure is returned at the end.
        QCOMPARE(m_script->runFile(file.fileName()), KAVELO_ERR_ARGUMENT_COUNT);
        QStringList made;
        // The comparison relies on elements() being walked in id order, which here is the order of
        // the lines.
        for (const auto &[id, e] : m_core->elements())
            made << describe(*e);
        QCOMPARE(made,
            QStringList(
                { "POINT 1,1 symbol 0 #255", "RECTANGLE 1,2 3,4 #5", "ELLIPSE 1,2 3,4 #5" }));
        QCOMPARE(m_core->elements().begin()->first, first);
    }

    void scriptFileAllGood()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("good.script"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The operation refers to an element drawn by an earlier line of the same file, so the
        // previous element is remembered from line to line.
        file.write("CLEAR\nPOINT 1 1 0 255\nOPERATION OVERLAYELEMENT_OPERATION_ISFILLED "
                   "PREVIOUSCREATEDELEMENT TRUE 0 0\n");
        file.close();
        QCOMPARE(m_script->runFile(file.fileName()), KAVELO_OK);
        QCOMPARE(m_core->elements().size(), size_t(1));
    }

    void scriptFileUnreadable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "/nonexistent/file.script";
        QTest::newRow("folder") << "/tmp";
        QTest::newRow("empty name") << "";
    }

    void scriptFileUnreadable()
    {
        QFETCH(QString, name);
        QCOMPARE(m_script->runFile(name), KAVELO_ERR_FILE);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the code moc
// generates for it has to be included after the class; without it the link would fail.
QTEST_MAIN(TestScript)
#include "tst_script.moc"
