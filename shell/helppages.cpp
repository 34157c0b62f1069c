/*
 * Holds the help texts as constant tables and copies them line by line into the output. ShowHelp
 * picks between the overview, the page of a matching topic and a "not found" message. The pages
 * share one layout, so a new topic needs only a new entry in Topics, while the overview is built
 * from the separate CommandTable; a change to a command may concern both.
 */
#include "helppages.h"

#include "outputlines.h"

namespace {

// The two adjacent literals form one string, a single output line that frames a page above and
// below.
const char *const Separator = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - "
                              "- - - - - - - - - - - - - - - - - -";
const char *const Underline = "-----";

// Descriptions start at column 22, counted from 0, to line up with the heading that showOverview
// writes: "CLEAR" is padded with 17 blanks, "BITMAPBYFILENAME" with 6.
const char *const CommandTable[] = {
    "CLEAR                 deletes all overlay screen items",
    "POINT                 draws a point",
    "LINE                  draws a line",
    "RECTANGLE             draws a rectangle",
    "ELLIPSE               draws an ellipse",
    "POLYLINE              draws a polyline",
    "TEXT                  draw a text message on the screen",
    "BITMAPBYFILENAME      load a bitmap from a file and draws in on the screen",
    "OPERATION             modifies screenoverlay items",
    "EXIT                  terminates the KaveloSDKShell",
};

// One help page. The pointers refer to string literals, so nothing is owned or freed, and no field
// may be null because showTopic writes each of them.
struct Topic
{
    // Also the search key: ShowHelp compares it with what was typed after "HELP ".
    const char *name;
    const char *description;
    const char *syntax;
    const char *example;
    // Begins with nine blanks, the length of "Example: ", so that both examples align.
    const char *secondExample;
};

const Topic Topics[] = {
    { "POINT", "Draws an overlay point on the screen.",
        "Syntax: POINT <X coordinate> <Y coordinate> <symbol ID [0..2]> <color>",
        "Example: POINT 50 50 1 255", "         POINT SCREENCENTERX SCREENCENTERY 2 65280" },
    { "LINE", "Draws an overlay line on the screen.",
        "Syntax: LINE <X coordinate start> <Y coordinate start> <X coordinate end> <Y coordinate "
        "end> <color>",
        "Example: LINE 50 50 300 80 255",
        "         LINE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280" },
    { "RECTANGLE", "Draws an overlay rectangle on the screen.",
        "Syntax: RECTANGLE <left> <top> <right> <bottom> <color>",
        "Example: RECTANGLE 50 50 300 80 255",
        "         RECTANGLE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280" },
    { "ELLIPSE", "Draws an overlay ellipse on the screen.",
        "Syntax: ELLIPSE <left> <top> <right> <bottom> <color>",
        "Example: ELLIPSE 50 50 300 80 255",
        "         ELLIPSE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 65280" },
};

// Writes the heading, the column titles and the whole CommandTable between two separators.
void showOverview(OutputLines &output)
{
    output.append(QString::fromLatin1(Separator));
    output.append(QStringLiteral("HELP"));
    output.append(QStringLiteral(
        "The KaveloSDKShell supports different commands. Call HELP <Command> for details."));
    // An empty string makes a blank line in the output.
    output.append(QString());
    output.append(QStringLiteral("command               description"));
    output.append(QStringLiteral("-------               -----------"));
    for (const char *line : CommandTable)
        output.append(QString::fromLatin1(line));
    output.append(QString::fromLatin1(Separator));
}

void showTopic(OutputLines &output, const Topic &topic)
{
    output.append(QString::fromLatin1(Separator));
    output.append(QString::fromLatin1(topic.name));
    output.append(QString::fromLatin1(Underline));
    output.append(QString::fromLatin1(topic.description));
    output.append(QString::fromLatin1(topic.syntax));
    output.append(QString());
    output.append(QString::fromLatin1(topic.example));
    output.append(QString::fromLatin1(topic.secondExample));
    // The second examples use the screen variables, so each page explains them. The paragraph
    // brings its own leading blank line, which is why none is added here.
    AddVariablesHelp(output);
    output.append(QString());
    output.append(QString::fromLatin1(Separator));
}

} // namespace

void ShowHelp(OutputLines &output, const QString &line)
{
    // Sets every answer apart from the output before it, also when the topic is not found.
    output.append(QString());
    // Only the bare word matches. "HELP " with a trailing blank goes on with an empty topic and
    // ends in "Help topic <<>> not found."
    if (line == QLatin1String("HELP")) {
        showOverview(output);
        return;
    }
    // Skips "HELP" and one separating character: "HELP LINE" gives "LINE".
    const QString topic = line.mid(5);
    for (const Topic &candidate : Topics) {
        if (topic == QLatin1String(candidate.name)) {
            showTopic(output, candidate);
            return;
        }
    }
    output.append(QStringLiteral("Help topic <<") + topic + QStringLiteral(">> not found."));
    output.append(QStringLiteral("Type HELP for an overview of all available topics."));
}

void AddVariablesHelp(OutputLines &output)
{
    // Callers rely on this blank line to separate the paragraph from their own text.
    output.append(QString());
    output.append(QStringLiteral("The shell supports variables:"));
    output.append(QStringLiteral("SCREENWIDTH    width of the screen in pixel"));
    output.append(QStringLiteral("SCREENHEIGHT   height of the screen in pixel"));
    output.append(QStringLiteral("SCREENCENTERX  x-coordinate of the screen center point"));
    output.append(QStringLiteral("SCREENCENTERY  y-coordinate of the screen center point"));
}
