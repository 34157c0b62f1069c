#include "shellwindow.h"

#include "displayname.h"
#include "uKaveloSDKShell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QStringList>

int KaveloSDKShellRun(int argc, char **argv, int listenSocket)
{
    // Every argument is a word of the line to run, as it is for a start that forwards its line:
    // Qt gets none of them, or it would take words such as "-style" or "-reverse" out of the line
    // as its own options.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    // Named after the product, not as a display name: Qt would append a display name to every
    // window title.
    QApplication::setApplicationName(QStringLiteral("Kavelo SDK - Shell"));

    TSDKShellForm form(arguments);
    if (listenSocket >= 0)
        form.listenForOtherStarts(listenSocket);
    form.offerOnBus(QDBusConnection::sessionBus(), CurrentDisplayName());
    form.show();
    application.exec();
    return 0;
}
