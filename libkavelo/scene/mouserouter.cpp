/*
 * Follows one press at a time and derives clicks, double clicks and drags from it. press records
 * the element, button and time, move turns further positions into drags, and release or cancel
 * ends the press. A completed click is remembered, so that the next press can be told as a double
 * click.
 */
#include "mouserouter.h"

#include "element.h"
#include "renderer.h"

namespace kavelo {

MouseRouter::MouseRouter(PointerFacts &facts, std::function<const Element *(ElementID)> element,
    std::function<ElementID(QPoint)> hitTest)
    : m_facts(facts)
    , m_element(std::move(element))
    , m_hitTest(std::move(hitTest))
{ }

void MouseRouter::post(int message, ElementID id, QPoint position) const
{
    m_facts.mouse(message, id, position);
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
    // Measured from press to press: with an interval of 400, a press at 1000 and one at 1400 pair
    // up, one at 1401 does not.
    if (button == Qt::LeftButton && m_clicked == id
        && timestamp - m_clickPressTime <= ulong(m_doubleClickInterval)) {
        m_doublePress = true;
        // Forgotten here, and release posts no click for this press, so a third quick press starts
        // anew instead of pairing again.
        m_clicked = -1;
        post(WM_OVERLAYELEMENT_DBLCLK, id, position);
    }
}

void MouseRouter::move(QPoint position, Qt::MouseButtons buttons)
{
    if (m_pressed >= 0 && m_pressedButton == Qt::LeftButton && (buttons & Qt::LeftButton)) {
        const Element *element = m_element(m_pressed);
        const QPoint delta = position - m_last;
        if (element && element->draggable && !delta.isNull()) {
            m_facts.dragged(m_pressed, delta);
            m_dragged = true;
        }
    }
    // Updated even when nothing is dragged, so that the next delta covers only the newest step.
    m_last = position;
    const ElementID id = m_hitTest(position);
    if (id >= 0)
        post(WM_OVERLAYELEMENT_MOUSEMOVE, id, position);
}

void MouseRouter::release(QPoint position, Qt::MouseButton button)
{
    // A button that does not own the press is told to the element under the pointer, and the press
    // goes on.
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
    if (button != Qt::LeftButton || m_dragged || m_doublePress || m_hitTest(position) != id)
        return;
    post(WM_OVERLAYELEMENT_CLICK, id, position);
    m_clicked = id;
    // The press's time, not the release's, as press compares it with the next press.
    m_clickPressTime = m_pressTime;
}

void MouseRouter::cancel(QPoint position)
{
    if (m_pressed < 0)
        return;
    post(WM_OVERLAYELEMENT_MOUSEUP, m_pressed, position);
    m_pressed = -1;
    m_pressedButton = Qt::NoButton;
}

void MouseRouter::reset()
{
    // m_dragged and m_doublePress may keep old values, as press sets both before release reads
    // them.
    m_pressed = -1;
    m_pressedButton = Qt::NoButton;
    m_clicked = -1;
}

} // namespace kavelo
