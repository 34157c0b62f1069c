// Headless mutter (tests/support/headlessmutter.sh), driven through its own services on the
// session bus: a RemoteDesktop session moves the pointer, presses its buttons and touches, a
// ScreenCast session of the same records every monitor into a PipeWire stream, and DisplayConfig
// tells which monitor is the primary.
//
// The driver reads the streams itself, on a PipeWire connection of its own. Mutter records a
// monitor right after painting it, rendering the stage anew into the frame, and stamps the frame
// with the time it did (CLOCK_MONOTONIC); it sends nothing while nothing changes. A frame stamped
// after a moment shows everything mutter had by then. Pausing a stream and resuming it makes mutter
// repaint the monitor and record it anew, so each frame the driver takes is one recorded after it
// asked, whether the screen changed or not.
//
// Mutter hands the remote desktop's input to its input thread and takes it back in the main loop
// with the next frame; each event is followed until the main loop has it, told by an idle monitor
// watch of the driver's own, which fires as mutter handles the next input event.
//
// Mutter's coordinates are its stage's; the library's (0, 0) is the primary monitor's top-left in
// them. The monitors have scale 1 (headlessmutter.sh makes no other): a stream pixel is a logical
// one; streams of another size are brought to their monitor's logical size.
#include "desktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QVariantMap>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

namespace onscreen {

namespace {

const QString mutterDisplayConfig = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString mutterRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString mutterScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString mutterIdleMonitor = QStringLiteral("org.gnome.Mutter.IdleMonitor");

// The longest a frame may take to come: mutter paints in software, and on a busy machine.
constexpr std::chrono::seconds frameTimeout(10);

// Now on the clock mutter stamps its frames with, in nanoseconds.
int64_t monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The driver's connection to PipeWire, run by a thread of its own.
class PipeWire
{
public:
    PipeWire()
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("kavelo-frames", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        if (!m_loop || !m_context || pw_thread_loop_start(m_loop) < 0)
            qFatal("the mutter desktop: no PipeWire loop");
        Lock lock(*this);
        m_core = pw_context_connect(m_context, nullptr, 0);
        if (!m_core)
            qFatal("the mutter desktop: no connection to PipeWire (is XDG_RUNTIME_DIR mutter's?)");
    }

    ~PipeWire()
    {
        {
            Lock lock(*this);
            pw_core_disconnect(m_core);
        }
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
        pw_deinit();
    }

    PipeWire(const PipeWire &) = delete;
    PipeWire &operator=(const PipeWire &) = delete;

    // Holds PipeWire's thread off the connection's objects while it lives.
    class Lock
    {
    public:
        explicit Lock(PipeWire &pipeWire)
            : m_loop(pipeWire.m_loop)
        {
            pw_thread_loop_lock(m_loop);
        }
        ~Lock() { pw_thread_loop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pw_thread_loop *m_loop;
    };

    pw_core *core() const { return m_core; }

private:
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
};

// The frames of one of mutter's streams. PipeWire's thread hands them over as they come; a frame
// is kept only while the driver waits for one.
class FrameFeed
{
public:
    FrameFeed(PipeWire &pipeWire, uint node, const QString &name)
        : m_pipeWire(pipeWire)
        , m_name(name)
    {
        // The first frame comes once the stream runs: mutter records a monitor as it starts.
        m_after = monotonicNow();
        PipeWire::Lock lock(m_pipeWire);
        m_stream = pw_stream_new(m_pipeWire.core(), "kavelo-test-frames",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!m_stream)
            qFatal("the mutter desktop: no PipeWire stream for %s", qPrintable(name));
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed
                = [](void *self, pw_stream_state, pw_stream_state state, const char *error) {
                      static_cast<FrameFeed *>(self)->stateChanged(state, error);
                  };
            e.param_changed = [](void *self, uint32_t id, const spa_pod *param) {
                static_cast<FrameFeed *>(self)->paramChanged(id, param);
            };
            e.process = [](void *self) { static_cast<FrameFeed *>(self)->process(); };
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_listener, &events, this);

