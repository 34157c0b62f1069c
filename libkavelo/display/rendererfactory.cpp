#include "rendererfactory.h"

#ifdef KAVELO_HAVE_X11
#include "x11renderer.h"
#include "xcbconnection.h"
#endif
#ifdef KAVELO_HAVE_WAYLAND
#include "waylandconnection.h"
#include "waylandrenderer.h"
#endif

#include <QGuiApplication>
#include <QScreen>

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

} // namespace

Backends allowedBackends(PointerFacts &facts, RunLocked runLocked)
{
    Backends result;
    result.runLocked = runLocked;
    std::string &why = result.why;
    std::vector<Backend> &list = result.list;
    const char *forced = std::getenv("KAVELO_BACKEND");
    if (forced && !*forced)
        forced = nullptr;
    const bool wayland = !forced || !std::strcmp(forced, "wayland");
    const bool x11 = !forced || !std::strcmp(forced, "x11");
    if (!wayland && !x11) {
        why = std::string("KAVELO_BACKEND=") + forced + " names no backend (wayland or x11)";
        return result;
    }
    auto because
        = [&why](const std::string &reason) { why += (why.empty() ? "" : ", and ") + reason; };
    if (wayland) {
#ifdef KAVELO_HAVE_WAYLAND
        // A session without a compositor is no reason worth telling when X11 draws instead.
        if (forced || WaylandConnection::sessionNamed()) {
            list.push_back(
                { [&facts, runLocked](std::string &reason) -> std::unique_ptr<SceneRenderer> {
                     auto connection = WaylandConnection::open(reason);
                     if (!connection)
                         return nullptr;
                     return std::make_unique<WaylandRenderer>(
                         facts, runLocked, std::move(connection));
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
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QGuiApplication::platformName() == QLatin1String("xcb")
            && QGuiApplication::primaryScreen())
            ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        list.push_back(
            { [&facts, runLocked, ratio](std::string &reason) -> std::unique_ptr<SceneRenderer> {
                 auto connection = XcbConnection::open(reason);
                 if (!connection)
                     return nullptr;
                 return std::make_unique<X11Renderer>(
                     facts, runLocked, std::move(connection), ratio);
             },
                named("DISPLAY") });
#else
        because("this build of the library has no X11 drawing");
#endif
    }
    (void)because;
    (void)facts;
    return result;
}

std::unique_ptr<ReconnectingRenderer> connectFirst(Backends backends, std::string &why)
{
    std::vector<Backend> &list = backends.list;
    bool anyNamed = false;
    for (Backend &backend : list) {
        std::string reason;
        if (std::unique_ptr<SceneRenderer> renderer = backend.connect(reason)) {
            return std::make_unique<ReconnectingRenderer>(
                std::move(backend.connect), backends.runLocked, std::move(renderer), std::string());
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
        std::move(any), backends.runLocked, nullptr, why + "; it is tried again until it answers");
}

} // namespace kavelo
