// Pointer input on the overlay under a bare X server, where only X11 can tell: a click on an
// element leaves the focus where it was. What every desktop carries alike (moves and clicks over
// neighbouring and stacked elements, click-through, drags, auto-hide) is tests/onscreen's.
#include "onscreensupport.h"

#include "overlaycore.h"
#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QStyleHints>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace onscreen;

class TestOverlayPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickTakesNoFocus();

private:
    BackgroundWindow m_background;
};

void TestOverlayPointer::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    startBackground(m_background);
}

void TestOverlayPointer::init()
{
    Kavelo_Clear();
    desktop().movePointer({ 1200, 1000 });
    // Two clicks of different tests must not make a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    desktop().settle();
    m_background.notifications.clear();
    m_background.presses = 0;
}

void TestOverlayPointer::clickTakesNoFocus()
{
    m_background.activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    desktop().click({ 150, 150 });
    QTRY_VERIFY(!m_background.mouse(id).empty());
    desktop().settle();
    QCOMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    for (const auto &window : x11Display()->windows())
        QVERIFY(!window->owns(focused));
}

QTEST_MAIN(TestOverlayPointer)
#include "tst_overlaypointer.moc"
