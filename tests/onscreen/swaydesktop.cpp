// Headless sway (tests/support/headlesssway.sh): frames through grim, the pointer through the
// compositor's virtual pointer protocol.
#include "desktop.h"

#include "overlaycore.h"
#include "virtualpointer.h"
#include "wayland/layersurface.h"
#include "wayland/waylandrenderer.h"

#include <QProcess>

#include <linux/input-event-codes.h>

namespace onscreen {

uint32_t linuxButton(int button)
{
    switch (button) {
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        return BTN_LEFT;
    }
}

namespace {

class SwayDesktop : public Desktop
{
public:
    SwayDesktop()
        : m_pointer(VirtualPointer::create())
    {
        if (!m_pointer)
            qFatal("the compositor offers no virtual pointer");
    }

    QString name() const override { return "sway"; }
    bool composited() const override { return true; }

    QImage frame() override
    {
        syncLibrary();
        QProcess grim;
        grim.start("grim", { "-s", "1", "-t", "ppm", "-" });
        if (!grim.waitForFinished(20000) || grim.exitCode() != 0) {
            qWarning("grim failed: %s", grim.readAllStandardError().constData());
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
            = dynamic_cast<kavelo::WaylandRenderer *>(&kavelo::OverlayCore::instance().renderer());
        if (overlay) {
            for (const auto &surface : overlay->surfaces())
                area |= QRect(surface->origin(), surface->size());
        }
        return area;
    }

    void movePointer(QPoint library) override
    {
        const QRect area = layout();
        m_pointer->moveTo(library.x() - area.left(), library.y() - area.top(), area.size());
        afterInput();
    }

    void setButton(int button, bool pressed) override
    {
        m_pointer->button(linuxButton(button), pressed);
        afterInput();
    }

private:
    void afterInput()
    {
        m_pointer->sync();
        settle(20);
    }

    std::unique_ptr<VirtualPointer> m_pointer;
};

} // namespace

std::unique_ptr<Desktop> makeSwayDesktop()
{
    return std::make_unique<SwayDesktop>();
}

} // namespace onscreen
