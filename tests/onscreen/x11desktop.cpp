// The X11 desktops: a bare Xvfb, Xvfb with xcompmgr, Xorg with two monitors. The test process
// runs on Qt's xcb platform; frames are the root window's pixels, the pointer is XTest's.
#include "desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace onscreen {

namespace {

class X11Desktop : public Desktop
{
public:
    explicit X11Desktop(const QString &name)
        : m_name(name)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            qFatal("the %s desktop's tests run on Qt's xcb platform", qPrintable(name));
        m_connection = x11->connection();
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }

    QString name() const override { return m_name; }
    bool composited() const override { return m_name == "xcompmgr"; }
    QString touchMissing() const override
    {
        return QStringLiteral("XTest has no touch, and the test's X server no touchscreen");
    }

    void settle(int milliseconds) override
    {
        serverSync();
        Desktop::settle(milliseconds);
        serverSync();
        // The compositing manager paints what changed once it has been told of it.
        if (composited())
            QTest::qWait(40);
    }

    QImage frame() override
    {
        serverSync();
        syncLibrary();
        const int width = m_screen->width_in_pixels, height = m_screen->height_in_pixels;
        QImage image(width, height, QImage::Format_RGB32);
        // Row bands, so that no reply exceeds the server's maximum request length.
        const int band = 256;
        for (int top = 0; top < height; top += band) {
            const int rows = std::min(band, height - top);
            xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0,
                    int16_t(top), uint16_t(width), uint16_t(rows), ~0u),
                nullptr);
            if (!reply) {
                qWarning("the root window's pixels could not be read");
                return QImage();
            }
            const uint8_t *data = xcb_get_image_data(reply);
            const int stride = xcb_get_image_data_length(reply) / rows;
            for (int y = 0; y < rows; ++y) {
                auto *line = reinterpret_cast<uint32_t *>(image.scanLine(top + y));
                std::memcpy(line, data + size_t(y) * stride, size_t(width) * 4);
                for (int x = 0; x < width; ++x)
                    line[x] |= 0xFF000000u;
            }
            std::free(reply);
        }
        return image.copy(layout().translated(origin()));
    }

    QRect layout() override
    {
        return QRect(-origin(), QSize(m_screen->width_in_pixels, m_screen->height_in_pixels));
    }

    void movePointer(QPoint library) override
    {
        const QPoint p = library + origin();
        fake(XCB_MOTION_NOTIFY, 0, p.x(), p.y());
    }

    void setButton(int button, bool pressed) override
    {
        fake(pressed ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button));
    }

private:
    // The library's (0, 0) on the root window.
    static QPoint origin() { return QGuiApplication::primaryScreen()->geometry().topLeft(); }

    void serverSync()
    {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    void fake(uint8_t type, uint8_t detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_screen->root,
            int16_t(x), int16_t(y), 0);
        xcb_flush(m_connection);
        settle(20);
    }

    QString m_name;
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

} // namespace

std::unique_ptr<Desktop> makeX11Desktop(const QString &name)
{
    return std::make_unique<X11Desktop>(name);
}

} // namespace onscreen
