// Creation, painting and memory figures of the overlay on the running X display:
//   create and first paint of 1,000 and 10,000 elements, one full repaint at 10,000, one element
//   changed at 10,000, resident memory per element, and creation alone (no painting).
// Two workloads: "small" elements (each within a 60-pixel box, at random places) and "demo"
// elements (random corners over the whole screen, as the demonstration program makes them).
#include "overlaycore.h"
#include "x11/x11renderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

using kavelo::OverlayCore;
using kavelo::X11Renderer;

namespace {

QRandomGenerator random(42);
int onlyKind = -1; // --kind N: only elements of kind N (0 point .. 5 text)

void serverSync()
{
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Wall time and this process's processor time (the X server's work is in the first only): on
// a busy machine the second is the steadier figure.
class Stopwatch
{
public:
    Stopwatch()
    {
        m_wall.start();
        m_cpu = cpuNow();
    }
    double wallMs() const { return m_wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return (cpuNow() - m_cpu) * 1e3; }

private:
    static double cpuNow()
    {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + t.tv_nsec / 1e9;
    }
    QElapsedTimer m_wall;
    double m_cpu;
};

double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

COLORREF colour()
{
    return COLORREF(random.bounded(1 << 24));
}

// One element of the workload, of each kind in turn.
ElementID make(OverlayCore &core, int i, bool demo, const QRect &screen)
{
    const int w = screen.width(), h = screen.height();
    const int x = random.bounded(w), y = random.bounded(h);
    auto other = [&](int v, int range, int limit) {
        return demo ? random.bounded(limit)
                    : std::clamp(v + random.bounded(-range, range + 1), 0, limit - 1);
    };
    ElementID id = -1;
    switch (onlyKind >= 0 ? onlyKind : i % 6) {
    case 0:
        id = core.addPoint(x, y, i % 3, colour());
        break;
    case 1:
        id = core.addLine(x, y, other(x, 60, w), other(y, 60, h), colour());
        core.operation(KAVELO_OP_SETLINEWIDTH, id, 1 + random.bounded(4));
        break;
    case 2:
        id = core.addRectangle(x, y, other(x, 60, w), other(y, 60, h), colour());
        core.operation(KAVELO_OP_SETLINEWIDTH, id, 1 + random.bounded(3));
        break;
    case 3:
        id = core.addEllipse(x, y, other(x, 60, w), other(y, 60, h), colour());
        core.operation(KAVELO_OP_SETLINEWIDTH, id, 1 + random.bounded(3));
        break;
    case 4: {
        std::vector<QPoint> points { { x, y } };
        for (int k = 0; k < 4; ++k)
            points.emplace_back(other(x, 60, w), other(y, 60, h));
        id = core.addPolyline(points, colour());
        break;
    }
    default:
        id = core.addText(
            x, y, "Test", "Arial", 8 + random.bounded(30), i % 4 == 0, i % 3 == 0, colour());
        break;
    }
    return id;
}

// The benchmark command's line for one figure; the small workload keeps the plain name.
void figure(const char *name, bool demo, double value, int decimals, const char *unit)
{
    std::printf("KAVELO-BENCH\toverlay: %s%s\t%.*f\t%s\t-\t-\n", name, demo ? ", demo" : "",
        decimals, value, unit);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(X11Renderer &renderer, bool demo, const QRect &screen)
{
    OverlayCore &core = OverlayCore::instance();
    const char *name = demo ? "demo" : "small";

    // Warm up: fonts, glyph caches and the first exposure of the windows are paid once.
    for (int i = 0; i < 200; ++i)
        make(core, i, demo, screen);
    renderer.flush();
    serverSync();

    for (int count : { 1000, 10000 }) {
        core.clear();
        renderer.flush();
        serverSync();
        Stopwatch watch;
        for (int i = 0; i < count; ++i)
            make(core, i, demo, screen);
        renderer.flush();
        serverSync();
        const double wallMs = watch.wallMs();
        std::printf("%-6s create and first paint of %6d elements: %8.1f ms (client cpu %.1f ms)\n",
            name, count, wallMs, watch.cpuMs());
        std::printf("KAVELO-BENCH\toverlay: create and first paint, %s %s\t%.1f\tms\t-\t-\n",
            count == 1000 ? "1,000" : "10,000", name, wallMs);
    }

    std::vector<double> full, fullCpu;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        renderer.repaintAll();
        serverSync();
        full.push_back(watch.wallMs());
        fullCpu.push_back(watch.cpuMs());
    }
    std::printf("%-6s full repaint at 10,000 (median of 10): %8.2f ms (client cpu %.2f ms)\n", name,
        median(full), median(fullCpu));
    figure("full repaint at 10,000", demo, median(full), 2, "ms");

    std::vector<double> one, oneCpu;
    const ElementID first = core.elements().begin()->first;
    for (int i = 0; i < 200; ++i) {
        const ElementID id = first + random.bounded(10000);
        Stopwatch watch;
        core.operation(KAVELO_OP_SETCOLOR, id, int(colour()));
        renderer.flush();
        serverSync();
        one.push_back(watch.wallMs());
        oneCpu.push_back(watch.cpuMs());
    }
    std::printf("%-6s one element changed at 10,000 (median of 200): %5.3f ms (client cpu %.3f ms, "
                "max %.3f ms)\n",
        name, median(one), median(oneCpu), *std::max_element(one.begin(), one.end()));
    figure("one element changed at 10,000", demo, median(one), 3, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.indexOf("--kind") > 0)
        onlyKind = args.value(args.indexOf("--kind") + 1).toInt();
    const bool smallOnly = args.contains("--small");
    OverlayCore &core = OverlayCore::instance();
    auto *renderer = dynamic_cast<X11Renderer *>(&core.renderer());
    if (!renderer) {
        std::fprintf(stderr, "bench_overlay needs an X display (the xcb platform)\n");
        return 1;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::printf("screen %dx%d, %s\n", screen.width(), screen.height(),
        renderer->translucent() ? "compositing manager" : "no compositing manager");
    run(*renderer, false, screen);
    if (smallOnly)
        return 0;
    run(*renderer, true, screen);

    // Memory: resident size before and after 100,000 small elements, painted.
    core.clear();
    renderer->flush();
    serverSync();
    const double before = residentMiB();
    for (int i = 0; i < 100000; ++i)
        make(core, i, false, screen);
    renderer->flush();
    serverSync();
    const double after = residentMiB();
    std::printf("resident memory per element (100,000 small): %.0f bytes\n",
        (after - before) * 1024 * 1024 / 100000);
    figure(
        "resident memory per element", false, (after - before) * 1024 * 1024 / 100000, 0, "bytes");

    // Creation alone: the renderer only marks areas, painting waits for the event loop.
    core.clear();
    renderer->flush();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100000; ++i)
        core.addRectangle(i % 1000, i % 700, i % 1000 + 20, i % 700 + 20, 255);
    const double elapsed = timer.nsecsElapsed() / 1e9;
    std::printf("creation without painting: %.0f elements per second\n", 100000 / elapsed);
    figure("creation without painting", false, 100000 / elapsed, 0, "elements/s");
    core.clear();
    renderer->flush();
    return 0;
}
