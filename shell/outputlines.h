// The shell's output lines: appended only, never changed; the oldest go once they hold more than
// a budget of characters, and a long line is kept as its beginning and its length.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class OutputLines : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // A longer line is kept as its first MaxLineCharacters characters (about a screenful of the
    // output pane) followed by "… (<length> characters)".
    static constexpr qsizetype MaxLineCharacters = 2000;
    // What the lines kept hold at most together, each counted with its end; the oldest lines go
    // beyond it.
    static constexpr qsizetype MaxCharacters = 4 * 1024 * 1024;

    // Appends one line, cut as above, and announces it as kept.
    void append(const QString &line);
    int count() const { return FLines.size(); }
    const QStringList &lines() const { return FLines; }

signals:
    void appended(const QString &line);

private:
    QStringList FLines;
    qsizetype FCharacters = 0;
};

// The first maxCharacters characters of line (a surrogate pair is not split), then
// "… (<length> characters)"; the line itself when it is no longer.
QString BeginningOfLine(const QString &line, qsizetype maxCharacters);
