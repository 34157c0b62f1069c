/*
 * Makes a window see-through and lets clicks pass it, where the platform can show that.
 * SetWindowTransparency() first asks WindowOpacityAvailable(), which on X11 depends on a running
 * compositor, and changes nothing when the answer is no.
 */
#include "windowtransparency.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// Higher percentages give lower alpha: 0 gives 255, 50 gives 12750 / 100 = 127 (rounded down) and
// 100 gives 0. Values outside 0 to 100 count as the nearer end.
int TransparencyAlpha(int percent)
{
    const int clamped = std::clamp(percent, 0, 100);
    return (100 - clamped) * 255 / 100;
}

bool WindowOpacityAvailable(const QString &platformName, bool x11CompositorRunning)
{
    if (platformName == QLatin1String("xcb"))
        return x11CompositorRunning;
    return platformName.startsWith(QLatin1String("wayland"));
}

bool X11CompositorRunning(QWidget *window)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // The interface is null when the application does not run on X11.
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();

    // The screen whose root window holds this window; the first one if that cannot be told.
    int screenNumber = 0;
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection,
        xcb_get_geometry(connection, static_cast<xcb_drawable_t>(window->winId())), nullptr);
    if (geometry) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
            if (it.data->root == geometry->root) {
                screenNumber = i;
                break;
            }
        }
        std::free(geometry);
    }

    // A compositing manager owns this selection for its screen, so an owner means one is running;
    // screen 0 has "_NET_WM_CM_S0".
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    std::free(atom);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

bool SetWindowTransparency(QWidget *window, int percent, bool clickThrough)
{
    if (!window)
        return false;
    const QString platform = QGuiApplication::platformName();
    const bool onX11 = platform == QLatin1String("xcb");
    // The && keeps the X11 queries from being made on other platforms.
    if (!WindowOpacityAvailable(platform, onX11 && X11CompositorRunning(window)))
        return false;

    window->setWindowOpacity(TransparencyAlpha(percent) / 255.0);
    // Changing the flag on the platform window keeps the widget from being re-created.
    if (QWindow *handle = window->windowHandle()) {
        // Compared first so that an unchanged flag is not set again.
        if (handle->flags().testFlag(Qt::WindowTransparentForInput) != clickThrough)
            handle->setFlag(Qt::WindowTransparentForInput, clickThrough);
    } else {
        // Without a platform window yet, the flag is kept on the widget for when one is created.
        window->setWindowFlag(Qt::WindowTransparentForInput, clickThrough);
    }
    return true;
}
