#include "renderer.h"

#include "x11/x11renderer.h"

#include <QGuiApplication>

namespace kavelo {

std::unique_ptr<Renderer> createPlatformRenderer(OverlayCore &core)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app && QGuiApplication::platformName() == QLatin1String("xcb")
        && app->nativeInterface<QNativeInterface::QX11Application>())
        return std::make_unique<X11Renderer>(core);
    return std::make_unique<HeadlessRenderer>();
}

} // namespace kavelo
