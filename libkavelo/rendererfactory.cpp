#include "renderer.h"

#ifdef KAVELO_HAVE_X11
#include "x11/x11renderer.h"
#endif

#include <QGuiApplication>

namespace kavelo {

const char *const noApplicationReason = "the host has no Qt application on the xcb platform";

std::unique_ptr<Renderer> createPlatformRenderer(OverlayCore &core)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
#ifndef KAVELO_HAVE_X11
    (void)core;
    (void)app;
    return std::make_unique<HeadlessRenderer>("this build of the library has no X11 drawing");
#else
    if (app && QGuiApplication::platformName() == QLatin1String("xcb")
        && app->nativeInterface<QNativeInterface::QX11Application>())
        return std::make_unique<X11Renderer>(core);
    if (!app)
        return std::make_unique<HeadlessRenderer>(noApplicationReason);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<HeadlessRenderer>("Qt's xcb platform gives no X11 connection");
    return std::make_unique<HeadlessRenderer>(
        "the host's Qt platform is " + QGuiApplication::platformName().toStdString() + ", not xcb");
#endif
}

} // namespace kavelo
