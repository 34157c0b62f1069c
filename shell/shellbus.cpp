/*
 * Offers the running shell to other programs on the session bus, under a path and a name built
 * from its display. DisplayBusElement escapes the display's name for both. A successful offer()
 * stores the connection, which tells the destructor that there is something to give back. Execute
 * checks the caller and the length before it hands the line to the runner.
 */
#include "shellbus.h"

#include "displayname.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

#include <cstdio>
#include <unistd.h>

const char *const ShellBusName = "org.kavelo.KaveloSDKShell";
const char *const ShellBusLineTooLong = "org.kavelo.KaveloSDKShell.Error.LineTooLong";

namespace {

// Object paths may be long, bus names at most 255 characters: the element is kept well below.
constexpr std::size_t MaxElement = 200;

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string DisplayBusElement(std::string_view display)
{
    if (display.empty())
        return "_";
    static const char hex[] = "0123456789abcdef";
    std::string element;
    for (const char c : display) {
        // "_" itself is escaped too (as "_5f"), so two different names never give the same escaped
        // element. A digit is escaped only in front: "1a" becomes "_31a", and "a1" stays.
        if (isLetter(c) || (isDigit(c) && !element.empty())) {
            element.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            element.push_back('_');
            element.push_back(hex[byte >> 4]);
            element.push_back(hex[byte & 0xF]);
        }
    }
    if (element.size() <= MaxElement)
        return element;
    // Holds "_", 16 digits and the closing null: 18 of the 20 bytes.
    char hashed[20];
    std::snprintf(
        hashed, sizeof hashed, "_%016llx", static_cast<unsigned long long>(StableHash(display)));
    return hashed;
}

QString ShellObjectPath(std::string_view display)
{
    return QStringLiteral("/org/kavelo/KaveloSDKShell/")
        + QString::fromStdString(DisplayBusElement(display));
}

QString ShellDisplayBusName(std::string_view display)
{
    return QLatin1String(ShellBusName) + QLatin1Char('.')
        + QString::fromStdString(DisplayBusElement(display));
}

ShellBusObject::ShellBusObject(std::string display, Runner run, QObject *parent)
    : QObject(parent)
    , FDisplay(std::move(display))
    , FRun(std::move(run))
{ }

ShellBusObject::~ShellBusObject()
{
    // Without a successful offer there is nothing to unregister.
    if (!FConnection)
        return;
    FConnection->unregisterObject(ShellObjectPath(FDisplay));
    FConnection->unregisterService(ShellDisplayBusName(FDisplay));
    FConnection->unregisterService(QLatin1String(ShellBusName));
}

QString ShellBusObject::offer(QDBusConnection connection)
{
    if (!connection.isConnected())
        return connection.lastError().message();
    const QString path = ShellObjectPath(FDisplay);
    const QString name = ShellDisplayBusName(FDisplay);
    // The object comes before the name, so that a program that sees the name appear already finds
    // the object behind it.
    if (!connection.registerObject(
            path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return QStringLiteral("the object %1 is taken").arg(path);
    QDBusConnectionInterface *bus = connection.interface();
    const auto own = bus->registerService(name, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // A valid reply can still say that the name was not given, so both are checked. The object is
    // taken back, as offer() promises on failure.
    if (!own.isValid() || own.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(path);
        return own.isValid() ? QStringLiteral("another process owns the name %1").arg(name)
                             : own.error().message();
    }
    // Shells on other displays queue for the first shell's name.
    bus->registerService(QLatin1String(ShellBusName), QDBusConnectionInterface::QueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    FConnection = connection;
    return QString();
}

void ShellBusObject::Execute(const QString &line, int &answer)
{
    answer = 0;
    if (calledFromDBus()) {
        // Asks the bus which user the sender runs as. When the bus cannot tell, the line is
        // refused as well. A direct call within the process skips this check.
        const auto uid = connection().interface()->serviceUid(message().service());
        if (!uid.isValid() || uid.value() != ::geteuid()) {
            sendErrorReply(QDBusError::AccessDenied,
                QStringLiteral("the shell takes lines from its own user only"));
            return;
        }
    }
    // The limit counts UTF-8 bytes, not characters: 600000 times "é" makes 1200000 bytes and is
    // refused.
    const QByteArray bytes = line.toUtf8();
    if (bytes.size() > MaxBusLineBytes) {
        sendErrorReply(QLatin1String(ShellBusLineTooLong),
            QStringLiteral("the line is longer than a line may be (1 MiB)"));
        return;
    }
    if (FRun)
        answer = FRun(line).value_or(0);
}
