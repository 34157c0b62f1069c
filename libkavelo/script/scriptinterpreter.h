// The overlay script language: one command per line, run against an OverlayCore.
//
//   CLEAR
//   POINT x y symbol colour
//   LINE x1 y1 x2 y2 colour
//   RECTANGLE left top right bottom colour
//   ELLIPSE left top right bottom colour
//   POLYLINE n x1 y1 ... xn yn colour
//   TEXT x y ''text'' ''font'' size flagA flagB colour
//   BITMAPBYFILENAME x y ''file'' colour
//   OPERATION OVERLAYELEMENT_OPERATION_<NAME> element value1 value2 value3
//
// Words are separated by runs of blanks and matched in any case. Coordinates may be SCREENWIDTH,
// SCREENHEIGHT, SCREENCENTERX or SCREENCENTERY; values may be TRUE (1) or FALSE (0); an element
// may be PREVIOUSCREATEDELEMENT. A text runs from its opening '' to the first '' that ends a word.
// Lines, files, texts and point counts are bounded (inputlimits.h); words are read one at a time.
#pragma once

#include <QString>

#include <string_view>

namespace kavelo {

class OverlayCore;

class ScriptInterpreter
{
public:
    explicit ScriptInterpreter(OverlayCore &core)
        : m_core(core)
    { }

    // Runs one line: the new id for a drawing command, 0 for CLEAR and OPERATION, or a negative
    // KAVELO_ERR_ code (and then nothing was made or changed).
    int run(std::string_view line);

    // Runs every command line of a file; 0 when all succeeded, else the first failure's code. A
    // line beyond the line bound is skipped unread and counts as KAVELO_ERR_INVALID_ARGUMENT.
    int runFile(const QString &fileName);

private:
    OverlayCore &m_core;
};

} // namespace kavelo
