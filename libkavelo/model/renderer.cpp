/*
 * Reports the primary screen's size at (0, 0), or an empty rectangle without one.
 */
#include "renderer.h"

#include <QGuiApplication>
#include <QScreen>

namespace kavelo {

QRect HeadlessRenderer::primaryScreen() const
{
    // A plain QCoreApplication has no screens.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? QRect(QPoint(0, 0), screen->geometry().size()) : QRect();
}

} // namespace kavelo
