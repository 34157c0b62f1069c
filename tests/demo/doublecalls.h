// Helpers over the recording double's call log.
#pragma once

#include "kavelo_double.h"

#include <QStringList>

inline QStringList takeDoubleCalls()
{
    QStringList list;
    for (const std::string &call : KaveloDouble::takeCalls())
        list.append(QString::fromStdString(call));
    return list;
}

// The calls that start with prefix, e.g. "Kavelo_Operation(2,".
inline QStringList callsStartingWith(const QStringList &calls, const QString &prefix)
{
    QStringList found;
    for (const QString &call : calls)
        if (call.startsWith(prefix))
            found.append(call);
    return found;
}
