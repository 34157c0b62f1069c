/*
 * Stores each output line, cut to its limit, and passes that same text on to listeners once the
 * budget holds again.
 */
#include "outputlines.h"

QString BeginningOfLine(const QString &line, qsizetype maxCharacters)
{
    if (line.size() <= maxCharacters)
        return line;
    qsizetype kept = maxCharacters;
    // The cut would fall inside a surrogate pair: the whole pair goes.
    if (kept > 0 && line.at(kept - 1).isHighSurrogate())
        --kept;
    return line.left(kept) + QStringLiteral("… (%1 characters)").arg(line.size());
}

void OutputLines::append(const QString &line)
{
    const QString kept = BeginningOfLine(line, MaxLineCharacters);
    FLines.append(kept);
    FCharacters += kept.size() + 1;
    while (FCharacters > MaxCharacters && FLines.size() > 1) {
        FCharacters -= FLines.first().size() + 1;
        FLines.removeFirst();
    }
    emit appended(kept);
}