        // Any size, at mutter's variable rate (0/1), in the 32-bit formats mutter offers.
        uint8_t space[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
        spa_rectangle size = SPA_RECTANGLE(1280, 1024);
        spa_rectangle smallest = SPA_RECTANGLE(1, 1);
        spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
        spa_fraction rate = SPA_FRACTION(0, 1);
        spa_fraction slowest = SPA_FRACTION(0, 1);
        spa_fraction fastest = SPA_FRACTION(1000, 1);
        const spa_pod *format = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
            SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
        const int failed = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
        if (failed < 0)
            qFatal("the mutter desktop: no link to PipeWire node %u: %s", node,
                std::strerror(-failed));
    }

    ~FrameFeed()
    {
        PipeWire::Lock lock(m_pipeWire);
        spa_hook_remove(&m_listener);
        pw_stream_destroy(m_stream);
    }

    FrameFeed(const FrameFeed &) = delete;
    FrameFeed &operator=(const FrameFeed &) = delete;

    // Asks mutter for a frame recorded after the moment (monotonicNow()): pausing the stream and
    // resuming it makes mutter repaint and record. keep: whether the frame itself is wanted.
    void ask(int64_t after, bool keep)
    {
        {
            std::lock_guard lock(m_mutex);
            m_after = after;
            m_keep = keep;
            m_answered = false;
            m_frame = QImage();
        }
        PipeWire::Lock lock(m_pipeWire);
        pw_stream_set_active(m_stream, false);
        pw_stream_set_active(m_stream, true);
    }

    // Waits for the frame asked; true once it came (in frame if kept), false (with a warning)
    // when it did not.
    bool answer(std::chrono::steady_clock::time_point deadline, QImage *frame = nullptr)
    {
        std::unique_lock lock(m_mutex);
        if (!m_condition.wait_until(
                lock, deadline, [this] { return m_answered || !m_error.isEmpty(); })) {
            qWarning("the mutter desktop: no frame of %s came", qPrintable(m_name));
            return false;
        }
        if (!m_answered) {
            qWarning("the mutter desktop: the stream of %s failed: %s", qPrintable(m_name),
                qPrintable(m_error));
            return false;
        }
        if (frame)
            *frame = std::exchange(m_frame, QImage());
        return true;
    }

private:
    // On PipeWire's thread, from here on.
    void stateChanged(pw_stream_state state, const char *error)
    {
        if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED)
            return;
        std::lock_guard lock(m_mutex);
        m_error = QString::fromUtf8(error ? error : "disconnected");
        m_condition.notify_all();
    }

    void paramChanged(uint32_t id, const spa_pod *param)
    {
        if (id != SPA_PARAM_Format || !param)
            return;
        spa_video_info_raw format {};
        if (spa_format_video_raw_parse(param, &format) < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_format = format.format;
            m_size = QSize(int(format.size.width), int(format.size.height));
        }
        // Buffers in memory the driver can map, each with its header: the time it was recorded.
        uint8_t space[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(space, sizeof space);
        const spa_pod *params[2];
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(&builder,
            SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
        params[1] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                SPA_POD_Int(sizeof(spa_meta_header))));
        pw_stream_update_params(m_stream, params, 2);
    }

    void process()
    {
        // Only the newest of the buffers waiting counts.
        pw_buffer *buffer = nullptr;
        while (pw_buffer *next = pw_stream_dequeue_buffer(m_stream)) {
            if (buffer)
                pw_stream_queue_buffer(m_stream, buffer);
            buffer = next;
        }
        if (!buffer)
            return;
        take(buffer->buffer);
        pw_stream_queue_buffer(m_stream, buffer);
    }

