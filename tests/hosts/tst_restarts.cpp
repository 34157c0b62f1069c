// A host's display goes away and comes back: an X server stopped and started again at the same
// display name, a compositor the same (the test runs under tests/support/headlesssway.sh, which
// can restart it), and an X server that comes up only after the host made its elements. The host
// is a C program without Qt (scripthost), so that the library's own thread is what survives; the
// test drives it through its standard input, looks at the display's pixels and clicks on it.
#include "fakepointer.h"
#include "hostprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The host's elements: filled rectangles away from the pointer's resting place.
const QRect First(20, 20, 60, 40);
const QRect Second(120, 20, 60, 40);
const QRect Third(220, 20, 60, 40);
const QRect Fourth(320, 20, 60, 40);
constexpr COLORREF Red = 0x0000ff, Green = 0x00ff00, Blue = 0xff0000, Yellow = 0x00ffff;

QByteArray rectangle(const QRect &r, COLORREF colour)
{
    return QByteArray("RECTANGLE ") + QByteArray::number(r.left()) + ' '
        + QByteArray::number(r.top()) + ' ' + QByteArray::number(r.right()) + ' '
        + QByteArray::number(r.bottom()) + ' ' + QByteArray::number(colour);
}

QByteArray operation(const char *name, int id, int value)
{
    return QByteArray("OPERATION OVERLAYELEMENT_OPERATION_") + name + ' ' + QByteArray::number(id)
        + ' ' + QByteArray::number(value) + " 0 0";
}

