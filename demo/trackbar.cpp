/*
 * Turns the slider's own actions, and the release of a step key or of the left button after a
 * press here, into one signal without arguments, so a receiver reads position() itself.
 */
#include "trackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace kavelodemo {

namespace {

bool isStepKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

TrackBar::TrackBar(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // actionTriggered comes when the slider position has moved but value() has not followed yet,
    // so receivers must read position() instead of value().
    connect(this, &QAbstractSlider::actionTriggered, this, &TrackBar::scrolled);
}

void TrackBar::keyReleaseEvent(QKeyEvent *event)
{
    QSlider::keyReleaseEvent(event);
    if (isStepKey(event->key()) && !event->isAutoRepeat())
        emit scrolled();
}

void TrackBar::mousePressEvent(QMouseEvent *event)
{
    QSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void TrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        emit scrolled();
    }
}

} // namespace kavelodemo
