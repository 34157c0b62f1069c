// Creation, painting and memory figures of the overlay on the display the library chooses (the
// X display, or a Wayland compositor with the layer shell):
//   create and first paint of 1,000 and 10,000 elements, one full repaint at 10,000 (also after
//   every element's colour changed), one element changed at 100 and at 10,000 (its colour; its
//   pen's width at 10,000), a drag over 1,000 (60 moves), resident memory per element (100,000
//   small ones; 10,000 demo ones with every cache filled), and creation alone (no painting).
// Two workloads: "small" elements (each within a 60-pixel box, at random places) and "demo"
// elements (random corners over the whole screen, as the demonstration program makes them).
// Each painting figure is printed beside a reference from the same run: filling one screen of
// pixels and sending it to a window of the display, the least any full repaint costs (X11 only).
// Figures taken under a compositing manager, or on Wayland, say so in their names.
#include "library.h"
#include "reconnection.h"
#include "x11display.h"
#ifdef KAVELO_HAVE_WAYLAND
#include "waylanddisplay.h"
#endif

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
#include <string>
#include <unistd.h>
#include <vector>

using kavelo::OverlayCore;
using kavelo::SceneRenderer;

namespace {

QRandomGenerator random(42);
int onlyKind = -1; // --kind N: only elements of kind N (0 point .. 5 text)

#ifdef KAVELO_HAVE_WAYLAND
SceneRenderer *wayland = nullptr; // drawing on a Wayland compositor
#endif

void serverSync()
{
#ifdef KAVELO_HAVE_WAYLAND
    if (wayland) {
        wayland->sync();
        return;
    }
#endif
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

bool composited = false; // a compositing manager runs
const char *backend = ""; // ", Wayland" on a Wayland compositor
double referenceMs = -1; // filling and sending one screen of pixels, if measured

// The benchmark command's line for one figure; the small workload keeps the plain name.
// reference: print the screen reference beside it.
void figure(const char *name, bool demo, double value, int decimals, const char *unit,
    bool reference = false)
{
    const char *manager = *backend ? backend : composited ? ", compositing manager" : "";
    if (reference && referenceMs >= 0)
        std::printf("KAVELO-BENCH\toverlay: %s%s%s\t%.*f\t%s\tone screen filled and sent%s\t%.2f\n",
            name, demo ? ", demo" : "", manager, decimals, value, unit, manager, referenceMs);
    else
        std::printf("KAVELO-BENCH\toverlay: %s%s%s\t%.*f\t%s\t-\t-\n", name, demo ? ", demo" : "",
            manager, decimals, value, unit);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// The floor of any full repaint: one screen of pixels filled in memory and sent to a window of
// the display (of the overlay's depth, mapped beneath everything), until the server has it.
double screenReferenceMs(const QRect &screen)
{
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root->root, 0, 0, uint16_t(screen.width()),
        uint16_t(screen.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
        XCB_CW_OVERRIDE_REDIRECT, values);
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    serverSync();

    QImage pixels(screen.size(), QImage::Format_RGB32);
    const size_t room = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rowsPerRequest = int(std::max<size_t>(1, room / size_t(pixels.bytesPerLine())));
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        pixels.fill(QColor::fromRgb(colour()));
        for (int top = 0; top < pixels.height(); top += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, pixels.height() - top);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(pixels.width()),
                uint16_t(rows), 0, int16_t(top), 0, root->root_depth,
                uint32_t(pixels.bytesPerLine() * rows), pixels.constScanLine(top));
        }
        serverSync();
        times.push_back(watch.wallMs());
    }
    xcb_free_gc(c, gc);
    xcb_destroy_window(c, window);
    serverSync();
    return median(times);
}

// Median time of one element changed among those there are: its colour, or its pen's width
// (widened), which changes its pixels and its bounds.
double oneChanged(SceneRenderer &renderer, int count, int samples,
    std::vector<double> *all = nullptr, bool widened = false)
{
    OverlayCore &core = kavelo::store();
    std::vector<double> one;
    const ElementID first = core.elements().begin()->first;
    for (int i = 0; i < samples; ++i) {
        const ElementID id = first + random.bounded(count);
        Stopwatch watch;
        if (widened)
            core.operation(KAVELO_OP_SETLINEWIDTH, id, 5 + i % 2);
        else
            core.operation(KAVELO_OP_SETCOLOR, id, int(colour()));
        renderer.flush();
        serverSync();
        one.push_back(watch.wallMs());
    }
    if (all)
        *all = one;
    return median(one);
}

