// Runs every command line that reaches the shell: help requests, the shell's own commands and,
// for everything else, the overlay library, echoing the line and the library's answer.
#pragma once

#include "outputlines.h"
#include "recentlinesmodel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CommandProcessor
{
public:
    // Makes the shell window transparent by percent; false when the platform cannot.
    using TransparencySetter = std::function<bool(int percent, bool clickThrough)>;
    // Ends the process; the default ends it at once with exit code 0.
    using ProcessEnder = std::function<void()>;

    explicit CommandProcessor(
        TransparencySetter setTransparency, ProcessEnder endProcess = ProcessEnder());

    // Returns the library's answer, as the "OUT: " line shows it; nothing for a line the shell
    // handled itself (help, its own commands).
    std::optional<int32_t> ExecuteCommandLine(const QString &line);
    // True when the line was one of the shell's own commands, handled here.
    bool ExecuteShellCommand(const QString &line);

    OutputLines &outputLines() { return FOutputLines; }
    RecentLinesModel &recentLines() { return FRecentLines; }

private:
    OutputLines FOutputLines;
    RecentLinesModel FRecentLines;
    TransparencySetter FSetTransparency;
    ProcessEnder FEndProcess;
};
