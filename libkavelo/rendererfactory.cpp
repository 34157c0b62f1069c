#include "renderer.h"

#include "callgate.h"
#include "librarythread.h"
#include "overlaycore.h"
#ifdef KAVELO_HAVE_X11
#include "x11/x11renderer.h"
#include "x11/xcbconnection.h"
#endif
#ifdef KAVELO_HAVE_WAYLAND
#include "wayland/waylandconnection.h"
#include "wayland/waylandrenderer.h"
#endif

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace kavelo {

namespace {

template <typename R> class Threaded : public ThreadedRenderer
{
public:
    explicit Threaded(std::unique_ptr<R> renderer)
        : m_renderer(std::move(renderer))
    { }
    Renderer &renderer() override { return *m_renderer; }
    void start() override { m_renderer->start(); }

private:
    std::unique_ptr<R> m_renderer;
};

// Makes a renderer with make and starts it where its events are to be handled: the host's event
// loop when it has a Qt application, else the library's own thread (where it is made, too).
template <typename R, typename Make>
std::unique_ptr<Renderer> startRenderer(QCoreApplication *app, Make make)
{
    if (!app) {
        std::unique_ptr<Renderer> renderer
            = startLibraryThread([make]() -> std::unique_ptr<ThreadedRenderer> {
                  return std::make_unique<Threaded<R>>(make());
              });
        if (!renderer)
            return std::make_unique<HeadlessRenderer>("Qt could not start on the library's thread");
        return renderer;
    }
    std::unique_ptr<R> renderer = make();
    if (QThread::currentThread() == app->thread()) {
        renderer->start();
    } else {
        renderer->moveToThread(app->thread());
        R *moved = renderer.get();
        // Under the call lock, as every call that changes what it reads.
        QMetaObject::invokeMethod(
            moved,
            [moved] {
                CallGate::run([moved] {
                    moved->start();
                    return 0;
                });
            },
            Qt::QueuedConnection);
    }
    return renderer;
}

// Holds a connection until the renderer is made, on whichever thread that is.
template <typename C> std::shared_ptr<std::unique_ptr<C>> held(std::unique_ptr<C> connection)
{
    return std::make_shared<std::unique_ptr<C>>(std::move(connection));
}

} // namespace

std::unique_ptr<Renderer> createPlatformRenderer(OverlayCore &core)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !qobject_cast<QGuiApplication *>(app))
        return std::make_unique<HeadlessRenderer>(
            "the host's Qt application is no QGuiApplication, which drawing needs");
    // KAVELO_BACKEND=wayland or x11 forces one backend; otherwise a compositor with the layer
    // shell is drawn on natively and any other display through X11 (XWayland included).
    const char *forced = std::getenv("KAVELO_BACKEND");
    if (forced && !*forced)
        forced = nullptr;
    const bool wayland = !forced || !std::strcmp(forced, "wayland");
    const bool x11 = !forced || !std::strcmp(forced, "x11");
    if (!wayland && !x11)
        return std::make_unique<HeadlessRenderer>(
            std::string("KAVELO_BACKEND=") + forced + " names no backend (wayland or x11)");
    std::string why;
    auto because
        = [&why](const std::string &reason) { why += (why.empty() ? "" : ", and ") + reason; };
    if (wayland) {
#ifdef KAVELO_HAVE_WAYLAND
        std::string reason;
        // A session without a compositor is no reason worth telling when X11 draws instead.
        if (forced || WaylandConnection::sessionNamed()) {
            if (auto connection = WaylandConnection::open(reason)) {
                auto shared = held(std::move(connection));
                return startRenderer<WaylandRenderer>(app, [&core, shared] {
                    return std::make_unique<WaylandRenderer>(core, std::move(*shared));
                });
            }
            because(reason);
        }
#else
        because("this build of the library has no Wayland drawing");
#endif
    }
    if (x11) {
#ifdef KAVELO_HAVE_X11
        std::string reason;
        if (auto connection = XcbConnection::open(reason)) {
            // A Qt host on the xcb platform scales its own windows by its device pixel ratio:
            // the overlay's coordinates follow it, so that they match the host's screen.
            qreal ratio = 1.0;
            if (app && QGuiApplication::platformName() == QLatin1String("xcb")
                && QGuiApplication::primaryScreen())
                ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
            auto shared = held(std::move(connection));
            return startRenderer<X11Renderer>(app, [&core, shared, ratio] {
                return std::make_unique<X11Renderer>(core, std::move(*shared), ratio);
            });
        }
        because(reason);
#else
        because("this build of the library has no X11 drawing");
#endif
    }
    if (why.empty())
        why = "no display is named";
    return std::make_unique<HeadlessRenderer>(why);
}

} // namespace kavelo
