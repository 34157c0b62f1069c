/*
 * Offers each command line to three takers in turn: the help pages for a line that starts with
 * HELP, then the shell's own commands, then the library. Only a library line gets the IN and OUT
 * echo here and enters the recent lines; the other two give the caller no value.
 */
#include "commandprocessor.h"

#include "helppages.h"
#include "integerparser.h"
#include "uKavelo.h"

#include <cstdlib>

namespace {

const QLatin1String TransparenceCommand("APPTRANSPARENCE ");

// Trims blanks and control characters (everything up to the blank) at both ends.
QStringView trimControls(QStringView text)
{
    while (!text.isEmpty() && text.front().unicode() <= u' ')
        text = text.mid(1);
    while (!text.isEmpty() && text.back().unicode() <= u' ')
        text.chop(1);
    return text;
}

} // namespace

CommandProcessor::CommandProcessor(TransparencySetter setTransparency, ProcessEnder endProcess)
    : FSetTransparency(std::move(setTransparency))
    , FEndProcess(std::move(endProcess))
{
    // An empty std::function would throw when EXIT calls it. The default, _Exit, runs no
    // destructors or atexit handlers.
    if (!FEndProcess)
        FEndProcess = [] { std::_Exit(0); };
}

std::optional<int32_t> CommandProcessor::ExecuteCommandLine(const QString &line)
{
    if (line.startsWith(QLatin1String("HELP"))) {
        ShowHelp(FOutputLines, line);
        return std::nullopt;
    }
    if (ExecuteShellCommand(line))
        return std::nullopt;
    FOutputLines.append(QStringLiteral("IN: ") + line);
    // The UTF-8 copy is a temporary that lives just until this statement ends.
    const int32_t answer = Kavelo_ScriptCommand(line.toUtf8().constData());
    FOutputLines.append(QStringLiteral("OUT: ") + QString::number(answer));
    FRecentLines.prepend(line);
    return answer;
}

bool CommandProcessor::ExecuteShellCommand(const QString &line)
{
    if (line == QLatin1String("EXIT")) {
        FEndProcess();
        return true;
    }
    if (line.contains(TransparenceCommand)) {
        const auto percent = ParseInteger32(trimControls(QStringView(line).mid(16)));
        // A percent that does not parse changes nothing, but the line still counts as handled.
        if (percent && FSetTransparency)
            FSetTransparency(*percent, false);
        return true;
    }
    return false;
}
