/*
 * Turns raw presses, moves and releases into element messages, with the hit test choosing the
 * target. The first press on an element records it and its button until that button is released,
 * and decides whether a drag, click or double click can follow.
 */
#include "mouserouter.h"

#include "overlaycore.h"

namespace kavelo {

MouseRouter::MouseRouter(OverlayCore &core, std::function<ElementID(QPoint)> hitTest)
    : m_core(core)
    , m_hitTest(std::move(hitTest))
{ }

void MouseRouter::post(int message, ElementID id, QPoint position) const
{
    // Looked up for each message, so an element gone or hidden since the press gets none.
    const Element *element = m_core.find(id);
    if (!element || !element->shown())
        return;
    m_core.notifier().post(
        message, id, Kavelo_MakePosition(uint16_t(position.x()), uint16_t(position.y())));
}

void MouseRouter::press(QPoint position, Qt::MouseButton button, ulong timestamp)
{
    const ElementID id = m_hitTest(position);
    if (id < 0)
        return;
    post(WM_OVERLAYELEMENT_MOUSEDOWN, id, position);
    if (m_pressed >= 0)
        return; // another button is down already: that press owns the pointer
    m_pressed = id;
    m_pressedButton = button;
    m_pressTime = timestamp;
    m_last = position;
    m_dragged = false;
    m_doublePress = false;
    if (button == Qt::LeftButton && m_clicked == id
        && timestamp - m_clickPressTime <= ulong(m_doubleClickInterval)) {
        m_doublePress = true;
        // Together with m_doublePress, which holds back this press's click, this makes a quick
        // third press start afresh.
        m_clicked = -1;
        post(WM_OVERLAYELEMENT_DBLCLK, id, position);
    }
}

void MouseRouter::move(QPoint position, Qt::MouseButtons buttons)
{
    if (m_pressed >= 0 && m_pressedButton == Qt::LeftButton && (buttons & Qt::LeftButton)) {
        const Element *element = m_core.find(m_pressed);
        const QPoint delta = position - m_last;
        if (element && element->draggable && !delta.isNull()) {
            m_core.moveElement(m_pressed, delta.x(), delta.y());
            m_dragged = true;
        }
    }
    // Updated on every move, so a drag goes step by step: x from 10 to 13 to 15 moves the element
    // by 3, then 2.
    m_last = position;
    const ElementID id = m_hitTest(position);
    if (id >= 0)
        post(WM_OVERLAYELEMENT_MOUSEMOVE, id, position);
}

void MouseRouter::release(QPoint position, Qt::MouseButton button)
{
    if (m_pressed < 0 || button != m_pressedButton) {
        const ElementID id = m_hitTest(position);
        if (id >= 0)
            post(WM_OVERLAYELEMENT_MOUSEUP, id, position);
        return;
    }
    const ElementID id = m_pressed;
    m_pressed = -1;
    m_pressedButton = Qt::NoButton;
    post(WM_OVERLAYELEMENT_MOUSEUP, id, position);
    // A click needs the release to hit the pressed element too.
    if (button != Qt::LeftButton || m_dragged || m_doublePress || m_hitTest(position) != id)
        return;
    post(WM_OVERLAYELEMENT_CLICK, id, position);
    m_clicked = id;
    // The interval runs from press to press: presses at 1000 and 1400 are 400 apart, whenever the
    // release came.
    m_clickPressTime = m_pressTime;
}

void MouseRouter::reset()
{
    m_pressed = -1;
    m_pressedButton = Qt::NoButton;
    m_clicked = -1;
}

} // namespace kavelo
