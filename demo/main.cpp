// KaveloDemo: the demonstration program of the Kavelo overlay library.
#include "uKaveloDemo.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The overlay needs X11: under a Wayland session the program runs through XWayland.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KaveloDemo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kavelo SDK-Demo"));

    TKaveloDemoForm form;
    form.show();
    return application.exec();
}