void run(SceneRenderer &renderer, bool demo, const QRect &screen)
{
    OverlayCore &core = kavelo::store();
    const char *name = demo ? "demo" : "small";

    // Warm up: fonts, glyph caches and the first exposure of the windows are paid once.
    for (int i = 0; i < 200; ++i)
        make(core, i, demo, screen);
    renderer.flush();
    serverSync();

    // One element changed among 100, to set against the same among 10,000.
    core.clear();
    for (int i = 0; i < 100; ++i)
        make(core, i, demo, screen);
    renderer.flush();
    serverSync();
    const double oneOf100 = oneChanged(renderer, 100, 200);

    // A drag over 1,000: a filled square carried by 60 moves of 8 pixels, each painted and on
    // the display before the next.
    core.clear();
    for (int i = 0; i < 1000; ++i)
        make(core, i, demo, screen);
    const ElementID dragged = core.addRectangle(100, 100, 160, 160, 255);
    core.operation(KAVELO_OP_ISFILLED, dragged, 1);
    core.operation(KAVELO_OP_SETDRAGGABLE, dragged, 1);
    renderer.flush();
    serverSync();
    std::vector<double> moves;
    for (int i = 0; i < 60; ++i) {
        Stopwatch watch;
        // As the renderer does with what the pointer did: the store moves, the renderer draws.
        if (const kavelo::Element *moved = core.dragged(dragged, QPoint(8, 6)))
            renderer.changed(*moved);
        renderer.flush();
        serverSync();
        moves.push_back(watch.wallMs());
    }
    std::printf("%-6s drag over 1,000, 60 moves: median %.2f ms, 95th percentile %.2f ms\n", name,
        median(moves), percentile95(moves));
    figure("drag over 1,000, one move (95th percentile of 60)", demo, percentile95(moves), 2, "ms",
        true);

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
        const std::string label = std::string("create and first paint, ")
            + (count == 1000 ? "1,000" : "10,000") + " " + name;
        figure(label.c_str(), false, wallMs, 1, "ms", true);
    }

    // In turn with the same painted by one thread only, so that both meet the same load of the
    // machine.
    const SceneRenderer::Options options = renderer.options();
    const bool halves = options.paintingThreads > 1;
    std::vector<double> full, fullCpu, oneThread;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        renderer.repaintAll();
        serverSync();
        full.push_back(watch.wallMs());
        fullCpu.push_back(watch.cpuMs());
        if (halves) {
            renderer.setOptions({ .paintingThreads = 1, .keptPixelsCap = options.keptPixelsCap });
            Stopwatch alone;
            renderer.repaintAll();
            serverSync();
            oneThread.push_back(alone.wallMs());
            renderer.setOptions(options);
        }
    }
    std::printf("%-6s full repaint at 10,000 (median of 10): %8.2f ms (client cpu %.2f ms)\n", name,
        median(full), median(fullCpu));
    figure("full repaint at 10,000", demo, median(full), 2, "ms", true);
    if (halves) {
        std::printf("%-6s full repaint at 10,000, one painting thread: %8.2f ms\n", name,
            median(oneThread));
        figure(
            "full repaint at 10,000, one painting thread", demo, median(oneThread), 2, "ms", true);
    }

    // The same without the kept pixels of small elements: what keeping them gains.
    renderer.setOptions({ .paintingThreads = options.paintingThreads, .keptPixelsCap = 0 });
    std::vector<double> uncached;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        renderer.repaintAll();
        serverSync();
        uncached.push_back(watch.wallMs());
    }
    renderer.setOptions(options);
    renderer.repaintAll(); // pixels kept again for what follows
    renderer.repaintAll();
    serverSync();
    figure("full repaint at 10,000, no pixels kept", demo, median(uncached), 2, "ms", true);

    // The same after every element's colour changed: each drawn pixel differs from what the
    // windows show and is sent again (the figures above send only what differs, which is
    // nothing).
    std::vector<double> recoloured;
    for (int i = 0; i < 10; ++i) {
        for (const auto &[id, element] : core.elements())
            core.operation(KAVELO_OP_SETCOLOR, id, int(colour()));
        Stopwatch watch;
        renderer.repaintAll();
        serverSync();
        recoloured.push_back(watch.wallMs());
    }
    std::printf(
        "%-6s full repaint at 10,000, every colour changed: %8.2f ms\n", name, median(recoloured));
    figure("full repaint at 10,000, every colour changed", demo, median(recoloured), 2, "ms", true);

    std::vector<double> one;
    const double oneOf10000 = oneChanged(renderer, 10000, 200, &one);
    std::printf("%-6s one element changed at 10,000 (median of 200): %5.3f ms (max %.3f ms); at "
                "100: %5.3f ms\n",
        name, oneOf10000, *std::max_element(one.begin(), one.end()), oneOf100);
    figure("one element changed at 10,000", demo, oneOf10000, 3, "ms", true);
    figure("one element changed at 100", demo, oneOf100, 3, "ms", true);
    figure("one element changed, 10,000 / 100", demo, oneOf10000 / oneOf100, 2, "x");

    // A change of shape repaints the element's old and new bounds from nothing.
    const double widened = oneChanged(renderer, 10000, 100, nullptr, true);
    std::printf("%-6s one element widened at 10,000 (median of 100): %5.3f ms\n", name, widened);
    figure("one element widened at 10,000", demo, widened, 3, "ms", true);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.indexOf("--kind") > 0)
        onlyKind = args.value(args.indexOf("--kind") + 1).toInt();
    const bool smallOnly = args.contains("--small");
    OverlayCore &core = kavelo::store();
    auto *renderer = backendOf(core.renderer());
    if (!renderer) {
        std::fprintf(stderr, "bench_overlay needs a display: %s\n",
            core.renderer().whyNothingIsDrawn().c_str());
        return 1;
    }
    // --threads N: at most N painting threads (to compare with the default, the machine's).
    if (args.indexOf("--threads") > 0) {
        SceneRenderer::Options options = renderer->options();
        options.paintingThreads = args.value(args.indexOf("--threads") + 1).toInt();
        renderer->setOptions(options);
    }
    const QRect screen = core.renderer().primaryScreen();
    composited = renderer->translucent();
