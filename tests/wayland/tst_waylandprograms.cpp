// The shell, the demo and a C program without Qt, on a headless sway of 1280 x 800 with no X
// display: the Qt programs run on Qt's wayland platform, and the library draws natively, on its
// own thread for the C program. A line handed to the running shell by a second start draws; the
// demo's "10 rectangles" button puts elements on the screen; the C program's rectangle is drawn
// and its click reaches the program's callback.
#include "displayname.h"
#include "instancesocket.h"
#include "onscreensupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>

using namespace onscreen;

namespace {

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("KAVELO_BACKEND");
    env.remove("QT_QPA_PLATFORM"); // the programs choose: wayland, as the session is
    return env;
}

// Whether a shell listens on the channel of this user and the test's compositor.
bool shellListening()
{
    const std::string name = InstanceSocketName(::geteuid(),
        DisplayName(nullptr, qgetenv("WAYLAND_DISPLAY").constData(),
            qgetenv("XDG_RUNTIME_DIR").constData()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
    ::close(fd);
    return listening;
}

struct Program
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Program()
    {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
};

// Pixels, outside skip, that differ between two screenshots.
int changedPixels(const QImage &before, const QImage &after, const QRect &skip)
{
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x)
            changed += !skip.contains(x, y) && before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    }
    return changed;
}

bool reddish(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 80 && qRed(pixel) > qBlue(pixel) + 80;
}

} // namespace

class TestWaylandPrograms : public QObject
{
    Q_OBJECT

private slots:
    void forwardedLineDraws();
    void demoButtonDraws();
    void programWithoutQtDrawsAndTakesClicks();
};

void TestWaylandPrograms::forwardedLineDraws()
{
    Program shell;
    shell.process->setProcessEnvironment(programEnvironment());
    shell.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.process->start(QStringLiteral(SHELL_PROGRAM), {});
    QVERIFY(shell.process->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(shellListening(), 20000);
    const QImage before = desktop().frame();

    // A second start hands its line to the running shell and ends.
    QProcess forwarder;
    forwarder.setProcessEnvironment(programEnvironment());
    forwarder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    forwarder.start(
        QStringLiteral(SHELL_PROGRAM), { "RECTANGLE", "700", "300", "900", "500", "255" });
    QVERIFY(forwarder.waitForFinished(20000));
    QCOMPARE(forwarder.exitCode(), 0);
    QCOMPARE(shell.process->state(), QProcess::Running);

    // The rectangle's left edge, smoothed over two columns, and nothing red beside it.
    auto edge = [](const QImage &image) {
        int n = 0;
        for (int y = 320; y < 480; ++y)
            n += reddish(image.pixel(699, y)) || reddish(image.pixel(700, y)) ? 1 : 0;
        return n;
    };
    QCOMPARE(edge(before), 0);
    QImage after;
    QTRY_VERIFY_WITH_TIMEOUT((after = desktop().frame(), edge(after) == 160), 10000);
    QVERIFY(!reddish(after.pixel(800, 400)));
    QVERIFY(!reddish(after.pixel(690, 400)));
}

void TestWaylandPrograms::demoButtonDraws()
{
    Program demo;
    demo.process->setWorkingDirectory(QStringLiteral(KAVELO_DEMO_DIR));
    demo.process->setProcessEnvironment(programEnvironment());
    demo.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.process->start(QStringLiteral(KAVELO_DEMO_EXE), {});
    QVERIFY(demo.process->waitForStarted());
    // The compositor floats the demo window at the top-left corner (see the test's configuration);
    // it is shown once the screen there is no longer the empty background.
    const QRect window(0, 0, 558, 398);
    QTRY_VERIFY_WITH_TIMEOUT(
        desktop().frame().pixel(200, 200) != desktop().frame().pixel(1200, 700), 20000);
    QTest::qWait(500);
    const QImage before = desktop().frame();
    // "10 rectangles": 144, 8 in the button panel, inside two one-pixel panel borders.
    desktop().click({ 2 + 144 + 64, 2 + 8 + 12 });
    QImage after;
    QTRY_VERIFY_WITH_TIMEOUT(
        (after = desktop().frame(), changedPixels(before, after, window.adjusted(-4, -4, 4, 4)))
            > 200,
        10000);
}

void TestWaylandPrograms::programWithoutQtDrawsAndTakesClicks()
{
    Program host;
    host.process->setProcessEnvironment(programEnvironment());
    host.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.process->start(QStringLiteral(KAVELO_CHOST), { "100", "100", "300", "200", "255" });
    QVERIFY(host.process->waitForStarted());
    // Notifications of the rectangle's status may come first.
    QByteArray ready;
    QDeadlineTimer deadline(20000);
    while (!ready.startsWith("ready ") && !deadline.hasExpired()) {
        if (host.process->canReadLine())
            ready = host.process->readLine().trimmed();
        else
            host.process->waitForReadyRead(100);
    }
    QVERIFY2(ready.startsWith("ready "), ready.constData());
    const QByteArray id = ready.mid(6);
    QTRY_COMPARE(count(desktop().frame(), QRect(101, 101, 199, 99), Qt::red), 199 * 99);

    const std::unique_ptr<FakePointer> pointer = FakePointer::virtualPointer();
    QVERIFY(pointer);
    pointer->moveTo(QPoint(200, 150), QSize(1280, 800));
    pointer->button(1, true);
    pointer->button(1, false);
    QVERIFY(pointer->sync());
    const QByteArray click = "notify " + QByteArray::number(WM_OVERLAYELEMENT_CLICK) + " " + id
        + " " + QByteArray::number(200 | (150 << 16));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += host.process->readAll(), said.contains(click)), 10000);
    host.process->write("quit\n");
    QVERIFY(host.process->waitForFinished(10000));
    QCOMPARE(host.process->exitCode(), 0);
}

QTEST_MAIN(TestWaylandPrograms)
#include "tst_waylandprograms.moc"
