// The X11 desktops: a bare Xvfb, Xvfb with xcompmgr, Xorg with two monitors. The test process
// runs on Qt's xcb platform; frames are the root window's pixels, the pointer is XTest's.
#include "desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace onscreen {

namespace {

// Shows an X server's root window as a Desktop, over the xcb connection that Qt already holds, so
// a QGuiApplication must exist first. Callers use library coordinates, which start at the primary
// screen's top-left corner; origin() converts them to root window pixels and back. Pointer actions
// end in settle(), which lets server and event loop catch up, and frame() reads the pixels back.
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
        // The first screen of the setup data, which belongs to the connection and must not be
        // freed.
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_pointer = FakePointer::xtest(m_connection);
        if (!m_pointer)
            qFatal("the %s desktop's X server offers no XTest", qPrintable(name));
    }

    QString name() const override { return m_name; }
    bool composited() const override { return m_name == "xcompmgr"; }
    QString touchMissing() const override
    {
        return QStringLiteral("XTest has no touch, and the test's X server no touchscreen");
    }

    void settle(int milliseconds) override
    {
        // The first sync has the server carry out what was already requested; the second covers
        // requests made by handlers that ran during the wait.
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
        const QSize size = rootSize();
        const int width = size.width(), height = size.height();
        // Also catches the invalid size that rootSize() returns on failure, before it reaches the
        // image.
        if (size.isEmpty()) {
            qWarning("the root window's size could not be read");
            return QImage();
        }
        QImage image(width, height, QImage::Format_RGB32);
        // Row bands, so that no reply exceeds the server's maximum request length.
        const int band = 256;
        for (int top = 0; top < height; top += band) {
            // A height of 1080 gives four bands of 256 rows and a last one of 56.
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
            // Taken from the reply, so row padding is included: 1966080 bytes over 256 rows are
            // 7680 each. The copy below relies on four bytes per pixel.
            const int stride = xcb_get_image_data_length(reply) / rows;
            for (int y = 0; y < rows; ++y) {
                auto *line = reinterpret_cast<uint32_t *>(image.scanLine(top + y));
                std::memcpy(line, data + size_t(y) * stride, size_t(width) * 4);
                // The server need not set the unused top byte, but Format_RGB32 expects 0xFF
                // there: 0x0000FF00 becomes 0xFF00FF00.
                for (int x = 0; x < width; ++x)
                    line[x] |= 0xFF000000u;
            }
            // The pixel data lies inside the reply, so it is freed only after the copy.
            std::free(reply);
        }
        return image.copy(layout().translated(origin()));
    }

    // In library coordinates: with the primary screen at 1280, 0 on the root window, the left edge
    // is -1280.
    QRect layout() override { return QRect(-origin(), rootSize()); }

    void movePointer(QPoint library) override
    {
        // With that same origin, library 10, 20 is root pixel 1290, 20.
        m_pointer->moveTo(library + origin(), QSize());
        settle(20);
    }

    void setButton(int button, bool pressed) override
    {
        m_pointer->button(button, pressed);
        settle(20);
    }

private:
    // The library's (0, 0) on the root window.
    static QPoint origin() { return QGuiApplication::primaryScreen()->geometry().topLeft(); }

    // The root window's size now: it follows the monitors (xrandr).
    QSize rootSize()
    {
        // Asked anew each time, because the size in m_screen dates from when the connection was
        // set up.
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, m_screen->root), nullptr);
        if (!geometry)
            return QSize();
        const QSize size(geometry->width, geometry->height);
        std::free(geometry);
        return size;
    }

    void serverSync()
    {
        // The server handles a connection's requests in order, so any reply proves the earlier
        // ones done. The focus itself is not used.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    QString m_name;
    // Borrowed from Qt, so it is never closed here.
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    std::unique_ptr<FakePointer> m_pointer;
};

} // namespace

// Never returns null: without the xcb platform or XTest the constructor ends the process.
std::unique_ptr<Desktop> makeX11Desktop(const QString &name)
{
    return std::make_unique<X11Desktop>(name);
}

} // namespace onscreen