    void take(const spa_buffer *buffer)
    {
        const spa_data &data = buffer->datas[0];
        const auto *header = static_cast<const spa_meta_header *>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        if (!header || (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) || !data.data || !data.chunk
            || data.chunk->size == 0 || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return;
        std::lock_guard lock(m_mutex);
        if (m_answered || header->pts <= m_after)
            return;
        if (m_keep) {
            const int stride = data.chunk->stride;
            if (m_size.isEmpty() || stride < m_size.width() * 4
                || qsizetype(data.chunk->offset) + qsizetype(stride) * m_size.height()
                    > qsizetype(data.maxsize)) {
                m_error = QStringLiteral("a frame of %1x%2 came in %3 bytes of stride %4")
                              .arg(m_size.width())
                              .arg(m_size.height())
                              .arg(data.chunk->size)
                              .arg(stride);
                m_condition.notify_all();
                return;
            }
            QImage frame(m_size, QImage::Format_RGB32);
            const auto *from = static_cast<const uchar *>(data.data) + data.chunk->offset;
            const bool swapped
                = m_format == SPA_VIDEO_FORMAT_RGBx || m_format == SPA_VIDEO_FORMAT_RGBA;
            for (int y = 0; y < m_size.height(); ++y) {
                auto *to = reinterpret_cast<uint32_t *>(frame.scanLine(y));
                std::memcpy(to, from + qsizetype(y) * stride, size_t(m_size.width()) * 4);
                // The fourth byte is no part of what the screen shows: every pixel is opaque.
                for (int x = 0; x < m_size.width(); ++x) {
                    to[x] |= 0xFF000000u;
                    if (swapped)
                        to[x] = (to[x] & 0xFF00FF00u) | ((to[x] >> 16) & 0xFF)
                            | ((to[x] & 0xFF) << 16);
                }
            }
            m_frame = std::move(frame);
        }
        m_answered = true;
        m_condition.notify_all();
    }

    PipeWire &m_pipeWire;
    const QString m_name;
    pw_stream *m_stream = nullptr;
    spa_hook m_listener {};

    std::mutex m_mutex;
    std::condition_variable m_condition;
    uint32_t m_format = SPA_VIDEO_FORMAT_UNKNOWN;
    QSize m_size;
    int64_t m_after = 0;
    bool m_keep = false;
    bool m_answered = false;
    QImage m_frame;
    QString m_error;
};

// One of mutter's monitors and the stream recording it.
struct Monitor
{
    QString connector;
    bool primary = false;
    QRect area; // in mutter's coordinates
    QString stream; // its object path
    uint node = 0;
    std::unique_ptr<FrameFeed> feed;
};

class MutterDesktop : public Desktop
{
public:
    MutterDesktop()
        : m_bus(QDBusConnection::sessionBus())
    {
        if (!m_bus.isConnected())
            qFatal("the mutter desktop: no session bus (is DBUS_SESSION_BUS_ADDRESS mutter's?)");
        readMonitors();
        startSessions();
        for (Monitor &monitor : m_monitors)
            monitor.feed = std::make_unique<FrameFeed>(m_pipeWire, monitor.node, monitor.connector);
        const auto deadline = std::chrono::steady_clock::now() + frameTimeout;
        for (Monitor &monitor : m_monitors) {
            if (!monitor.feed->answer(deadline))
                qFatal("the mutter desktop: no frames from PipeWire node %u", monitor.node);
        }
        // The seat has a pointer once the session has sent something through it, and a
        // touchscreen once it has touched: a client told of the seat's touch only as a touch
        // begins misses that touch, so the screen is touched once before any window is there.
        notify("NotifyPointerMotionRelative", { 0.0, 0.0 });
        notify("NotifyTouchDown", { m_monitors.front().stream, 0u, 0.0, 0.0 });
        notify("NotifyTouchUp", { 0u });
    }

    ~MutterDesktop() override
    {
        // The sessions end with the test's connection to the bus.
        for (Monitor &monitor : m_monitors)
            monitor.feed.reset();
    }

    QString name() const override { return "mutter"; }
    QString fractionalScaleMissing() const override
    {
        return QStringLiteral(
            "under mutter the overlay is drawn on Xwayland, which has no fractional scales");
    }
    bool composited() const override { return true; }

    // A frame mutter records after the library's drawing reached it shows the drawing, with one
    // exception: Xwayland sends a window's new content only once mutter has painted its previous
    // one, and so may send it after the frame. A frame recorded after that one, as frame() takes
    // it, has it.
    void settle(int milliseconds) override
    {
        Desktop::settle(milliseconds);
        takeFrames(false);
    }

