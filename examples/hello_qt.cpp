// Draws a filled rectangle and a text above every window from a Qt program, and prints the
// notifications its window receives: click the rectangle, or drag it. Closing the window ends
// the program, and the elements go with it. Build with CMake:
//   find_package(Kavelo 1 REQUIRED)
//   find_package(Qt6 REQUIRED COMPONENTS Widgets)
//   target_link_libraries(hello_qt PRIVATE Kavelo::kavelo Qt6::Widgets)
#include <uKavelo.h>

#include <QApplication>
#include <QLabel>

#include <cstdio>

namespace {

class Window : public QLabel
{
public:
    Window()
        : QLabel(QStringLiteral("Click or drag the red rectangle; closing this window ends."))
    { }

protected:
    // The library posts its notifications to the registered window.
    void customEvent(QEvent *event) override
    {
        if (!KaveloNotifyEvent::isNotification(event))
            return QLabel::customEvent(event);
        const auto *notification = static_cast<KaveloNotifyEvent *>(event);
        if (notification->type() == WM_OVERLAYELEMENT_STATUSCHANGED)
            std::printf("element %d: status %u\n", int(notification->wParam),
                unsigned(notification->lParam));
        else
            std::printf("element %d: message %d at %u,%u\n", int(notification->wParam),
                int(notification->type()), unsigned(Kavelo_PositionX(notification->lParam)),
                unsigned(Kavelo_PositionY(notification->lParam)));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The application comes before the first call to the library, which then draws in its
    // event loop.
    QApplication application(argc, argv);
    Window window;
    window.show();
    Kavelo_SetCallBackWindowHandle(window.winId());

    const ElementID box = Kavelo_Rectangle(100, 100, 300, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, box, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, box, 1, 0, 0);
    Kavelo_Text(100, 220, "Hello", "Liberation Sans", 32, 1, 0, 16711680);
    return application.exec();
}
