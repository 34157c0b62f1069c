// A renderer that paints into two images as a display backend paints into its windows: each
// area cleared, clipped and painted, the image of what takes the pointer too while an element is
// click-through. Areas are painted as the renderer hands them over, overlapping ones again, and
// painted over when it asks for that.
#pragma once

#include "drawing/scenerenderer.h"

#include <QPainter>

namespace drawingtest {

class NoPointer : public kavelo::PointerFacts
{
public:
    void mouse(int, ElementID, QPoint) override { }
    void dragged(ElementID, QPoint) override { }
    void pointerOver(ElementID, bool) override { }
};

class ImageRenderer : public kavelo::SceneRenderer
{
public:
    ImageRenderer(kavelo::PointerFacts &facts, const QRect &screen)
        : SceneRenderer(facts)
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
    void redraw(bool all, const std::vector<QRect> &dirty, bool inputFromBounding) override
    {
        const std::vector<QRect> areas = all ? std::vector<QRect> { m_screen } : dirty;
        lastAreas = areas;
        QPainter painter(&colour);
        QPainter inputPainter(&input);
        for (const QRect &area : areas) {
            for (QPainter *p : { &painter, &inputPainter }) {
                p->setClipping(false);
                p->setCompositionMode(QPainter::CompositionMode_Source);
                p->fillRect(area, Qt::transparent);
                p->setCompositionMode(QPainter::CompositionMode_SourceOver);
                p->setClipRect(area);
            }
            paintArea(painter, inputFromBounding ? nullptr : &inputPainter, area);
        }
    }
    // Over what is drawn, as the X11 overlay does.
    bool redrawOver(const std::vector<QRect> &areas) override
    {
        QPainter painter(&colour);
        for (size_t i = 0; i < areas.size(); ++i) {
            painter.setClipRect(areas[i]);
            paintOver(painter, i, areas[i]);
        }
        areasPaintedOver += areas.size();
        return true;
    }
    std::optional<QPoint> queryPointer() override { return std::nullopt; }

private:
    QRect m_screen;
};

} // namespace drawingtest