QRgb rgbOf(COLORREF colour)
{
    return qRgb(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

// Whether every pixel inside r (but its edge) shows colour.
bool shows(const QImage &frame, const QRect &r, COLORREF colour)
{
    if (frame.isNull())
        return false;
    const QRgb want = rgbOf(colour);
    for (int y = r.top() + 2; y < r.bottom() - 1; ++y) {
        for (int x = r.left() + 2; x < r.right() - 1; ++x) {
            const QRgb got = frame.pixel(x, y);
            if (std::abs(qRed(got) - qRed(want)) > 8 || std::abs(qGreen(got) - qGreen(want)) > 8
                || std::abs(qBlue(got) - qBlue(want)) > 8)
                return false;
        }
    }
    return true;
}

// How many entries a folder of /proc/<pid> holds: the process's threads, or its descriptors.
int entries(qint64 pid, const char *folder)
{
    return int(QDir(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(folder)))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// A display the test can look at and click on, and stop and start again.
class RestartableDisplay
{
public:
    virtual ~RestartableDisplay() = default;
    virtual QProcessEnvironment environment() const = 0;
    virtual bool stop() = 0;
    virtual bool start() = 0;
    virtual QImage frame() = 0;
    virtual void click(QPoint at) = 0;
    // What the library calls it in its messages.
    virtual QByteArray name() const = 0;
};

// A private Xvfb, always at the display number it first got.
class PrivateX : public RestartableDisplay
{
public:
    ~PrivateX() override { stop(); }

    QProcessEnvironment environment() const override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_number));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    int number() const { return m_number; }

    bool start() override
    {
        QStringList arguments { QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") };
        if (m_number < 0)
            arguments << QStringLiteral("-displayfd") << QStringLiteral("1");
        else
            arguments.prepend(QStringLiteral(":%1").arg(m_number));
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"), arguments);
        if (!m_server.waitForStarted())
            return false;
        if (m_number < 0) {
            if (!QTest::qWaitFor([this] { return m_server.canReadLine(); }, 30000))
                return false;
            m_number = m_server.readLine().trimmed().toInt();
            return true;
        }
        // Ready once it takes a connection, and it is this server that holds the number: the
        // number is free while the server is stopped, and a server of another program on the
        // machine may have taken it meanwhile (its socket in /tmp/.X11-unix would then answer).
        const bool answers = QTest::qWaitFor(
            [this] {
                xcb_connection_t *c = xcb_connect(qPrintable(QStringLiteral(":%1").arg(m_number)), nullptr);
                const bool up = !xcb_connection_has_error(c);
                xcb_disconnect(c);
                return up;
            },
            30000);
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(m_number));
        const bool ours = lock.open(QIODevice::ReadOnly)
            && lock.readAll().trimmed().toLongLong() == m_server.processId();
        if (answers && !ours)
            qWarning("display :%d was taken by another X server while this one was stopped", m_number);
        return answers && ours;
    }

    bool stop() override
    {
        if (m_server.state() == QProcess::NotRunning)
            return true;
        m_server.terminate();
        return m_server.waitForFinished(30000);
    }

    QImage frame() override
    {
        xcb_connection_t *c = connect();
        if (!c)
            return {};
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                screen->width_in_pixels, screen->height_in_pixels, ~0u),
            nullptr);
        QImage image;
        if (reply && reply->depth == 24) {
            image = QImage(xcb_get_image_data(reply), screen->width_in_pixels,
                screen->height_in_pixels, QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
        xcb_disconnect(c);
        return image;
    }

    void click(QPoint at) override
    {
        xcb_connection_t *c = connect();
        if (!c)
            return;
        if (const auto pointer = onscreen::FakePointer::xtest(c)) {
            pointer->moveTo(at, QSize());
            pointer->button(1, true);
            pointer->button(1, false);
            pointer->sync();
        }
        xcb_disconnect(c);
    }

    QByteArray name() const override { return "the X display"; }

private:
    xcb_connection_t *connect() const
    {
        xcb_connection_t *c = xcb_connect(qPrintable(QStringLiteral(":%1").arg(m_number)), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return c;
    }

    QProcess m_server;
    int m_number = -1;
};

#ifdef KAVELO_HAVE_WAYLAND
// The headless sway the test runs under, stopped and started through KAVELO_SWAY_CONTROL.
class RestartableSway : public RestartableDisplay
{
public:
    QProcessEnvironment environment() const override
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    bool stop() override
    {
        m_pointer.reset();
        return control(QStringLiteral("stop"));
    }

    bool start() override { return control(QStringLiteral("start")); }

    QImage frame() override
    {
        QProcess grim;
        grim.start(QStringLiteral("grim"), { "-t", "ppm", "-" });
        if (!grim.waitForFinished(20000) || grim.exitCode() != 0)
            return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PPM")
            .convertToFormat(QImage::Format_RGB32);
    }

    void click(QPoint at) override
    {
        if (!m_pointer)
            m_pointer = onscreen::FakePointer::virtualPointer();
        if (!m_pointer)
            return;
        m_pointer->moveTo(at, frame().size());
        m_pointer->button(1, true);
        m_pointer->button(1, false);
        m_pointer->sync();
    }

    QByteArray name() const override { return "the Wayland compositor"; }

private:
    static bool control(const QString &action)
    {
        QProcess control;
        control.setStandardOutputFile(QProcess::nullDevice());
        control.start(qEnvironmentVariable("KAVELO_SWAY_CONTROL"), { action });
        return control.waitForFinished(60000) && control.exitCode() == 0;
    }

    std::unique_ptr<onscreen::FakePointer> m_pointer;
};
#endif

constexpr const char *Lost = "was lost; the elements are kept and drawn again once it answers";

} // namespace

class TestRestarts : public QObject
{
    Q_OBJECT

private slots:
    void xServerRestarts();
    void compositorRestarts();
    void displayAnswersOnlyLater();
    void hundredRestarts();

private:
    void restarts(RestartableDisplay &display);
};

// Drawn, lost, changed while lost, drawn again as it stands; a click reaches the host after.
void TestRestarts::restarts(RestartableDisplay &display)
{
    Host host;
    host.start({ QStringLiteral(KAVELO_SCRIPTHOST) }, display.environment());
    const int first = host.run(rectangle(First, Red));
    const int second = host.run(rectangle(Second, Green));
    const int third = host.run(rectangle(Third, Blue));
    QVERIFY2(first >= 0 && second >= 0 && third >= 0, host.diagnostics().constData());
    for (int id : { first, second, third })
        QCOMPARE(host.run(operation("ISFILLED", id, 1)), 0);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage f = display.frame();
                     return shows(f, First, Red) && shows(f, Second, Green) && shows(f, Third, Blue);
                 },
                 20000),
        host.diagnostics().constData());

    QVERIFY(display.stop());
    const QByteArray lost = "kavelo: the connection to " + display.name() + ' ' + Lost + '\n';
    QVERIFY2(QTest::qWaitFor([&] { return host.saidOnError(lost) == 1; }, 20000),
        host.diagnostics().constData());
    // Meanwhile: one element recoloured, one deleted, one made.
    QCOMPARE(host.run(operation("SETCOLOR", first, int(Yellow))), 0);
    QCOMPARE(host.run(operation("DELETE", second, 0)), 0);
    const int fourth = host.run(rectangle(Fourth, Green));
    QVERIFY(fourth >= 0);
    QCOMPARE(host.run(operation("ISFILLED", fourth, 1)), 0);

    QVERIFY(display.start());
    const QByteArray again = "kavelo: " + display.name() + " answers again: every element is drawn\n";
    QVERIFY2(QTest::qWaitFor([&] { return host.saidOnError(again) == 1; }, 20000),
        host.diagnostics().constData());
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage f = display.frame();
                     return shows(f, First, Yellow) && shows(f, Third, Blue)
                         && shows(f, Fourth, Green) && !shows(f, Second, Green);
                 },
                 20000),
        host.diagnostics().constData());

    // The pointer is routed as before.
    const QPoint inside = Third.center();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     display.click(inside);
                     return QTest::qWaitFor(
                         [&] { return host.pointerMessages(third).endsWith(QByteArray::number(WM_OVERLAYELEMENT_CLICK)); },
                         1000);
                 },
                 20000),
        host.diagnostics().constData());

    QCOMPARE(host.process().write("quit\n"), qint64(5));
    QVERIFY2(host.process().waitForFinished(30000), host.diagnostics().constData());
    QVERIFY2(host.process().exitCode() == 0, host.diagnostics().constData());
    QCOMPARE(host.standardError(), lost + again);
}

