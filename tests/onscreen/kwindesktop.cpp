// Headless KWin (tests/support/headlesskwin.sh): frames through KWin's screenshot interface on the
// session bus, the pointer through KWin's fake input protocol, and the outputs as xdg-output and
// KWin's output order tell them, both on a Wayland connection of the driver's own.
//
// KWin's output configuration sets an output's scale.
//
// KWin's coordinates are its logical ones; the library's (0, 0) is the primary output's top-left
// in them. Frames come raw through a pipe at one pixel per logical unit: on an output of scale 2
// KWin makes each pixel the mean of its four device pixels (a linear blit to half the size), so
// what is drawn on whole logical pixels keeps its exact colour, at a quarter of the cost of taking
// the device pixels and reducing them here.
#include "desktop.h"

#include "fake-input-client-protocol.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "library.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <QVersionNumber>

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace onscreen {

namespace {

const QString screenshotService = QStringLiteral("org.kde.KWin");
const QString screenshotPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString screenshotInterface = QStringLiteral("org.kde.KWin.ScreenShot2");

// One of the compositor's outputs, as its xdg-output tells it.
struct Output
{
    uint32_t globalName = 0;
    wl_output *output = nullptr;
    zxdg_output_v1 *xdgOutput = nullptr;
    QString name;
    QRect logical; // in KWin's coordinates
};

// One of KWin's output devices, as its output configuration names them.
struct OutputDevice
{
    kde_output_device_v2 *device = nullptr;
    QString name;
    std::vector<kde_output_device_mode_v2 *> modes;
};

class KWinDesktop : public Desktop
{
public:
    KWinDesktop()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            qFatal("the kwin desktop: no Wayland connection to the compositor");
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, this);
        wl_display_roundtrip(m_display);
        if (!m_fakeInput || !m_outputManager)
            qFatal("the compositor offers no %s (is it KWin, started with "
                   "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1?)",
                !m_fakeInput ? "fake input" : "xdg-output");
        // Outputs announced before the output manager get their xdg-output now.
        for (Output &output : m_outputs)
            describe(output);
        org_kde_kwin_fake_input_authenticate(m_fakeInput, "Kavelo on-screen tests",
            "moves the pointer, presses its buttons, touches");
        wl_display_roundtrip(m_display);
    }

    ~KWinDesktop() override
    {
        for (Output &output : m_outputs)
            forget(output);
        for (OutputDevice &device : m_devices) {
            for (kde_output_device_mode_v2 *mode : device.modes)
                kde_output_device_mode_v2_destroy(mode);
            kde_output_device_v2_destroy(device.device);
        }
        if (m_outputManagement)
            kde_output_management_v2_destroy(m_outputManagement);
        if (m_orderNotifier)
            kde_output_order_v1_destroy(m_orderNotifier);
        if (m_outputManager)
            zxdg_output_manager_v1_destroy(m_outputManager);
        if (m_fakeInput)
            org_kde_kwin_fake_input_destroy(m_fakeInput);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    QString name() const override { return "kwin"; }
    bool composited() const override { return true; }
    // KWin 6 composited in software offers no screenshots (headlesskwin.sh tells why).
    QString framesMissing() const override { return m_framesMissing; }
    // KWin 6 sends the pointer to an Xwayland window only within its input shape; 5.27 anywhere
    // on the window.
    bool keepsX11InputShapes() const override { return m_version >= QVersionNumber(6); }

    // KWin composites on its outputs' own clock: the library's surfaces, or Xwayland's for the
    // library's X11 windows and the test's own, get on screen with the output's next repaint
    // after KWin has them. Xwayland commits its windows' drawing only once KWin has painted its
    // previous one, so two repaints of every output after everything was sent show it all.
    void settle(int milliseconds) override
    {
        Desktop::settle(milliseconds);
        wl_display_roundtrip(m_display);
        awaitRepaint();
        awaitRepaint();
    }

    QImage frame() override
    {
        if (!m_framesMissing.isEmpty())
            return QImage();
        syncLibrary();
        wl_display_roundtrip(m_display);
        const QRect workspace = kwinLayout();
        if (workspace.isEmpty()) {
            qWarning("the kwin desktop: the compositor has no outputs");
            return QImage();
        }
        std::optional<Capture> capture = startCapture(workspace);
        if (!capture)
            return QImage();
        const QImage image = finishCapture(*capture);
        return image.isNull() ? QImage() : toLogical(image, workspace.size());
    }

    QString fractionalScaleMissing() const override
    {
        if (!m_framesMissing.isEmpty())
            return m_framesMissing;
        if (qEnvironmentVariable("KAVELO_BACKEND") == "x11")
            return QStringLiteral(
                "the overlay is drawn on Xwayland, which has no fractional scales");
        return QString();
    }

    QString setScale(double scale) override
    {
        wl_display_roundtrip(m_display);
        if (!m_outputManagement)
            return QStringLiteral("KWin offers no output configuration (kde_output_management_v2)");
        const QString name = m_order.isEmpty() ? QString() : m_order.front();
        auto device = std::find_if(m_devices.begin(), m_devices.end(),
            [&](const OutputDevice &d) { return name.isEmpty() || d.name == name; });
        if (device == m_devices.end())
            return QStringLiteral("KWin names no output device for the primary output");
        const QSize before = primary().size();
        kde_output_configuration_v2 *configuration
            = kde_output_management_v2_create_configuration(m_outputManagement);
        int answer = 0; // 1 applied, -1 failed
        static constexpr kde_output_configuration_v2_listener listener = {
            .applied
            = [](void *data, kde_output_configuration_v2 *) { *static_cast<int *>(data) = 1; },
            .failed
            = [](void *data, kde_output_configuration_v2 *) { *static_cast<int *>(data) = -1; },
        };
        kde_output_configuration_v2_add_listener(configuration, &listener, &answer);
        kde_output_configuration_v2_scale(
            configuration, device->device, wl_fixed_from_double(scale));
        kde_output_configuration_v2_apply(configuration);
        for (int round = 0; round < 100 && answer == 0; ++round)
            wl_display_roundtrip(m_display);
        kde_output_configuration_v2_destroy(configuration);
        if (answer != 1)
            return QString("KWin did not apply a scale of %1").arg(scale);
        // The library makes its surfaces anew once the output's changes are all told.
        for (int round = 0; round < 100; ++round) {
            settle(30);
            if (primary().size() != before
                && kavelo::store().renderer().primaryScreen().size() == primary().size())
                return QString();
        }
        return QString("the overlay did not follow the scale of %1").arg(scale);
    }

    // KWin's screenshot at its native resolution: the output's device pixels.
    QImage nativeFrame(const QRect &area) override
    {
        syncLibrary();
        wl_display_roundtrip(m_display);
        std::optional<Capture> capture = startCapture(area.translated(origin()), true);
        return capture ? finishCapture(*capture) : QImage();
    }

    QRect layout() override
    {
        wl_display_roundtrip(m_display);
        return kwinLayout().translated(-origin());
    }

    void movePointer(QPoint library) override
    {
        const QPoint p = library + origin();
        org_kde_kwin_fake_input_pointer_motion_absolute(
            m_fakeInput, wl_fixed_from_int(p.x()), wl_fixed_from_int(p.y()));
        afterInput();
    }

    void setButton(int button, bool pressed) override
    {
        org_kde_kwin_fake_input_button(m_fakeInput, linuxButton(button),
            pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        afterInput();
    }

    // The fake input's touch (version 2 and later): each request goes with a frame, as a
    // touchscreen ends each of its reports.
    QString touchMissing() const override { return QString(); }

    void touchDown(QPoint library, int finger) override
    {
        const QPoint p = library + origin();
        org_kde_kwin_fake_input_touch_down(
            m_fakeInput, uint32_t(finger), wl_fixed_from_int(p.x()), wl_fixed_from_int(p.y()));
        touchFrame();
    }

    void touchMove(QPoint library, int finger) override
    {
        const QPoint p = library + origin();
        org_kde_kwin_fake_input_touch_motion(
            m_fakeInput, uint32_t(finger), wl_fixed_from_int(p.x()), wl_fixed_from_int(p.y()));
        touchFrame();
    }

    void touchUp(int finger) override
    {
        org_kde_kwin_fake_input_touch_up(m_fakeInput, uint32_t(finger));
        touchFrame();
    }

private:
    void touchFrame()
    {
        org_kde_kwin_fake_input_touch_frame(m_fakeInput);
        afterInput();
    }

    // KWin handles fake input as it reads it; the round trip returns once it has, and the
    // settling lets the client under the pointer take the event and redraw.
    void afterInput()
    {
        wl_display_roundtrip(m_display);
        settle(20);
    }

    // The union of the outputs, in KWin's coordinates.
    QRect kwinLayout() const
    {
        QRect area;
        for (const Output &output : m_outputs)
            area |= output.logical;
        return area;
    }

    // The primary output's top-left in KWin's coordinates: the primary output is the first in
    // KWin's order of outputs, else the first KWin announced.
    QPoint origin() const { return primary().topLeft(); }

    // The primary output's area in KWin's coordinates.
    QRect primary() const
    {
        for (const Output &output : m_outputs) {
            if (!m_order.isEmpty() && output.name == m_order.front())
                return output.logical;
        }
        return m_outputs.empty() ? QRect() : m_outputs.front().logical;
    }

    // A screenshot asked of KWin: its reply, and the pipe KWin writes the pixels to.
    struct Capture
    {
        QDBusPendingCall reply;
        int readEnd = -1;
    };

    // Asks KWin for the area of its coordinates as its next repaint shows it, without the pointer,
    // at one pixel per logical unit or at the output's device pixels (native).
    static std::optional<Capture> startCapture(QRect area, bool native = false)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            qWarning("the kwin desktop: no pipe for a frame: %s", std::strerror(errno));
            return std::nullopt;
        }
        // Room for many rows at once: KWin writes from a thread of its own, as fast as it is read.
        fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        QDBusMessage call = QDBusMessage::createMethodCall(
            screenshotService, screenshotPath, screenshotInterface, "CaptureArea");
        QVariantMap options;
        options.insert("native-resolution", native);
        options.insert("include-cursor", false);
        call << area.x() << area.y() << uint(area.width()) << uint(area.height()) << options
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]); // the message holds a copy
        return Capture { QDBusConnection::sessionBus().asyncCall(call, 20000), fds[0] };
    }

    // The screenshot's pixels in RGB32; null (with a warning) when KWin gave none.
    static QImage finishCapture(Capture &capture)
    {
        capture.reply.waitForFinished();
        const QDBusMessage reply = capture.reply.reply();
        // The call holds the message sent, and with it a copy of the pipe's write end: without it,
        // KWin's end is the only one, and the pipe ends where KWin stops writing.
        capture.reply = QDBusPendingCall::fromCompletedCall(reply);
        QImage image;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("the kwin desktop: no frame: %s", qPrintable(reply.errorMessage()));
        } else {
            const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
            const int width = results.value("width").toInt();
            const int height = results.value("height").toInt();
            const int stride = results.value("stride").toInt();
            QByteArray data;
            if (results.value("type").toString() != "raw" || width <= 0 || height <= 0
                || stride < width * 4
                || !readAll(capture.readEnd, data, qsizetype(stride) * height)) {
                qWarning("the kwin desktop: a frame of %dx%d (stride %d) did not come whole", width,
                    height, stride);
            } else {
                image = opaque(QImage(reinterpret_cast<const uchar *>(data.constData()), width,
                    height, stride, QImage::Format(results.value("format").toInt())));
            }
        }
        ::close(capture.readEnd);
        capture.readEnd = -1;
        return image;
    }

    // Reads size bytes from the pipe; false when KWin closed it before or stalled.
    static bool readAll(int fd, QByteArray &data, qsizetype size)
    {
        data.resize(size);
        qsizetype done = 0;
        while (done < size) {
            pollfd p { fd, POLLIN, 0 };
            const int ready = poll(&p, 1, 20000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::read(fd, data.data() + done, size_t(size - done));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // The picture as the screen shows it: the framebuffer's alpha is no part of it.
    static QImage opaque(const QImage &image)
    {
        QImage result;
        switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            result = QImage(image.size(), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                const auto *from = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
                auto *to = reinterpret_cast<uint32_t *>(result.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    to[x] = from[x] | 0xFF000000u;
            }
            return result;
        default:
            return image.convertToFormat(QImage::Format_RGB32);
        }
    }

    // One pixel per logical unit, should KWin have given more: at a whole scale each pixel is the
    // rounded mean of its block of device pixels; at a fractional one Qt's smooth scaling does it.
    static QImage toLogical(const QImage &native, QSize logical)
    {
        if (native.size() == logical)
            return native;
        const int k = native.width() / logical.width();
        if (k * logical.width() != native.width() || k * logical.height() != native.height()) {
            return native.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        }
        QImage result(logical, QImage::Format_RGB32);
        const int count = k * k;
        for (int y = 0; y < logical.height(); ++y) {
            auto *to = reinterpret_cast<uint32_t *>(result.scanLine(y));
            for (int x = 0; x < logical.width(); ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < k; ++dy) {
                    const auto *from
                        = reinterpret_cast<const uint32_t *>(native.constScanLine(y * k + dy))
                        + x * k;
                    for (int dx = 0; dx < k; ++dx) {
                        r += qRed(from[dx]);
                        g += qGreen(from[dx]);
                        b += qBlue(from[dx]);
                    }
                }
                to[x] = qRgb(
                    (r + count / 2) / count, (g + count / 2) / count, (b + count / 2) / count);
            }
        }
        return result;
    }

    // Returns once every output has repainted after the call: KWin takes a screenshot as it
    // paints, so a pixel of each output taken at once does that. Without screenshots, the time
    // of two repaints at 60 Hz and some.
    void awaitRepaint()
    {
        if (!m_framesMissing.isEmpty()) {
            QTest::qWait(40);
            return;
        }
        std::vector<Capture> pixels;
        for (const Output &output : m_outputs) {
            if (auto capture = startCapture(QRect(output.logical.topLeft(), QSize(1, 1))))
                pixels.push_back(*capture);
        }
        for (Capture &pixel : pixels)
            finishCapture(pixel);
    }

    void describe(Output &output)
    {
        if (output.xdgOutput || !m_outputManager)
            return;
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_outputManager, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
    }

    static void forget(Output &output)
    {
        if (output.xdgOutput)
            zxdg_output_v1_destroy(output.xdgOutput);
        if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output.output);
        else
            wl_output_destroy(output.output);
    }

    static void global(
        void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<KWinDesktop *>(data);
        if (!std::strcmp(interface, wl_output_interface.name)) {
            Output output;
            output.globalName = name;
            output.output = static_cast<wl_output *>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
            self->m_outputs.push_back(output);
            self->describe(self->m_outputs.back());
        } else if (!std::strcmp(interface, zxdg_output_manager_v1_interface.name)) {
            self->m_outputManager = static_cast<zxdg_output_manager_v1 *>(wl_registry_bind(
                registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        } else if (!std::strcmp(interface, kde_output_order_v1_interface.name)) {
            self->m_orderNotifier = static_cast<kde_output_order_v1 *>(
                wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
            kde_output_order_v1_add_listener(self->m_orderNotifier, &orderListener, self);
        } else if (!std::strcmp(interface, kde_output_management_v2_interface.name)) {
            self->m_outputManagement = static_cast<kde_output_management_v2 *>(wl_registry_bind(
                registry, name, &kde_output_management_v2_interface, std::min(version, 2u)));
        } else if (!std::strcmp(interface, kde_output_device_v2_interface.name) && version >= 2) {
            self->m_devices.push_back({ static_cast<kde_output_device_v2 *>(
                wl_registry_bind(registry, name, &kde_output_device_v2_interface, 2)) });
            kde_output_device_v2_add_listener(
                self->m_devices.back().device, &deviceListener, &self->m_devices.back());
        } else if (!std::strcmp(interface, org_kde_kwin_fake_input_interface.name)
            && version >= 3) {
            self->m_fakeInput = static_cast<org_kde_kwin_fake_input *>(wl_registry_bind(
                registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
        }
    }

    static void globalRemove(void *data, wl_registry *, uint32_t name)
    {
        auto *self = static_cast<KWinDesktop *>(data);
        for (auto it = self->m_outputs.begin(); it != self->m_outputs.end(); ++it) {
            if (it->globalName == name) {
                forget(*it);
                self->m_outputs.erase(it);
                return;
            }
        }
    }

    static void outputPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
    {
        static_cast<Output *>(data)->logical.moveTopLeft(QPoint(x, y));
    }

    static void outputSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
    {
        static_cast<Output *>(data)->logical.setSize(QSize(width, height));
    }

    static void outputName(void *data, zxdg_output_v1 *, const char *name)
    {
        static_cast<Output *>(data)->name = QString::fromUtf8(name);
    }

    static void orderOutput(void *data, kde_output_order_v1 *, const char *name)
    {
        auto *self = static_cast<KWinDesktop *>(data);
        if (self->m_orderDone)
            self->m_order.clear();
        self->m_orderDone = false;
        self->m_order << QString::fromUtf8(name);
    }

    static void orderDone(void *data, kde_output_order_v1 *)
    {
        static_cast<KWinDesktop *>(data)->m_orderDone = true;
    }

    static constexpr wl_registry_listener registryListener = { global, globalRemove };
    static constexpr zxdg_output_v1_listener xdgOutputListener
        = { outputPosition, outputSize, [](void *, zxdg_output_v1 *) {}, outputName,
              [](void *, zxdg_output_v1 *, const char *) {} };
    static constexpr kde_output_order_v1_listener orderListener = { orderOutput, orderDone };
    // Only the device's name is wanted.
    static kde_output_device_v2_listener deviceListenerOf()
    {
        kde_output_device_v2_listener l {};
        l.geometry = [](void *, kde_output_device_v2 *, int32_t, int32_t, int32_t, int32_t, int32_t,
                         const char *, const char *, int32_t) {};
        l.current_mode = [](void *, kde_output_device_v2 *, kde_output_device_mode_v2 *) {};
        // KWin makes an object of each mode, let go of with the device.
        l.mode = [](void *data, kde_output_device_v2 *, kde_output_device_mode_v2 *mode) {
            static_cast<OutputDevice *>(data)->modes.push_back(mode);
        };
        l.done = [](void *, kde_output_device_v2 *) {};
        l.scale = [](void *, kde_output_device_v2 *, wl_fixed_t) {};
        l.edid = [](void *, kde_output_device_v2 *, const char *) {};
        l.enabled = [](void *, kde_output_device_v2 *, int32_t) {};
        l.uuid = [](void *, kde_output_device_v2 *, const char *) {};
        l.serial_number = [](void *, kde_output_device_v2 *, const char *) {};
        l.eisa_id = [](void *, kde_output_device_v2 *, const char *) {};
        l.capabilities = [](void *, kde_output_device_v2 *, uint32_t) {};
        l.overscan = [](void *, kde_output_device_v2 *, uint32_t) {};
        l.vrr_policy = [](void *, kde_output_device_v2 *, uint32_t) {};
        l.rgb_range = [](void *, kde_output_device_v2 *, uint32_t) {};
        l.name = [](void *data, kde_output_device_v2 *, const char *name) {
            static_cast<OutputDevice *>(data)->name = QString::fromUtf8(name);
        };
        return l;
    }
    static inline const kde_output_device_v2_listener deviceListener = deviceListenerOf();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zxdg_output_manager_v1 *m_outputManager = nullptr;
    kde_output_order_v1 *m_orderNotifier = nullptr;
    kde_output_management_v2 *m_outputManagement = nullptr;
    std::list<OutputDevice> m_devices; // a list: each device's listener holds its address
    org_kde_kwin_fake_input *m_fakeInput = nullptr;
    const QString m_framesMissing = qEnvironmentVariable("KAVELO_TEST_NO_FRAMES");
    const QVersionNumber m_version
        = QVersionNumber::fromString(qEnvironmentVariable("KAVELO_TEST_KWIN_VERSION"));
    // A list: each output's listener holds its address.
    std::list<Output> m_outputs;
    QStringList m_order; // the outputs' names, the primary's first
    bool m_orderDone = true; // the next name starts a new order
};

} // namespace

std::unique_ptr<Desktop> makeKWinDesktop()
{
    return std::make_unique<KWinDesktop>();
}

} // namespace onscreen