    QImage frame() override
    {
        QCoreApplication::processEvents();
        syncLibrary();
        const std::vector<QImage> frames = takeFrames(true);
        const QRect whole = mutterLayout();
        if (m_monitors.size() == 1 && !frames.front().isNull()) {
            const QImage &image = frames.front();
            return image.size() == whole.size()
                ? image
                : image.scaled(whole.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QImage result(whole.size(), QImage::Format_RGB32);
        result.fill(Qt::black);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < m_monitors.size(); ++i) {
            if (frames[i].isNull())
                return QImage();
            const Monitor &monitor = m_monitors[i];
            painter.drawImage(
                QRect(monitor.area.topLeft() - whole.topLeft(), monitor.area.size()), frames[i]);
        }
        return result;
    }

    QRect layout() override { return mutterLayout().translated(-origin()); }

    void movePointer(QPoint library) override
    {
        // Stream coordinates are the stream's pixels from its monitor's top-left.
        const QPoint p = library + origin();
        const Monitor &monitor = nearest(p);
        notify("NotifyPointerMotionAbsolute",
            { monitor.stream, double(p.x() - monitor.area.x()), double(p.y() - monitor.area.y()) });
        // mutter finds the surface under the pointer anew with the frames it paints: as with a
        // device moving, a frame comes between a move and what follows it.
        settle(20);
    }

    void setButton(int button, bool pressed) override
    {
        notify("NotifyPointerButton", { int(linuxButton(button)), pressed });
        settle(20);
    }

    // The remote desktop's touchscreen: mutter makes it with the first touch. Slots are the
    // fingers; a finger's positions are on the stream of the monitor it went down on.
    QString touchMissing() const override { return QString(); }

    void touchDown(QPoint library, int finger) override
    {
        const QPoint p = library + origin();
        const Monitor &monitor = nearest(p);
        notify("NotifyTouchDown",
            { monitor.stream, uint(finger), double(p.x() - monitor.area.x()),
                double(p.y() - monitor.area.y()) });
        settle(20);
    }

    void touchMove(QPoint library, int finger) override
    {
        const QPoint p = library + origin();
        const Monitor &monitor = nearest(p);
        notify("NotifyTouchMotion",
            { monitor.stream, uint(finger), double(p.x() - monitor.area.x()),
                double(p.y() - monitor.area.y()) });
        settle(20);
    }

    void touchUp(int finger) override
    {
        notify("NotifyTouchUp", { uint(finger) });
        settle(20);
    }

private:
    // A frame of every monitor recorded after the call, all asked at once; a null image (with a
    // warning) for a monitor whose frame did not come. keep: whether the frames are wanted.
    std::vector<QImage> takeFrames(bool keep)
    {
        const int64_t now = monotonicNow();
        for (Monitor &monitor : m_monitors)
            monitor.feed->ask(now, keep);
        const auto deadline = std::chrono::steady_clock::now() + frameTimeout;
        std::vector<QImage> frames(m_monitors.size());
        for (std::size_t i = 0; i < m_monitors.size(); ++i)
            m_monitors[i].feed->answer(deadline, &frames[i]);
        return frames;
    }

    // The monitors and which is the primary, from DisplayConfig.GetCurrentState.
    void readMonitors()
    {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(mutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig",
                "org.gnome.Mutter.DisplayConfig", "GetCurrentState"),
            QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 3)
            qFatal("the mutter desktop: no monitors from mutter: %s",
                qPrintable(reply.errorMessage()));
        // a(iiduba(ssss)a{sv}): x, y, scale, transform, primary, monitors, properties.
        const auto logical = reply.arguments().at(2).value<QDBusArgument>();
        logical.beginArray();
        while (!logical.atEnd()) {
            int x = 0, y = 0;
            double scale = 1;
            uint transform = 0;
            bool primary = false;
            QStringList connectors;
            QVariantMap properties;
            logical.beginStructure();
            logical >> x >> y >> scale >> transform >> primary;
            logical.beginArray();
            while (!logical.atEnd()) {
                QString connector, vendor, product, serial;
                logical.beginStructure();
                logical >> connector >> vendor >> product >> serial;
                logical.endStructure();
                connectors << connector;
            }
            logical.endArray();
            logical >> properties;
            logical.endStructure();
            if (connectors.isEmpty())
                continue;
            Monitor monitor;
            monitor.connector = connectors.front();
            monitor.primary = primary;
            m_monitors.push_back(std::move(monitor));
        }
        logical.endArray();
        if (m_monitors.empty())
            qFatal("the mutter desktop: mutter has no monitors");
    }

