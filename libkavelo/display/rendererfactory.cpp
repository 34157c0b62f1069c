/*
 * Decides which display systems may be drawn on and turns the first that answers into a scene
 * renderer. The environment and the build settings yield an ordered list of backends, each a
 * closure that opens its display plus a flag saying whether the environment names it. Those
 * closures are tried in order, and the same closures are then handed to a Reconnection, which
 * calls them again after a loss or a failed start. Reasons for failure gather in one string along
 * the way.
 */
#include "rendererfactory.h"

#ifdef KAVELO_HAVE_X11
#include "x11display.h"
#include "xcbconnection.h"
#endif
#ifdef KAVELO_HAVE_WAYLAND
#include "waylandconnection.h"
#include "waylanddisplay.h"
#endif

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kavelo {

namespace {

// A variable set to an empty string counts as not set.
bool named(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value;
}

} // namespace

Backends allowedBackends(PointerFacts &facts, RunLocked runLocked)
{
    Backends result;
    result.facts = &facts;
    result.runLocked = runLocked;
    std::string &why = result.why;
    std::vector<Backend> &list = result.list;
    const char *forced = std::getenv("KAVELO_BACKEND");
    // An empty KAVELO_BACKEND leaves the choice open, as if it were unset; with no choice forced,
    // both tests below hold and Wayland is listed, and so tried, before X11.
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
            list.push_back({ [](std::string &reason) -> std::unique_ptr<Display> {
                                auto connection = WaylandConnection::open(reason);
                                if (!connection)
                                    return nullptr;
                                return std::make_unique<WaylandDisplay>(std::move(connection));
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
        // Read once here and captured by value, so a display opened again later keeps the same
        // ratio.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && QGuiApplication::platformName() == QLatin1String("xcb")
            && QGuiApplication::primaryScreen())
            ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        // Listed even when DISPLAY is unset: X11 then gets its first try, but is not tried again
        // if that fails.
        list.push_back({ [ratio](std::string &reason) -> std::unique_ptr<Display> {
                            auto connection = XcbConnection::open(reason);
                            if (!connection)
                                return nullptr;
                            return std::make_unique<X11Display>(std::move(connection), ratio);
                        },
            named("DISPLAY") });
#else
        because("this build of the library has no X11 drawing");
#endif
    }
    (void)because;
    return result;
}

std::unique_ptr<SceneRenderer> connectFirst(Backends backends, std::string &why)
{
    std::vector<Backend> &list = backends.list;
    auto scene = [&backends](std::unique_ptr<Display> display, Reconnection::Connect connect,
                     std::string why) {
        auto renderer = std::make_unique<SceneRenderer>(
            *backends.facts, backends.runLocked, std::move(display));
        // Owned by the renderer as its QObject child. It must come after the display is handed
        // over, since its constructor looks at the scene's display to choose between waiting for a
        // loss and starting to retry.
        new Reconnection(*renderer, std::move(connect), backends.runLocked, std::move(why));
        return renderer;
    };
    bool anyNamed = false;
    for (Backend &backend : list) {
        std::string reason;
        // The winner's own closure goes along, so a lost display is reopened through the same
        // backend, never the other one.
        if (std::unique_ptr<Display> display = backend.connect(reason))
            return scene(std::move(display), std::move(backend.connect), std::string());
        why += (why.empty() ? "" : ", and ") + reason;
        anyNamed = anyNamed || backend.named;
    }
    // With no display named there is nothing to wait for: null tells the caller to give up, with
    // the reasons in why.
    if (!anyNamed)
        return nullptr;
    std::vector<Backend> named;
    for (Backend &backend : list) {
        if (backend.named)
            named.push_back(std::move(backend));
    }
    // Each retry goes through the named backends in list order, so whichever answers first is
    // drawn on.
    auto any = [named = std::move(named)](std::string &reason) -> std::unique_ptr<Display> {
        for (const Backend &backend : named) {
            if (std::unique_ptr<Display> display = backend.connect(reason))
                return display;
        }
        return nullptr;
    };
    return scene(nullptr, std::move(any), why + "; it is tried again until it answers");
}

} // namespace kavelo
