/*
 * Stores each line before announcing it, so listeners find it in lines().
 */
#include "outputlines.h"

void OutputLines::append(const QString &line)
{
    FLines.append(line);
    emit appended(line);
}