void TestRestarts::xServerRestarts()
{
    PrivateX x;
    QVERIFY(x.start());
    restarts(x);
}

void TestRestarts::compositorRestarts()
{
#ifdef KAVELO_HAVE_WAYLAND
    if (qEnvironmentVariableIsEmpty("KAVELO_SWAY_CONTROL"))
        QSKIP("runs under tests/support/headlesssway.sh");
    RestartableSway sway;
    restarts(sway);
#else
    QSKIP("this build has no Wayland drawing");
#endif
}

// The host's display is named but not there at its first call: the elements are drawn once it is.
void TestRestarts::displayAnswersOnlyLater()
{
    PrivateX x;
    QVERIFY(x.start());
    QVERIFY(x.stop());
    Host host;
    host.start({ QStringLiteral(KAVELO_SCRIPTHOST) }, x.environment());
    const int id = host.run(rectangle(First, Red));
    QVERIFY(id >= 0);
    QCOMPARE(host.run(operation("ISFILLED", id, 1)), 0);
    QVERIFY2(QTest::qWaitFor([&] { return host.saidOnError("kavelo: nothing is drawn: ") == 1; }, 20000),
        host.diagnostics().constData());
    QVERIFY(host.standardError().contains("it is tried again until it answers"));

    QVERIFY(x.start());
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return host.saidOnError("kavelo: the X display answers: every element is drawn\n")
                         == 1;
                 },
                 20000),
        host.diagnostics().constData());
    QVERIFY2(QTest::qWaitFor([&] { return shows(x.frame(), First, Red); }, 20000),
        host.diagnostics().constData());
    QCOMPARE(host.process().write("quit\n"), qint64(5));
    QVERIFY2(host.process().waitForFinished(30000), host.diagnostics().constData());
    QVERIFY2(host.process().exitCode() == 0, host.diagnostics().constData());
}

// Restart after restart leaves no thread and no descriptor behind in the host.
void TestRestarts::hundredRestarts()
{
    constexpr int Restarts = 100;
    PrivateX x;
    QVERIFY(x.start());
    Host host;
    host.start({ QStringLiteral(KAVELO_SCRIPTHOST) }, x.environment());
    const int id = host.run(rectangle(First, Red));
    QVERIFY(id >= 0);
    QCOMPARE(host.run(operation("ISFILLED", id, 1)), 0);
    QVERIFY(QTest::qWaitFor([&] { return shows(x.frame(), First, Red); }, 20000));
    const qint64 pid = host.process().processId();
    const int threads = entries(pid, "task");
    const int descriptors = entries(pid, "fd");

    const QByteArray lost = "kavelo: the connection to the X display " + QByteArray(Lost);
    const QByteArray again = "kavelo: the X display answers again";
    for (int i = 1; i <= Restarts; ++i) {
        QVERIFY(x.stop());
        QVERIFY2(QTest::qWaitFor([&] { return host.saidOnError(lost) == i; }, 20000),
            qPrintable(QStringLiteral("restart %1: %2").arg(i).arg(QString::fromUtf8(host.diagnostics()))));
        QVERIFY(x.start());
        QVERIFY2(QTest::qWaitFor([&] { return host.saidOnError(again) == i; }, 20000),
            qPrintable(QStringLiteral("restart %1: %2").arg(i).arg(QString::fromUtf8(host.diagnostics()))));
    }
    QVERIFY(QTest::qWaitFor([&] { return shows(x.frame(), First, Red); }, 20000));
    // Threads that end (a renderer's painting helper) may take a moment to leave the list.
    QTRY_COMPARE_WITH_TIMEOUT(entries(pid, "task"), threads, 10000);
    QCOMPARE(entries(pid, "fd"), descriptors);
    QCOMPARE(host.process().write("quit\n"), qint64(5));
    QVERIFY2(host.process().waitForFinished(30000), host.diagnostics().constData());
    QVERIFY2(host.process().exitCode() == 0, host.diagnostics().constData());
}

QTEST_GUILESS_MAIN(TestRestarts)
#include "tst_restarts.moc"
