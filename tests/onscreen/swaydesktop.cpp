// Headless sway (tests/support/headlesssway.sh): frames through grim, the pointer through the
// compositor's virtual pointer protocol.
#include "desktop.h"

#include "layersurface.h"
#include "library.h"
#include "reconnection.h"
#include "waylanddisplay.h"

#include <QProcess>

namespace onscreen {

namespace {

// Implements the tests' Desktop on sway by two separate paths: frames come from a grim process run
// for each capture, while input goes through one virtual pointer kept for the object's life.
// Pointer positions are taken relative to the area that the library's own surfaces cover, so
// moving the pointer depends on the overlay's surfaces being there.
class SwayDesktop : public Desktop
{
public:
    QString name() const override { return "sway"; }
    bool composited() const override { return true; }
    QString touchMissing() const override
    {
        return QStringLiteral(
            "sway offers no virtual touchscreen (its virtual pointer has no touch)");
    }

    QString fractionalScaleMissing() const override
    {
        return QStringLiteral("the sway desktop's outputs are at scale 1 (and sway 1.7 offers no "
                              "wp_fractional_scale_v1: a fractional scale is drawn at the next "
                              "whole one and scaled down by sway)");
    }

    QImage frame() override
    {
        syncLibrary();
        QProcess grim;
        // Scale 1 gives one image pixel per layout unit, and "-" sends the picture to standard
        // output, so no file is left behind.
        grim.start("grim", { "-s", "1", "-t", "ppm", "-" });
        if (!grim.waitForFinished(20000) || grim.exitCode() != 0) {
            qWarning("grim failed: %s", grim.readAllStandardError().constData());
            // A null image stands for a failed or timed-out capture; callers must expect it.
            return QImage();
        }
        return QImage::fromData(grim.readAllStandardOutput(), "PPM")
            .convertToFormat(QImage::Format_RGB32);
    }

    // The layout as the library's surfaces cover it: one per output.
    QRect layout() override
    {
        QRect area;
        auto *overlay
            = dynamic_cast<kavelo::WaylandDisplay *>(kavelo::displayOf(kavelo::store().renderer()));
        // With another renderer the cast gives null and the area stays empty.
        if (overlay) {
            for (const auto &surface : overlay->surfaces())
                area |= QRect(surface->origin(), surface->size());
        }
        return area;
    }

    void movePointer(QPoint library) override
    {
        const QRect area = layout();
        // The position is counted from the layout's corner: with a layout starting at -1280,0, the
        // point 100,50 is sent as 1380,50.
        pointer().moveTo(library - area.topLeft(), area.size());
        afterInput();
    }

    void setButton(int button, bool pressed) override
    {
        pointer().button(button, pressed);
        afterInput();
    }

private:
    // Made at the first use: sway draws its cursor, in grim's frames too, once a pointer exists.
    FakePointer &pointer()
    {
        if (!m_pointer) {
            m_pointer = FakePointer::virtualPointer();
            if (!m_pointer)
                qFatal("the compositor offers no virtual pointer");
        }
        return *m_pointer;
    }

    void afterInput()
    {
        // Synced before settling, so the wait starts after the input was sent.
        pointer().sync();
        settle(20);
    }

    std::unique_ptr<FakePointer> m_pointer;
};

} // namespace

std::unique_ptr<Desktop> makeSwayDesktop()
{
    return std::make_unique<SwayDesktop>();
}

} // namespace onscreen
