/*
 * Pins the help text of the shell line by line. ShowHelp gets the whole typed line, writes into an
 * OutputLines, and the tests compare the collected lines with pages put together by the helpers
 * here. The table of pages also fixes how the topic is cut out of the line: by position, with no
 * trimming and no change of case.
 */
#include "helppages.h"
#include "outputlines.h"

#include <QTest>

namespace {

// 52 hyphens with single blanks between them.
const QString Separator = QStringLiteral("- ").repeated(51) + QLatin1Char('-');

// Starts with an empty line that sets the paragraph off from what stands before it. Topic pages
// and the direct test of AddVariablesHelp share this list, so a changed wording must be changed
// here once.
QStringList variablesParagraph()
{
    return {
        QString(),
        QStringLiteral("The shell supports variables:"),
        QStringLiteral("SCREENWIDTH    width of the screen in pixel"),
        QStringLiteral("SCREENHEIGHT   height of the screen in pixel"),
        QStringLiteral("SCREENCENTERX  x-coordinate of the screen center point"),
        QStringLiteral("SCREENCENTERY  y-coordinate of the screen center point"),
    };
}

// Builds the frame common to the topic pages: separator, name, underline, description, syntax, two
// examples, variables, separator. The underline is five hyphens whatever the length of the name,
// so RECTANGLE gets the same one as LINE.
QStringList topicPage(const QString &name, const QString &description, const QString &syntax,
    const QString &example, const QString &secondExample)
{
    QStringList page { QString(), Separator, name, QStringLiteral("-----"), description, syntax,
        QString(), example, secondExample };
    page += variablesParagraph();
    page += QStringList { QString(), Separator };
    return page;
}

// The topic is put between the brackets unchanged, blanks included, so a row can show exactly
// which characters were taken as the topic. An empty topic gives "Help topic <<>> not found."
QStringList notFound(const QString &topic)
{
    return { QString(), QStringLiteral("Help topic <<") + topic + QStringLiteral(">> not found."),
        QStringLiteral("Type HELP for an overview of all available topics.") };
}

} // namespace

class TestHelpPages : public QObject
{
    Q_OBJECT
private slots:
    void overview();
    void pages_data();
    void pages();
    void variablesParagraph();
};

void TestHelpPages::overview()
{
    OutputLines output;
    // The bare word HELP gives the overview; one more character already turns the line into a
    // topic request, as the rows for "HELPX" and "HELP " show.
    ShowHelp(output, QStringLiteral("HELP"));
    const QStringList expected {
        QString(),
        Separator,
        QStringLiteral("HELP"),
        QStringLiteral(
            "The KaveloSDKShell supports different commands. Call HELP <Command> for details."),
        QString(),
        QStringLiteral("command               description"),
        QStringLiteral("-------               -----------"),
        QStringLiteral("CLEAR                 deletes all overlay screen items"),
        QStringLiteral("POINT                 draws a point"),
        QStringLiteral("LINE                  draws a line"),
        QStringLiteral("RECTANGLE             draws a rectangle"),
        QStringLiteral("ELLIPSE               draws an ellipse"),
        QStringLiteral("POLYLINE              draws a polyline"),
        QStringLiteral("TEXT                  draw a text message on the screen"),
        QStringLiteral(
            "BITMAPBYFILENAME      load a bitmap from a file and draws in on the screen"),
        QStringLiteral("OPERATION             modifies screenoverlay items"),
        QStringLiteral("EXIT                  terminates the KaveloSDKShell"),
        Separator,
    };
    QCOMPARE(output.lines(), expected);
    // The page has 18 lines, so the index of the last one is 17.
    QCOMPARE(output.count() - 1, 17);
}

