// A window of another program, beneath the overlay in the on-screen tests: one colour, full
// screen or at a given place, on whichever Qt platform it is started on. It prints "shown" once
// it has painted, and "press X Y" with the global position of every mouse press that reaches it.
//
//   onscreen_beneath RRGGBB [fullscreen | X,Y,W,H]
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Beneath : public QWidget
{
public:
    explicit Beneath(const QColor &colour)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle("Kavelo test window beneath");
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!m_told) {
            m_told = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->globalPosition().toPoint();
        std::printf("press %d %d\n", p.x(), p.y());
        std::fflush(stdout);
    }

private:
    bool m_told = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QColor colour(args.size() > 1 ? "#" + args.at(1) : QString("#996633"));
    if (!colour.isValid())
        return 2;
    Beneath window(colour);
    const QString place = args.size() > 2 ? args.at(2) : QString("fullscreen");
    if (place == "fullscreen") {
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.showFullScreen();
    } else {
        const QStringList n = place.split(',');
        if (n.size() != 4)
            return 2;
        window.setGeometry(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        window.show();
    }
    return app.exec();
}
