// The shell's output lines: appended only, never changed or removed, without limit.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class OutputLines : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Appends one line and announces it.
    void append(const QString &line);
    int count() const { return FLines.size(); }
    const QStringList &lines() const { return FLines; }

signals:
    void appended(const QString &line);

private:
    QStringList FLines;
};
