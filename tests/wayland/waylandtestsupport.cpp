/*
 * Passes pointer, screenshot and settling calls on to the current Desktop, reaches the renderer
 * and display through the library's own store, and brings the screen to a known state before a
 * test in startBackground().
 */
#include "waylandtestsupport.h"

#include "desktop.h"
#include "library.h"
#include "reconnection.h"
#include "waylanddisplay.h"

#include <QTest>

namespace wltest {

using onscreen::Desktop;

kavelo::SceneRenderer *renderer()
{
    return display() ? kavelo::backendOf(kavelo::store().renderer()) : nullptr;
}

kavelo::WaylandDisplay *display()
{
    // A display of another kind fails the cast and gives null, which renderer() also relies on for
    // its own null.
    return dynamic_cast<kavelo::WaylandDisplay *>(kavelo::displayOf(kavelo::store().renderer()));
}

void settle(int milliseconds)
{
    Desktop::current().settle(milliseconds);
}

QImage grabScreen()
{
    return Desktop::current().frame();
}

QRect layout()
{
    return Desktop::current().layout();
}

void startBackground(BackgroundWindow &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
    Kavelo_Clear();
    settle(50);
    // Exposed is not yet shown: the compositor shows the window once it has its first buffer.
    QTRY_VERIFY(
        x11test::count(grabScreen(), QRect(0, 0, 100000, 100000), BackgroundWindow::colour())
        > 10000);
    // Emptied last, so that a test counts only what arrives after the window is on the screen.
    window.notifications.clear();
    window.presses = 0;
}

void movePointer(int x, int y)
{
    Desktop::current().movePointer(QPoint(x, y));
}

void pressButton(int button)
{
    Desktop::current().setButton(button, true);
}

void releaseButton(int button)
{
    Desktop::current().setButton(button, false);
}

void click(int x, int y, int button)
{
    Desktop::current().click(QPoint(x, y), button);
}

} // namespace wltest