    // The remote desktop session, the screen cast session with it recording every monitor, both
    // started, and each stream's PipeWire node.
    void startSessions()
    {
        QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(mutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                "org.gnome.Mutter.RemoteDesktop", "CreateSession"),
            QDBus::Block, 10000);
        m_remoteDesktop = objectPath(reply, "a remote desktop session");
        const QString sessionId = property(mutterRemoteDesktop, m_remoteDesktop,
            "org.gnome.Mutter.RemoteDesktop.Session", "SessionId")
                                      .toString();

        QDBusMessage create = QDBusMessage::createMethodCall(mutterScreenCast,
            "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession");
        create << QVariantMap { { "remote-desktop-session-id", sessionId } };
        const QString screenCast
            = objectPath(m_bus.call(create, QDBus::Block, 10000), "a screen cast session");

        std::vector<std::unique_ptr<QDBusInterface>> streams;
        std::vector<std::unique_ptr<QSignalSpy>> added;
        for (Monitor &monitor : m_monitors) {
            QDBusMessage record = QDBusMessage::createMethodCall(mutterScreenCast, screenCast,
                "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor");
            // Cursor mode 0: the pointer is no part of the frames.
            record << monitor.connector << QVariantMap { { "cursor-mode", 0u } };
            monitor.stream = objectPath(
                m_bus.call(record, QDBus::Block, 10000), "a stream of " + monitor.connector);
            monitor.area = streamArea(monitor.stream);
            streams.push_back(std::make_unique<QDBusInterface>(
                mutterScreenCast, monitor.stream, "org.gnome.Mutter.ScreenCast.Stream", m_bus));
            added.push_back(std::make_unique<QSignalSpy>(
                streams.back().get(), SIGNAL(PipeWireStreamAdded(uint))));
            if (!added.back()->isValid())
                qFatal("the mutter desktop: the stream of %s announces no PipeWire node",
                    qPrintable(monitor.connector));
        }

        m_idleMonitor = std::make_unique<QDBusInterface>(mutterIdleMonitor,
            "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", m_bus);
        m_watchFired = std::make_unique<QSignalSpy>(m_idleMonitor.get(), SIGNAL(WatchFired(uint)));
        if (!m_watchFired->isValid())
            qFatal("the mutter desktop: mutter's idle monitor has no watches");

        reply = m_bus.call(QDBusMessage::createMethodCall(mutterRemoteDesktop, m_remoteDesktop,
                               "org.gnome.Mutter.RemoteDesktop.Session", "Start"),
            QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qFatal("the mutter desktop: the remote desktop did not start: %s",
                qPrintable(reply.errorMessage()));

        for (std::size_t i = 0; i < m_monitors.size(); ++i) {
            QSignalSpy &spy = *added[i];
            if (spy.isEmpty() && !spy.wait(10000))
                qFatal("the mutter desktop: no PipeWire stream of %s",
                    qPrintable(m_monitors[i].connector));
            m_monitors[i].node = spy.at(0).at(0).toUInt();
        }
    }

