#include "library.h"

#include "callgate.h"
#include "librarythread.h"
#include "rendererfactory.h"

#include <QGuiApplication>
#include <QThread>

namespace kavelo {

namespace {

// A renderer made in the host's application must go before that application tears down.
void dropRenderer()
{
    store().hostApplicationEnded();
}

std::unique_ptr<Renderer> createPlatformRenderer(PointerFacts &facts)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !qobject_cast<QGuiApplication *>(app))
        return std::make_unique<HeadlessRenderer>(
            "the host's Qt application is no QGuiApplication, which drawing needs");
    Backends backends = allowedBackends(facts, callLock());
    if (backends.list.empty())
        return std::make_unique<HeadlessRenderer>(
            backends.why.empty() ? "no display is named" : backends.why);

    // Without a Qt application the display is opened, and its events handled, on the library's
    // own thread; in a Qt host, in the host's event loop.
    std::string why;
    if (!app) {
        bool none = false;
        std::unique_ptr<Renderer> renderer
            = startLibraryThread([&backends, &why, &none]() -> std::unique_ptr<SceneRenderer> {
                  auto renderer = connectFirst(std::move(backends), why);
                  none = !renderer;
                  return renderer;
              });
        if (none)
            return std::make_unique<HeadlessRenderer>(why);
        if (!renderer)
            return std::make_unique<HeadlessRenderer>("Qt could not start on the library's thread");
        return renderer;
    }
    std::unique_ptr<SceneRenderer> renderer = connectFirst(std::move(backends), why);
    if (!renderer)
        return std::make_unique<HeadlessRenderer>(why);
    if (QThread::currentThread() == app->thread())
        renderer->start();
    else
        renderer->startOn(app->thread());
    return renderer;
}

// The renderer for the store, made in the host's application when it has one.
std::unique_ptr<Renderer> makeRenderer(PointerFacts &facts)
{
    const bool hostApplication = QCoreApplication::instance() != nullptr;
    std::unique_ptr<Renderer> renderer = createPlatformRenderer(facts);
    if (hostApplication)
        qAddPostRoutine(dropRenderer);
    return renderer;
}

} // namespace

RunLocked callLock()
{
    return [](const std::function<void()> &call) {
        CallGate::run([&call] {
            call();
            return 0;
        });
    };
}

OverlayCore &store()
{
    static OverlayCore core(makeRenderer, &CallGate::keep);
    return core;
}

} // namespace kavelo
