// A horizontal track bar that reports every scroll the way the demo's grid expects: once for every
// step, page or move of the user (key, click on the groove, drag, wheel), and once more when the
// key is released or the mouse button let go, whether or not the position changed.
#pragma once

#include <QSlider>

namespace kavelodemo {

class TrackBar : public QSlider
{
    Q_OBJECT

public:
    explicit TrackBar(QWidget *parent = nullptr);

    // The position the last report is about (already moved when scrolled() is emitted).
    int position() const { return sliderPosition(); }

signals:
    void scrolled();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace kavelodemo