    // Sends one input event through the remote desktop session and returns once mutter's main
    // loop has handled it: the user-active watch set before it fires with the first input event
    // mutter handles after, and nothing else gives mutter input.
    void notify(const char *method, const QVariantList &arguments)
    {
        const QDBusMessage watch = m_bus.call(
            QDBusMessage::createMethodCall(mutterIdleMonitor, "/org/gnome/Mutter/IdleMonitor/Core",
                "org.gnome.Mutter.IdleMonitor", "AddUserActiveWatch"),
            QDBus::Block, 5000);
        const uint id = watch.arguments().value(0).toUInt();
        if (watch.type() != QDBusMessage::ReplyMessage || !id)
            qWarning("the mutter desktop: no idle watch: %s", qPrintable(watch.errorMessage()));

        QDBusMessage call = QDBusMessage::createMethodCall(
            mutterRemoteDesktop, m_remoteDesktop, "org.gnome.Mutter.RemoteDesktop.Session", method);
        call.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning("the mutter desktop: %s failed: %s", method, qPrintable(reply.errorMessage()));
            return;
        }
        if (!id)
            return;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            for (const QList<QVariant> &fired : std::as_const(*m_watchFired)) {
                if (fired.value(0).toUInt() == id) {
                    m_watchFired->clear();
                    return;
                }
            }
            const qint64 left = 5000 - waited.elapsed();
            if (left <= 0 || !m_watchFired->wait(int(left))) {
                qWarning("the mutter desktop: mutter did not take %s", method);
                return;
            }
        }
    }

    QVariant property(
        const QString &service, const QString &path, const QString &interface, const QString &name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, path, "org.freedesktop.DBus.Properties", "Get");
        get << interface << name;
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            qFatal("the mutter desktop: no %s of %s: %s", qPrintable(name), qPrintable(path),
                qPrintable(reply.errorMessage()));
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    static QString objectPath(const QDBusMessage &reply, const QString &what)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            qFatal("the mutter desktop: no %s: %s", qPrintable(what),
                qPrintable(reply.errorMessage()));
        return reply.arguments().constFirst().value<QDBusObjectPath>().path();
    }

    // Where mutter places the stream's monitor, from the stream's parameters.
    QRect streamArea(const QString &stream)
    {
        const QVariantMap parameters = qdbus_cast<QVariantMap>(
            property(mutterScreenCast, stream, "org.gnome.Mutter.ScreenCast.Stream", "Parameters"));
        const auto pair = [&](const char *key) {
            int a = 0, b = 0;
            const auto argument = parameters.value(key).value<QDBusArgument>();
            argument.beginStructure();
            argument >> a >> b;
            argument.endStructure();
            return QPoint(a, b);
        };
        const QPoint position = pair("position");
        const QPoint size = pair("size");
        if (size.x() <= 0 || size.y() <= 0)
            qFatal("the mutter desktop: the stream %s has no size", qPrintable(stream));
        return QRect(position, QSize(size.x(), size.y()));
    }

    QRect mutterLayout() const
    {
        QRect area;
        for (const Monitor &monitor : m_monitors)
            area |= monitor.area;
        return area;
    }

    QPoint origin() const
    {
        for (const Monitor &monitor : m_monitors) {
            if (monitor.primary)
                return monitor.area.topLeft();
        }
        return m_monitors.front().area.topLeft();
    }

    // The monitor that holds the point, else the one nearest to it.
    const Monitor &nearest(QPoint p) const
    {
        const Monitor *best = &m_monitors.front();
        int bestDistance = INT_MAX;
        for (const Monitor &monitor : m_monitors) {
            const QRect &a = monitor.area;
            const int dx = std::max({ a.left() - p.x(), 0, p.x() - a.right() });
            const int dy = std::max({ a.top() - p.y(), 0, p.y() - a.bottom() });
            if (dx + dy < bestDistance) {
                bestDistance = dx + dy;
                best = &monitor;
            }
        }
        return *best;
    }

    QDBusConnection m_bus;
    PipeWire m_pipeWire;
    std::vector<Monitor> m_monitors;
    QString m_remoteDesktop;
    std::unique_ptr<QDBusInterface> m_idleMonitor;
    std::unique_ptr<QSignalSpy> m_watchFired;
};

} // namespace

std::unique_ptr<Desktop> makeMutterDesktop()
{
    return std::make_unique<MutterDesktop>();
}

} // namespace onscreen
