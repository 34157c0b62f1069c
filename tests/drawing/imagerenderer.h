// A renderer that paints into two images as a display backend paints into its windows: each
// area cleared, clipped and painted, the image of what takes the pointer too while an element is
// click-through. Areas are painted as the renderer hands them over, overlapping ones again, and
// painted over when it asks for that.
#pragma once

#include "canvas.h"
#include "scenerenderer.h"

#include <QPainter>

namespace drawingtest {

class NoPointer : public kavelo::PointerFacts
{
public:
    void mouse(int, ElementID, QPoint) override { }
    const kavelo::Element *dragged(ElementID, QPoint) override { return nullptr; }
    const kavelo::Element *pointerOver(ElementID, bool) override { return nullptr; }
};

class ImageRenderer : public kavelo::SceneRenderer
{
public:
    // runLocked: the call lock of the test (none by default: one thread calls).
    ImageRenderer(
        kavelo::PointerFacts &facts, const QRect &screen,
        kavelo::RunLocked runLocked = [](const std::function<void()> &call) { call(); })
        : SceneRenderer(facts, std::move(runLocked))
        , colour(screen.size(), QImage::Format_ARGB32_Premultiplied)
        , input(screen.size(), QImage::Format_Alpha8)
        , m_screen(screen)
    {
        colour.fill(0);
        input.fill(0);
        setSceneArea(screen);
    }
    QRect primaryScreen() const override { return m_screen; }

    QImage colour, input;
    size_t areasPaintedOver = 0;
    std::vector<QRect> lastAreas; // as the last repaint handed them over

protected:
    void redraw(bool all, const std::vector<QRect> &dirty, bool inputFromColour) override
    {
        const std::vector<QRect> areas = all ? std::vector<QRect> { m_screen } : dirty;
        lastAreas = areas;
        const kavelo::AreaPainting paint
            = [this](QPainter &c, QPainter *i, const std::vector<QRect> &parts) {
                  paintAreas(c, i, parts);
              };
        // All at once, as the surfaces paint them: where they overlap, once.
        QRegion part;
        for (const QRect &area : areas)
            part += area.translated(-m_screen.topLeft());
        kavelo::paintCanvas(
            { &colour, 1.0, inputFromColour ? nullptr : &input, 1.0, m_screen.topLeft() }, part,
            paint);
    }
    // Over what is drawn, as the X11 overlay does.
    bool redrawOver(const std::vector<QRect> &areas) override
    {
        for (size_t i = 0; i < areas.size(); ++i) {
            const kavelo::AreaPainting paint
                = [this, i](QPainter &c, QPainter *, const std::vector<QRect> &parts) {
                      for (const QRect &part : parts)
                          paintOver(c, i, part);
                  };
            kavelo::paintCanvas({ &colour, 1.0, nullptr, 1.0, m_screen.topLeft() },
                QRegion(areas[i].translated(-m_screen.topLeft())), paint, true);
        }
        areasPaintedOver += areas.size();
        return true;
    }
    std::optional<QPoint> queryPointer() override { return std::nullopt; }

private:
    QRect m_screen;
};

} // namespace drawingtest
