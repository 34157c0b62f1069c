// A host of the library in a process of its own, as the tests of hosts need: "plain" makes no Qt
// application at all (a C program), "gui" a QApplication on whatever platform the environment
// names, with a window and a callback both registered. It prints the results and what arrived.
#include "uKavelo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

int g_callbackInserts = 0;

void onNotification(int32_t message, ElementID, int32_t value, void *)
{
    if (message == WM_OVERLAYELEMENT_STATUSCHANGED && value == KAVELO_STATUS_INSERT)
        ++g_callbackInserts;
}

class Window : public QWidget
{
public:
    int inserts = 0;

protected:
    bool event(QEvent *event) override
    {
        if (KaveloNotifyEvent::isNotification(event)
            && static_cast<KaveloNotifyEvent *>(event)->lParam == KAVELO_STATUS_INSERT)
            ++inserts;
        return QWidget::event(event);
    }
};

void drawAndChange()
{
    std::printf("line %d\n", Kavelo_Line(0, 0, 100, 100, 255));
    std::printf("rectangle %d\n", Kavelo_Rectangle(10, 10, 60, 40, 65280));
    std::printf("refused %d\n", Kavelo_Point(1, 1, 9, 255));
    std::printf("fill %d\n", Kavelo_Operation(KAVELO_OP_ISFILLED, 1, 1, 0, 0));
    std::printf("script %d\n", Kavelo_ScriptCommand("ELLIPSE 1 1 9 9 255"));
    std::printf("callback inserts %d\n", g_callbackInserts);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (Kavelo_SetNotifyCallback(onNotification, nullptr) != KAVELO_OK)
        return 1;
    if (std::strcmp(argv[1], "plain") == 0) {
        drawAndChange();
        return 0;
    }
    QApplication app(argc, argv);
    Window window;
    window.show();
    std::printf("window %d\n", Kavelo_SetCallBackWindowHandle(window.winId()));
    drawAndChange();
    QCoreApplication::processEvents();
    std::printf("window inserts %d\n", window.inserts);
    return 0;
}
