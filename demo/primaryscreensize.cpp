/*
 * Asks Qt for the primary screen on every call, so a changed or missing screen shows at the next
 * read.
 */
#include "primaryscreensize.h"

#include <QGuiApplication>
#include <QScreen>

namespace kavelodemo {

int PrimaryScreenSize::width() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

int PrimaryScreenSize::height() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().height() : 0;
}

} // namespace kavelodemo
