// Cost of painting single heavy elements into a screen-sized image: random polylines of many
// points at a thin and a wide pen (beside one stroke of the whole polyline by QPainter, the way
// such a polyline is drawn when it is short), texts in many font names, one very long text at
// a large size, and what distinct long texts leave laid out. Also the demo's kinds of element
// (random corners over the screen) drawn opaque, and some of them smoothed, each beside the same
// drawn by QPainter alone.
#include "elementpainter.h"
#include "elements.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <unistd.h>

using kavelo::Element;
using kavelo::ElementKind;
using kavelo::ElementPainter;

namespace {

const QSize Screen(1280, 1024);

double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report(const QString &figure, double value, const char *unit, const QString &reference = {},
    double referenceValue = 0)
{
    std::printf("KAVELO-BENCH\tpaint: %s\t%.1f\t%s\t%s\t%s\n", qPrintable(figure), value, unit,
        reference.isEmpty() ? "-" : qPrintable(QStringLiteral("paint: ") + reference),
        reference.isEmpty() ? "-" : qPrintable(QString::number(referenceValue, 'f', 1)));
    std::fflush(stdout);
}

Element polyline(int count, int width)
{
    QRandomGenerator random(7);
    std::vector<QPoint> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.emplace_back(random.bounded(Screen.width()), random.bounded(Screen.height()));
    return elementtest::polyline(std::move(points), { .colour = 0xFF, .width = width });
}

double paintMs(ElementPainter &painter, const Element &e, const QRect &clip)
{
    QImage image(Screen, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setClipRect(clip);
    QElapsedTimer timer;
    timer.start();
    painter.paint(p, e);
    return timer.nsecsElapsed() / 1e6;
}

double strokeMs(const Element &e)
{
    QImage image(Screen, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QPen(Qt::red, e.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    QElapsedTimer timer;
    timer.start();
    p.drawPolyline(e.points.data(), int(e.points.size()));
    return timer.nsecsElapsed() / 1e6;
}

// Microseconds per element of the kind painted onto a screen-sized image, opaque or smoothed
// and blended (a third transparent): as rows of pixels, or by QPainter alone.
double paintUs(ElementKind kind, int width, bool smoothed, bool painterOnly)
{
    QRandomGenerator random(5);
    std::vector<Element> elements;
    elements.reserve(2000);
    while (elements.size() < 2000) {
        const COLORREF colour = random.bounded(1 << 24);
        std::vector<QPoint> points;
        for (int i = 0; i < (kind == ElementKind::Polyline ? 5 : 2); ++i)
            points.emplace_back(random.bounded(Screen.width()), random.bounded(Screen.height()));
        elements.push_back(elementtest::element(kind, std::move(points),
            { .colour = colour, .width = width, .transparency = smoothed ? 33 : 0 }));
    }
    QImage image(Screen, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    ElementPainter painter;
    painter.setTranslucent(smoothed);
    painter.setPainterOnly(painterOnly);
    QPainter p(&image);
    QElapsedTimer timer;
    timer.start();
    for (const Element &e : elements)
        painter.paint(p, e);
    return timer.nsecsElapsed() / 1e3 / double(elements.size());
}

Element text(const QString &content, const QString &font, int size)
{
    return elementtest::text(QPoint(10, 10), content, font, size);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ElementPainter painter;
    const QRect screen(QPoint(0, 0), Screen);

    struct Kind
    {
        const char *name;
        ElementKind kind;
        int width;
    };
    for (const Kind &k : { Kind { "thin line", ElementKind::Line, 1 },
             Kind { "thin polyline of 4 segments", ElementKind::Polyline, 1 },
             Kind { "rectangle of width 2", ElementKind::Rectangle, 2 },
             Kind { "thin ellipse", ElementKind::Ellipse, 1 },
             Kind { "ellipse of width 3", ElementKind::Ellipse, 3 } }) {
        paintUs(k.kind, k.width, false, false); // warm up
        const double byPainter = paintUs(k.kind, k.width, false, true);
        report(QStringLiteral("demo's %1, opaque, one").arg(k.name),
            paintUs(k.kind, k.width, false, false), "us",
            QStringLiteral("demo's %1, QPainter alone").arg(k.name), byPainter);
    }
    // Smoothed, as under a compositing manager and on Wayland: what is filled row by row there.
    for (const Kind &k : { Kind { "thin line", ElementKind::Line, 1 },
             Kind { "line of width 3", ElementKind::Line, 3 },
             Kind { "ellipse of width 3", ElementKind::Ellipse, 3 } }) {
        const double byPainter = paintUs(k.kind, k.width, true, true);
        report(QStringLiteral("demo's %1, smoothed, one").arg(k.name),
            paintUs(k.kind, k.width, true, false), "us",
            QStringLiteral("demo's %1, smoothed, QPainter alone").arg(k.name), byPainter);
    }

    // The whole polyline stroked at once is measured on fewer points: at width 1000 it takes
    // seconds per hundred thousand.
    for (int width : { 1, 20, 1000 }) {
        const int referencePoints = width == 1 ? 1000000 : 20000;
        const double reference = strokeMs(polyline(referencePoints, width));
        const double before = residentMiB();
        const Element e = polyline(1000000, width);
        const double ms = paintMs(painter, e, screen);
        report(QStringLiteral("1 M random points, width %1, whole screen").arg(width), ms, "ms",
            QStringLiteral("one stroke of %1 k points").arg(referencePoints / 1000), reference);
        report(QStringLiteral("1 M random points, width %1, memory added").arg(width),
            residentMiB() - before, "MiB");
        report(QStringLiteral("1 M random points, width %1, 64 x 64 area").arg(width),
            paintMs(painter, e, QRect(600, 500, 64, 64)), "ms");
    }

    for (int names : { 2000, 16000, 100000 }) {
        ElementPainter fresh;
        QImage image(Screen, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < names; ++i) {
            const Element e = text(QStringLiteral("Text"), QStringLiteral("Font%1").arg(i), 12);
            fresh.bounds(e);
            fresh.paint(p, e);
        }
        report(QStringLiteral("texts in %1 new font names").arg(names), timer.nsecsElapsed() / 1e6,
            "ms");
    }

    {
        ElementPainter fresh;
        const Element e
            = text(QString(1 << 20, QLatin1Char('W')), QStringLiteral("DejaVu Sans"), 4096);
        QElapsedTimer timer;
        timer.start();
        fresh.bounds(e);
        report(QStringLiteral("1 MiB text at size 4096, bounds"), timer.nsecsElapsed() / 1e6, "ms");
        report(QStringLiteral("1 MiB text at size 4096, first paint"), paintMs(fresh, e, screen),
            "ms");
    }

    {
        ElementPainter fresh;
        const double before = residentMiB();
        QImage image(Screen, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        for (int i = 0; i < 30; ++i) {
            const Element e = text(QString::number(i) + QString(256 * 1024, QLatin1Char('x')),
                QStringLiteral("DejaVu Sans"), 14);
            fresh.bounds(e);
            fresh.paint(p, e);
        }
        report(QStringLiteral("30 distinct 256 KiB texts, memory kept"), residentMiB() - before,
            "MiB");
    }
    return 0;
}
