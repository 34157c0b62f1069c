// Draws the demo's sample picture "ruler.bmp": a ruler with centimetre-like marks on a magenta
// background (RGB 255, 0, 255), the colour the demo names as transparent.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeruler FILE.bmp\n");
        return 2;
    }
    // Has to be set before the application object is built, which picks the platform then;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    constexpr int width = 420;
    constexpr int height = 60;
    constexpr int left = 10;
    constexpr int length = 400;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));

    QPainter painter(&image);
    const QRect body(left - 6, 6, length + 12, 44);
    painter.fillRect(body, QColor(250, 226, 120));
    painter.setPen(QColor(90, 60, 0));
    // A one pixel outline reaches one pixel beyond the rectangle's width and height, so it's
    // shrunk by 1 to stay on the filled body.
    painter.drawRect(body.adjusted(0, 0, -1, -1));

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The end is included: 400 pixels at 4 per step give steps 0 to 100, from x = 10 to x = 410.
    for (int mm = 0; mm <= length / 4; ++mm) {
        const int x = left + mm * 4;
        // Step 30 gets a tick of 16, step 35 one of 11 and step 36 one of 6. Tens must be tested
        // first, as they are multiples of 5 too.
        const int tick = mm % 10 == 0 ? 16 : (mm % 5 == 0 ? 11 : 6);
        painter.drawLine(x, 7, x, 7 + tick);
        if (mm % 10 == 0)
            painter.drawText(QRect(x - 10, 26, 20, 14), Qt::AlignCenter, QString::number(mm / 10));
    }
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
        std::fprintf(stderr, "makeruler: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
