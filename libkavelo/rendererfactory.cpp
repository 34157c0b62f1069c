#include "renderer.h"

#include "librarythread.h"
#include "reconnectingrenderer.h"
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
#include <vector>

namespace kavelo {

namespace {

bool named(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value;
}

// A backend the environment allows, and how it opens its display.
struct Backend
{
    ReconnectingRenderer::Connect connect;
    // Whether the display it would open is named, so that it may answer later when it does not
    // now (a display that answers and does not suit is not tried again).
    bool named = false;
};

// The backends to try, in order: a compositor with the layer shell is drawn on natively and any
// other display through X11 (XWayland included); KAVELO_BACKEND=wayland or x11 forces one. Empty,
// with why, when the environment allows none.
std::vector<Backend> backends(PointerFacts &facts, QCoreApplication *app, std::string &why)
{
    const char *forced = std::getenv("KAVELO_BACKEND");
    if (forced && !*forced)
        forced = nullptr;
    const bool wayland = !forced || !std::strcmp(forced, "wayland");
    const bool x11 = !forced || !std::strcmp(forced, "x11");
    std::vector<Backend> list;
    if (!wayland && !x11) {
        why = std::string("KAVELO_BACKEND=") + forced + " names no backend (wayland or x11)";
        return list;
    }
    auto because
        = [&why](const std::string &reason) { why += (why.empty() ? "" : ", and ") + reason; };
    if (wayland) {
#ifdef KAVELO_HAVE_WAYLAND
        // A session without a compositor is no reason worth telling when X11 draws instead.
        if (forced || WaylandConnection::sessionNamed()) {
            list.push_back({ [&facts](std::string &reason) -> std::unique_ptr<SceneRenderer> {
                                auto connection = WaylandConnection::open(reason);
                                if (!connection)
                                    return nullptr;
                                return std::make_unique<WaylandRenderer>(
                                    facts, std::move(connection));
                            },
                named("WAYLAND_DISPLAY") || named("WAYLAND_SOCKET") });
        }
#else
        because("this build of the library has no Wayland drawing");
#endif
    }
    if (x11) {
#ifdef KAVELO_HAVE_X11
        // A Qt host on the xcb platform scales its own windows by its device pixel ratio: the
        // overlay's coordinates follow it, so that they match the host's screen.
        qreal ratio = 1.0;
        if (app && QGuiApplication::platformName() == QLatin1String("xcb")
            && QGuiApplication::primaryScreen())
            ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        list.push_back({ [&facts, ratio](std::string &reason) -> std::unique_ptr<SceneRenderer> {
                            auto connection = XcbConnection::open(reason);
                            if (!connection)
                                return nullptr;
                            return std::make_unique<X11Renderer>(
                                facts, std::move(connection), ratio);
                        },
            named("DISPLAY") });
#else
        because("this build of the library has no X11 drawing");
#endif
    }
    (void)app;
    (void)because;
    return list;
}

// Opens the first backend's display that answers and makes the renderer of it on this thread,
// which keeps opening that display again whenever it is lost. When none answers, and one of them
// is named, the renderer keeps trying them all in turn; else it is null, and why says why.
std::unique_ptr<ReconnectingRenderer> connectFirst(std::vector<Backend> list, std::string &why)
{
    bool anyNamed = false;
    for (Backend &backend : list) {
        std::string reason;
        if (std::unique_ptr<SceneRenderer> renderer = backend.connect(reason)) {
            return std::make_unique<ReconnectingRenderer>(
                std::move(backend.connect), std::move(renderer), std::string());
        }
        why += (why.empty() ? "" : ", and ") + reason;
        anyNamed = anyNamed || backend.named;
    }
    if (!anyNamed)
        return nullptr;
    std::vector<Backend> named;
    for (Backend &backend : list) {
        if (backend.named)
            named.push_back(std::move(backend));
    }
    auto any = [named = std::move(named)](std::string &reason) -> std::unique_ptr<SceneRenderer> {
        for (const Backend &backend : named) {
            if (std::unique_ptr<SceneRenderer> renderer = backend.connect(reason))
                return renderer;
        }
        return nullptr;
    };
    return std::make_unique<ReconnectingRenderer>(
        std::move(any), nullptr, why + "; it is tried again until it answers");
}

} // namespace

std::unique_ptr<Renderer> createPlatformRenderer(PointerFacts &facts)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !qobject_cast<QGuiApplication *>(app))
        return std::make_unique<HeadlessRenderer>(
            "the host's Qt application is no QGuiApplication, which drawing needs");
    std::string why;
    std::vector<Backend> list = backends(facts, app, why);
    if (list.empty())
        return std::make_unique<HeadlessRenderer>(why.empty() ? "no display is named" : why);

    // Without a Qt application the display is opened, and its events handled, on the library's
    // own thread; in a Qt host, in the host's event loop.
    if (!app) {
        bool none = false;
        std::unique_ptr<Renderer> renderer = startLibraryThread(
            [&list, &why, &none]() -> std::unique_ptr<ReconnectingRenderer> {
                auto renderer = connectFirst(std::move(list), why);
                none = !renderer;
                return renderer;
            });
        if (none)
            return std::make_unique<HeadlessRenderer>(why);
        if (!renderer)
            return std::make_unique<HeadlessRenderer>("Qt could not start on the library's thread");
        return renderer;
    }
    std::unique_ptr<ReconnectingRenderer> renderer = connectFirst(std::move(list), why);
    if (!renderer)
        return std::make_unique<HeadlessRenderer>(why);
    if (QThread::currentThread() == app->thread())
        renderer->start();
    else
        renderer->startOn(app->thread());
    return renderer;
}

} // namespace kavelo
