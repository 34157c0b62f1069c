// The shell's help pages: the overview of its commands and one page per drawing command,
// written into the output lines.
#pragma once

#include <QString>

class OutputLines;

// Answers a line that begins with "HELP": "HELP" alone gives the overview, otherwise the text
// after the first five characters names the topic (exactly, case-sensitively).
void ShowHelp(OutputLines &output, const QString &line);
// Appends the paragraph about the screen variables.
void AddVariablesHelp(OutputLines &output);
