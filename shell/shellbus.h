// The running shell on the session bus: one object per display, which runs a line and returns
// the library's answer, for any program that speaks D-Bus (gdbus, busctl, qdbus, a binding).
//
// The object of the shell drawing on a display lies at
// /org/kavelo/KaveloSDKShell/<element>, the element being the display's name (see DisplayName)
// escaped by DisplayBusElement. The shell owns the bus name org.kavelo.KaveloSDKShell.<element>;
// the first shell of the session also owns org.kavelo.KaveloSDKShell, for which later shells on
// other displays queue (a name has one owner: each of them takes it over, in turn, when the one
// before ends). Either name reaches a shell's object; a shell serves its own display's object
// only, so a second shell on another display never answers for the first one's.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The well-known name of the first shell of the session, and the interface of every shell.
extern const char *const ShellBusName;
// Lines longer than this many bytes (UTF-8) are refused with ShellBusLineTooLong.
constexpr qsizetype MaxBusLineBytes = 1024 * 1024;
extern const char *const ShellBusLineTooLong;

// A display's name as one element of an object path and of a bus name: ASCII letters stay, and
// digits unless first; every other byte is "_" and two lower-case hexadecimal digits (":0" is
// "_3a0"); the empty name is "_". An element longer than 200 characters is replaced by "_" and
// 16 hexadecimal digits of the name's hash, as the single-instance channel names it.
std::string DisplayBusElement(std::string_view display);
QString ShellObjectPath(std::string_view display);
QString ShellDisplayBusName(std::string_view display);

class ShellBusObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavelo.KaveloSDKShell")
    Q_PROPERTY(QString Display READ display)
public:
    // Runs a line as a forwarded one; nothing for a line the shell handled itself.
    using Runner = std::function<std::optional<int32_t>(const QString &line)>;

    ShellBusObject(std::string display, Runner run, QObject *parent = nullptr);
    ~ShellBusObject() override;

    // Registers the object and takes the names on the connection. Returns why it could not
    // (nothing is left registered then), or an empty text.
    QString offer(QDBusConnection connection);

    QString display() const { return QString::fromStdString(FDisplay); }

public Q_SLOTS:
    // Runs the line and returns the library's answer (0 for a line the shell handled itself).
    // Refused for a caller of another user, and for a line over MaxBusLineBytes.
    void Execute(const QString &line, int &answer);

private:
    std::string FDisplay;
    Runner FRun;
    std::optional<QDBusConnection> FConnection;
};
