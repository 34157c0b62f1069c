// A display of two images, painted as a display backend's surfaces are: each frame's region
// cleared, clipped and painted, the image of what takes the pointer too while an element is
// click-through, and painted over when the scene asks for that. ImageRenderer is the scene drawing
// on it, as the library's renderer draws on a backend.
#pragma once

#include "display.h"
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

class ImageDisplay : public kavelo::Display
{
public:
    explicit ImageDisplay(const QRect &screen)
        : colour(screen.size(), QImage::Format_ARGB32_Premultiplied)
        , input(screen.size(), QImage::Format_Alpha8)
        , m_screen(screen)
    {
        colour.fill(0);
        input.fill(0);
    }

    QImage colour, input;
    size_t areasPaintedOver = 0;
    std::vector<QRect> lastAreas; // as the last frame painted from nothing handed them over
    QRegion painted; // every frame's areas since the test last cleared it

    const char *name() const override { return "the test's image"; }
    void attach(Scene &) override { }
    bool lost() const override { return false; }
    std::vector<Output> outputs() const override { return { { m_screen, 1.0 } }; }
    QRect primaryScreen() const override { return m_screen; }
    bool translucent() const override { return false; }
    // Over what is drawn, as the X11 overlay does.
    bool paintsOver() const override { return true; }
    void beginFrame(const Frame &frame, std::vector<kavelo::CanvasPart> &parts) override
    {
        // All at once, as the surfaces paint them: where they overlap, once.
        QRegion part;
        for (const QRect &area : frame.areas)
            part += area.translated(-m_screen.topLeft());
        painted += part.translated(m_screen.topLeft());
        if (frame.over) {
            ++areasPaintedOver;
            parts.push_back({ { &colour, 1.0, nullptr, 1.0, m_screen.topLeft() }, part });
            return;
        }
        lastAreas.assign(frame.areas.begin(), frame.areas.end());
        parts.push_back(
            { { &colour, 1.0, frame.inputFromColour ? nullptr : &input, 1.0, m_screen.topLeft() },
                part });
    }
    void endFrame() override { }
    std::optional<QPoint> queryPointer() override { return std::nullopt; }

private:
    QRect m_screen;
};

class ImageRenderer : public kavelo::SceneRenderer
{
public:
    // runLocked: the call lock of the test (none by default: one thread calls).
    ImageRenderer(
        kavelo::PointerFacts &facts, const QRect &screen,
        kavelo::RunLocked runLocked = [](const std::function<void()> &call) { call(); })
        : SceneRenderer(facts, std::move(runLocked), std::make_unique<ImageDisplay>(screen))
        , image(static_cast<ImageDisplay &>(*display()))
        , colour(image.colour)
        , input(image.input)
        , areasPaintedOver(image.areasPaintedOver)
        , lastAreas(image.lastAreas)
    { }

    ImageDisplay &image;
    QImage &colour, &input;
    size_t &areasPaintedOver;
    std::vector<QRect> &lastAreas;
};

} // namespace drawingtest