void TestHelpPages::pages_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("POINT") << "HELP POINT"
                           << topicPage("POINT", "Draws an overlay point on the screen.",
                                  "Syntax: POINT <X coordinate> <Y coordinate> <symbol ID "
                                  "[0..2]> <color>",
                                  "Example: POINT 50 50 1 255",
                                  "         POINT SCREENCENTERX SCREENCENTERY 2 65280");
    QTest::newRow("LINE") << "HELP LINE"
                          << topicPage("LINE", "Draws an overlay line on the screen.",
                                 "Syntax: LINE <X coordinate start> <Y coordinate start> <X "
                                 "coordinate end> <Y coordinate end> <color>",
                                 "Example: LINE 50 50 300 80 255",
                                 "         LINE SCREENCENTERX SCREENCENTERY SCREENWIDTH "
                                 "SCREENHEIGHT 65280");
    QTest::newRow("RECTANGLE") << "HELP RECTANGLE"
                               << topicPage("RECTANGLE",
                                      "Draws an overlay rectangle on the screen.",
                                      "Syntax: RECTANGLE <left> <top> <right> <bottom> "
                                      "<color>",
                                      "Example: RECTANGLE 50 50 300 80 255",
                                      "         RECTANGLE SCREENCENTERX SCREENCENTERY "
                                      "SCREENWIDTH SCREENHEIGHT 65280");
    QTest::newRow("ELLIPSE") << "HELP ELLIPSE"
                             << topicPage("ELLIPSE", "Draws an overlay ellipse on the screen.",
                                    "Syntax: ELLIPSE <left> <top> <right> <bottom> <color>",
                                    "Example: ELLIPSE 50 50 300 80 255",
                                    "         ELLIPSE SCREENCENTERX SCREENCENTERY "
                                    "SCREENWIDTH SCREENHEIGHT 65280");
    // The topic starts at the sixth character and the fifth is skipped unread, so a hyphen
    // separates as well as a blank.
    QTest::newRow("any fifth character")
        << "HELP-POINT"
        << topicPage("POINT", "Draws an overlay point on the screen.",
               "Syntax: POINT <X coordinate> <Y coordinate> <symbol ID [0..2]> <color>",
               "Example: POINT 50 50 1 255", "         POINT SCREENCENTERX SCREENCENTERY 2 65280");
    // The overview lists these four commands, yet asking for them gives the not-found text.
    QTest::newRow("TEXT has no page") << "HELP TEXT" << notFound("TEXT");
    QTest::newRow("OPERATION has no page") << "HELP OPERATION" << notFound("OPERATION");
    QTest::newRow("CLEAR has no page") << "HELP CLEAR" << notFound("CLEAR");
    QTest::newRow("EXIT has no page") << "HELP EXIT" << notFound("EXIT");
    // Topics are compared with case, and the message repeats the lower-case spelling.
    QTest::newRow("lower-case topic") << "HELP point" << notFound("point");
    // The blank at the end stays part of the topic, so it no longer equals POINT.
    QTest::newRow("topic with blank after") << "HELP POINT " << notFound("POINT ");
    // The X is the skipped fifth character, which leaves an empty topic rather than the topic X.
    QTest::newRow("one letter more") << "HELPX" << notFound("");
    QTest::newRow("HELP and blank") << "HELP " << notFound("");
    // The first blank is skipped and the second belongs to the topic.
    QTest::newRow("two blanks") << "HELP  POINT" << notFound(" POINT");
    // Here the skipped character is the P of POINT, so OINT is looked up.
    QTest::newRow("joined word") << "HELPPOINT" << notFound("OINT");
}

void TestHelpPages::pages()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);

    OutputLines output;
    ShowHelp(output, line);
    QCOMPARE(output.lines(), expected);
}

void TestHelpPages::variablesParagraph()
{
    OutputLines output;
    AddVariablesHelp(output);
    // The leading colons are needed: inside this slot the plain name means the slot itself, which
    // returns nothing, and not the helper.
    QCOMPARE(output.lines(), ::variablesParagraph());
}

QTEST_GUILESS_MAIN(TestHelpPages)
#include "tst_helppages.moc"
