// The script shell. A start while another shell runs hands its command line to that shell and
// ends; only the first start opens the window.
#include "instancesocket.h"
#include "uKaveloSDKShell.h"

#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    const bool hasArguments = argc > 1;
    const InstanceRole role
        = SettleInstance(InstanceSocketName(::geteuid()), hasArguments, JoinArguments(argc, argv));
    if (!role.runShell)
        return 0;

    // The overlay library draws through X11: under Wayland run as an X11 client unless the user
    // picked a platform.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavelo SDK - Shell"));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    TSDKShellForm form(arguments);
    if (role.listenSocket >= 0)
        form.listenForOtherStarts(role.listenSocket);
    form.show();
    application.exec();
    return 0;
}
