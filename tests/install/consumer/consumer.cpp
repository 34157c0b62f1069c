// Draws one filled red rectangle on the X display, checks its pixels on the screen and the INSERT
// notification the registered window receives. Exit code 0 when both arrive.
#include <uKavelo.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

class Receiver : public QWidget
{
public:
    // Ids of drawn elements are 0 or higher, because main gives up on a negative one, so -1 cannot
    // match before a notification has come.
    int inserted = -1;

protected:
    void customEvent(QEvent *event) override
    {
        // Other custom events can arrive here too, so the cast below depends on this check.
        if (!KaveloNotifyEvent::isNotification(event))
            return;
        const auto *notification = static_cast<KaveloNotifyEvent *>(event);
        if (notification->type() == WM_OVERLAYELEMENT_STATUSCHANGED
            && notification->lParam == KAVELO_STATUS_INSERT)
            inserted = notification->wParam;
    }
};

QRgb screenPixel(int x, int y)
{
    // Window 0 means the whole screen, so the pixel is what is displayed there, whichever window
    // drew it.
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage().pixel(0, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Receiver receiver;
    // Placed well away from the rectangle, so that it does not cover the pixel that is read.
    receiver.setGeometry(900, 700, 100, 100);
    receiver.show();

    if (Kavelo_SetCallBackWindowHandle(receiver.winId()) != KAVELO_OK) {
        std::fprintf(stderr, "the window was not taken\n");
        return 1;
    }
    const ElementID id = Kavelo_Rectangle(20, 20, 120, 120, 255);
    // The sampled pixel lies inside the outline, so it turns red only once the rectangle is
    // filled.
    if (id < 0 || Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0) != KAVELO_OK) {
        std::fprintf(stderr, "the rectangle was refused: %d\n", id);
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    QRgb pixel = 0;
    // Drawing and notification both take time, so the loop handles events and looks again for up
    // to ten seconds.
    while (timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        pixel = screenPixel(70, 70);
        if (receiver.inserted == id && qRed(pixel) == 255 && qGreen(pixel) == 0
            && qBlue(pixel) == 0)
            return 0;
    }
    std::fprintf(stderr, "pixel 70,70 is #%06x, INSERT notification for %d\n", pixel & 0xffffffu,
        receiver.inserted);
    return 1;
}
