// Pointer input on the overlay under a bare X server, where only X11 can tell: the focus, and
// moves and clicks over neighbouring and stacked elements. What every desktop carries alike is
// tests/onscreen's.
#include "x11testsupport.h"

#include "overlaycore.h"
#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QStyleHints>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace x11test;

class TestOverlayPointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clickTakesNoFocus();
    void noDoubleClickAcrossElements();
    void moveOverElement();
    void clickThroughAboveClickableElement();

private:
    BackgroundWindow m_background;
};

void TestOverlayPointer::initTestCase()
{
    QVERIFY2(renderer(), "the library does not use the X11 renderer");
    m_background.start();
}

void TestOverlayPointer::init()
{
    Kavelo_Clear();
    movePointer(1200, 1000);
    // Two clicks of different tests must not make a double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    settle();
    m_background.notifications.clear();
    m_background.presses = 0;
}

void TestOverlayPointer::clickTakesNoFocus()
{
    m_background.activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 200, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    settle();
    click(150, 150);
    QTRY_VERIFY(!m_background.mouse(id).empty());
    settle();
    QCOMPARE(QGuiApplication::focusWindow(), m_background.windowHandle());
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    for (const auto &window : display()->windows())
        QVERIFY(!window->owns(focused));
}

void TestOverlayPointer::noDoubleClickAcrossElements()
{
    const ElementID left = Kavelo_Rectangle(100, 300, 150, 350, 255);
    const ElementID right = Kavelo_Rectangle(152, 300, 200, 350, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, left, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, right, 1, 0, 0);
    settle();
    click(148, 320);
    click(154, 320);
    QTRY_VERIFY(!m_background.mouse(right).empty()
        && m_background.mouse(right).back().message == WM_OVERLAYELEMENT_CLICK);
    for (const Notification &n : m_background.notifications)
        QVERIFY(n.message != WM_OVERLAYELEMENT_DBLCLK);
}

void TestOverlayPointer::moveOverElement()
{
    const ElementID id = Kavelo_Line(100, 700, 400, 700, 255);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 5, 0, 0);
    settle();
    movePointer(200, 700);
    movePointer(250, 701);
    movePointer(250, 720); // off the line: nothing
    QTRY_COMPARE(m_background.mouse(id).size(), size_t(2));
    const auto n = m_background.mouse(id);
    QCOMPARE(n[0].message, WM_OVERLAYELEMENT_MOUSEMOVE);
    QCOMPARE(n[0].x(), 200);
    QCOMPARE(n[1].x(), 250);
    QCOMPARE(n[1].y(), 701);
}

void TestOverlayPointer::clickThroughAboveClickableElement()
{
    const ElementID below = Kavelo_Rectangle(100, 100, 200, 200, 255);
    const ElementID above = Kavelo_Rectangle(150, 150, 250, 250, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, below, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, above, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, above, 1, 0, 0);
    settle();
    click(175, 175);
    QTRY_VERIFY(!m_background.mouse(below).empty());
    click(225, 225);
    QTRY_COMPARE(m_background.presses, 1);
    QVERIFY(m_background.mouse(above).empty());
}

QTEST_MAIN(TestOverlayPointer)
#include "tst_overlaypointer.moc"
