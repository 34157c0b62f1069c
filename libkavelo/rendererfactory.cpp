#include "renderer.h"

#include "librarythread.h"
#include "overlaycore.h"
#ifdef KAVELO_HAVE_X11
#include "x11/x11renderer.h"
#include "x11/xcbconnection.h"
#endif

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace kavelo {

#ifdef KAVELO_HAVE_X11
namespace {

class ThreadedX11Renderer : public ThreadedRenderer
{
public:
    ThreadedX11Renderer(OverlayCore &core, std::unique_ptr<XcbConnection> connection)
        : m_renderer(core, std::move(connection))
    { }
    Renderer &renderer() override { return m_renderer; }
    void start() override { m_renderer.start(); }

private:
    X11Renderer m_renderer;
};

} // namespace
#endif

std::unique_ptr<Renderer> createPlatformRenderer(OverlayCore &core)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !qobject_cast<QGuiApplication *>(app))
        return std::make_unique<HeadlessRenderer>(
            "the host's Qt application is no QGuiApplication, which drawing needs");
#ifndef KAVELO_HAVE_X11
    (void)core;
    return std::make_unique<HeadlessRenderer>("this build of the library has no X11 drawing");
#else
    std::string why;
    std::unique_ptr<XcbConnection> connection = XcbConnection::open(why);
    if (!connection)
        return std::make_unique<HeadlessRenderer>(why);
    if (!app) {
        auto shared = std::make_shared<std::unique_ptr<XcbConnection>>(std::move(connection));
        std::unique_ptr<Renderer> renderer = startLibraryThread([&core, shared] {
            return std::make_unique<ThreadedX11Renderer>(core, std::move(*shared));
        });
        if (!renderer)
            return std::make_unique<HeadlessRenderer>("Qt could not start on the library's thread");
        return renderer;
    }
    // A Qt host on the xcb platform scales its own windows by its device pixel ratio: the
    // overlay's coordinates follow it, so that they match the host's screen.
    qreal ratio = 1.0;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::primaryScreen())
        ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    auto renderer = std::make_unique<X11Renderer>(core, std::move(connection), ratio);
    // The host's event loop handles the display's events.
    if (QThread::currentThread() == app->thread()) {
        renderer->start();
    } else {
        renderer->moveToThread(app->thread());
        X11Renderer *moved = renderer.get();
        QMetaObject::invokeMethod(moved, [moved] { moved->start(); }, Qt::QueuedConnection);
    }
    return renderer;
#endif
}

} // namespace kavelo
