// KaveloDemo: the demonstration program of the Kavelo overlay library.
#include "uKaveloDemo.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KaveloDemo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kavelo SDK-Demo"));

    TKaveloDemoForm form;
    form.show();
    return application.exec();
}
