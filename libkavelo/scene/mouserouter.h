// Turns pointer events on the overlay into the library's mouse notifications and drags.
//
// A press posts MOUSEDOWN to the topmost element under the pointer; a left press that follows a
// click on the same element within the double-click time also posts DBLCLK. A release posts
// MOUSEUP to the pressed element and, for the left button released over the element it was
// pressed on without dragging it, CLICK. Moves post MOUSEMOVE to the element under the pointer
// and, while the left button holds a draggable element, move it. Hidden elements get nothing.
#pragma once

#include "uKavelo.h"

#include <QPoint>

#include <functional>

namespace kavelo {

struct Element;
class PointerFacts;

class MouseRouter
{
public:
    // facts: where what the pointer does is told. element: the element of an id as the drawing
    // side knows it, or null. hitTest: the topmost shown element under a position that takes
    // the pointer, or -1. A drag moves the element through facts, which tells the renderer of
    // the change as of any other.
    MouseRouter(PointerFacts &facts, std::function<const Element *(ElementID)> element,
        std::function<ElementID(QPoint)> hitTest);

    void setDoubleClickInterval(int milliseconds) { m_doubleClickInterval = milliseconds; }

    void press(QPoint position, Qt::MouseButton button, ulong timestamp);
    void move(QPoint position, Qt::MouseButtons buttons);
    void release(QPoint position, Qt::MouseButton button);
    // The press ends without a release of its own (a touch the compositor took back): MOUSEUP
    // to the pressed element, and no click.
    void cancel(QPoint position);
    // Forgets pressed and clicked elements (all elements are gone).
    void reset();

private:
    void post(int message, ElementID id, QPoint position) const;

    PointerFacts &m_facts;
    std::function<const Element *(ElementID)> m_element;
    std::function<ElementID(QPoint)> m_hitTest;
    int m_doubleClickInterval = 400;

    ElementID m_pressed = -1;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
    QPoint m_last;
    bool m_dragged = false;
    bool m_doublePress = false;

    ElementID m_clicked = -1;
    ulong m_clickPressTime = 0;
    ulong m_pressTime = 0;
};

} // namespace kavelo