#ifdef KAVELO_HAVE_WAYLAND
    wayland = dynamic_cast<kavelo::WaylandDisplay *>(renderer->display()) ? renderer : nullptr;
    if (wayland) {
        backend = ", Wayland";
        std::printf("screen %dx%d, Wayland compositor\n", screen.width(), screen.height());
    }
#endif
    if (!*backend) {
        referenceMs = screenReferenceMs(screen);
        std::printf("screen %dx%d, %s; one screen filled and sent: %.2f ms\n", screen.width(),
            screen.height(), composited ? "compositing manager" : "no compositing manager",
            referenceMs);
    }
    // Memory with every cache filled, first, while no freed memory waits to be used again: 1,000
    // and then 10,000 demo elements, each time painted three times (kept pixels are made at the
    // second). Per element, what the 9,000 more took: what is made once (the surfaces' images,
    // fonts, the painting threads) is in both.
    const double empty = residentMiB();
    auto painted = [&](int count) {
        for (int i = int(core.elements().size()); i < count; ++i)
            make(core, i, true, screen);
        for (int i = 0; i < 3; ++i) {
            renderer->repaintAll();
            serverSync();
        }
        return residentMiB();
    };
    const double thousand = painted(1000);
    const double tenThousand = painted(10000);
    const double perElement = (tenThousand - thousand) * 1024 * 1024 / 9000;
    std::printf("resident memory at 1,000 and 10,000 demo elements, every cache filled: %.1f and "
                "%.1f MiB above %.1f MiB; per element: %.0f bytes\n",
        thousand - empty, tenThousand - empty, empty, perElement);
    figure("resident memory per element, every cache filled (10,000 against 1,000)", true,
        perElement, 0, "bytes");
    core.clear();
    renderer->flush();
    serverSync();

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
