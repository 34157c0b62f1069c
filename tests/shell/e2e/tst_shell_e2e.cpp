// End-to-end tests of the built KaveloSDKShell on an X display: the real program and library,
// with a preloaded stand-in that records the library calls into a file.
#include "displayname.h"
#include "forwardedframe.h"
#include "instancesocket.h"
#include "shellbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString Program = QStringLiteral(SHELL_PROGRAM);

QString recordFile(const QTemporaryDir &dir, const QString &name)
{
    return dir.filePath(name);
}

QStringList recorded(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString scriptCall(const QString &line)
{
    return QStringLiteral("Kavelo_ScriptCommand(\"%1\")").arg(line);
}

// The display the tests run on.
QString testDisplay()
{
    return qEnvironmentVariable("DISPLAY");
}

// The channel's name of this user's shell on the display.
std::string shellName(const QString &display)
{
    return InstanceSocketName(::geteuid(), DisplayName(display.toLocal8Bit().constData(), "", ""));
}

// The process that listens on the running shell's name on the display, as the kernel saw it when
// it began to listen; 0 when nobody listens.
qint64 listenerPid(const QString &display = testDisplay())
{
    const std::string name = shellName(display);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    qint64 pid = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0) {
        ucred peer {};
        socklen_t peerLength = sizeof peer;
        pid = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0 ? peer.pid : -1;
    }
    ::close(fd);
    return pid;
}

// Whether any process listens on the running shell's name of the display.
bool shellListening(const QString &display = testDisplay())
{
    return listenerPid(display) != 0;
}

// The session bus the programs started by a test see: none, unless the test starts one of its own
// (PrivateBus). Never the user's.
const QString NoBus = QStringLiteral("unix:path=/nonexistent");
QString sessionBus = NoBus;

QProcessEnvironment shellEnvironment(const QString &record, const QString &display = testDisplay())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(RECORDER_LIBRARY));
    env.insert(QStringLiteral("KAVELO_RECORD_FILE"), record);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // In a sanitizer build the preloaded stand-in comes before the sanitizer's runtime.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("verify_asan_link_order=0"));
    return env;
}

// A start that must only forward: no platform choice, and the display written another way that
// names the same display (":5" as "unix:5.0"). It never connects to the display.
QProcessEnvironment forwarderEnvironment(
    const QString &record, const QString &display = testDisplay())
{
    QProcessEnvironment env = shellEnvironment(record);
    QString written = display;
    if (written.startsWith(QLatin1Char(':')) && !written.contains(QLatin1Char('.')))
        written = QStringLiteral("unix") + written + QStringLiteral(".0");
    env.insert(QStringLiteral("DISPLAY"), written);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

std::unique_ptr<QProcess> startProgram(const QStringList &arguments, const QProcessEnvironment &env,
    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(channels);
    process->start(Program, arguments);
    return process;
}

// A running shell, killed at the end of the test.
struct Shell
{
    std::unique_ptr<QProcess> process;
    QString record;

    ~Shell()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool running() const { return process->state() == QProcess::Running; }
};

// Starts a server that tells where it is on its first line of output, and returns that line
// (empty when it did not start or said nothing within ten seconds).
QByteArray startAndReadLine(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return QByteArray();
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < 10000)
        process.waitForReadyRead(200);
    return process.readLine().trimmed();
}

// An X display of the test's own beside the one the tests run on.
struct OwnDisplay
{
    QProcess server;
    QString display;

    bool start()
    {
        // Xvfb writes the number it chose to the descriptor given: here its output.
        const QByteArray number = startAndReadLine(server, QStringLiteral("Xvfb"),
            { "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset" });
        if (number.isEmpty())
            return false;
        display = QLatin1Char(':') + QString::fromLatin1(number);
        return true;
    }
    ~OwnDisplay()
    {
        server.terminate();
        server.waitForFinished(5000);
    }
};

// A session bus of the test's own, in a folder of its own, which the programs started meanwhile
// see. With others, any user may connect to it (the shell must refuse them itself).
struct PrivateBus
{
    QProcess daemon;
    QString address;

    bool start(const QString &folder, bool others = false)
    {
        QStringList arguments { "--nofork", "--print-address=1", "--address=unix:dir=" + folder };
        if (others) {
            const QString config = folder + QStringLiteral("/bus.conf");
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig><include>/usr/share/dbus-1/session.conf"
                       "</include><policy context=\"default\"><allow user=\"*\"/></policy>"
                       "</busconfig>\n");
            file.close();
            arguments.append("--config-file=" + config);
        } else {
            arguments.append(QStringLiteral("--session"));
        }
        address = QString::fromLatin1(
            startAndReadLine(daemon, QStringLiteral("dbus-daemon"), arguments));
        if (address.isEmpty())
            return false;
        sessionBus = address;
        return true;
    }
    ~PrivateBus()
    {
        sessionBus = NoBus;
        QDBusConnection::disconnectFromBus(QStringLiteral("test-bus"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
    // The test's own connection to it.
    QDBusConnection connection() const
    {
        return QDBusConnection::connectToBus(address, QStringLiteral("test-bus"));
    }
};

// Calls Execute on the shell object of the display, through the name.
QDBusMessage callExecute(
    const QDBusConnection &bus, const QString &name, const QString &display, const QString &line)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name,
        ShellObjectPath(DisplayName(display.toLocal8Bit().constData(), "", "")),
        QStringLiteral("org.kavelo.KaveloSDKShell"), QStringLiteral("Execute"));
    call << line;
    return bus.call(call, QDBus::Block, 10000);
}

QString displayBusName(const QString &display)
{
    return ShellDisplayBusName(DisplayName(display.toLocal8Bit().constData(), "", ""));
}

// A process of this user that holds the name of the display's shell without listening on it.
struct SilentHolder
{
    int fd = -1;
    explicit SilentHolder(const QString &display)
    {
        const std::string name = shellName(display);
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length
            = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~SilentHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

class TestShellEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void windowTitleAndClass();
    void secondStartForwardsItsLine();
    void secondStartWithoutArgumentsEnds();
    void exitTypedEndsShell();
    void burstOfSendersLosesAndMixesNothing_data();
    void burstOfSendersLosesAndMixesNothing();
    void simultaneousStartsOneShellWins_data();
    void simultaneousStartsOneShellWins();
    void killedShellDoesNotBlockNextStart();
    void killedShellIsReplacedByTheNextStart();
    void qtOptionWordsStayInTheLine();
    void otherUserIsRefused();
    void otherUsersListenerGetsNothing();
    void otherUsersFloodCostsLittle();
    void longForwardedLinesKeepTheShellSmall();
    void twoDisplaysTwoShells();
    void senderWaitsForAStoppedShell_data();
    void senderWaitsForAStoppedShell();
    void silentHolderGetsAShellOfItsOwn_data();
    void silentHolderGetsAShellOfItsOwn();
    void forwardedAnswerOnStandardOutput();
    void relativePictureMeansTheSendersFolder();
    void busExecuteRunsTheLine();
    void busRefusesOtherUsers();
    void twoDisplaysTwoBusObjects();
    void withoutABusTheShellSaysWhyOnce();

private:
    // Starts the running shell with the real library (no recording stand-in), in the folder.
    void startRealShell(
        Shell &shell, const QString &folder, const QString &display = testDisplay());
    // Starts the running shell and waits until it has opened its window.
    void startShell(Shell &shell, const QStringList &arguments = {},
        const QString &display = testDisplay(),
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);
    QString windowId(const QString &display = testDisplay());
    // Types EXIT into the shell's entry: the shell ends.
    void typeExit(const QString &display = testDisplay());
    // Copies a helper program where another user may run it.
    QString helperForOtherUser(const QString &program);

    QTemporaryDir FOpenDir { QDir::tempPath() + QStringLiteral("/kavelo-e2e-XXXXXX") };

    QTemporaryDir FDir;
};

void TestShellEndToEnd::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "these tests need an X display");
    QVERIFY(FDir.isValid());
}

void TestShellEndToEnd::init()
{
    QVERIFY2(!shellListening(), "another shell of this user runs; end it first");
}

void TestShellEndToEnd::startShell(Shell &shell, const QStringList &arguments,
    const QString &display, QProcess::ProcessChannelMode channels)
{
    static int count = 0;
    shell.record = recordFile(FDir, QStringLiteral("calls-%1.txt").arg(++count));
    shell.process = startProgram(arguments, shellEnvironment(shell.record, display), channels);
    QVERIFY(shell.process->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        recorded(shell.record).contains(QStringLiteral("Kavelo_Clear()")), 10000);
    QVERIFY(shell.running());
    QTRY_VERIFY(!windowId(display).isEmpty());
}

void TestShellEndToEnd::typeExit(const QString &display)
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
        { "windowfocus", "--sync", windowId(display), "type", "--delay", "20", "EXIT" });
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
    xdotool.start(QStringLiteral("xdotool"), { "key", "Return" });
    QVERIFY(xdotool.waitForFinished(10000));
}

void TestShellEndToEnd::startRealShell(Shell &shell, const QString &folder, const QString &display)
{
    QProcessEnvironment env = shellEnvironment(QString(), display);
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("KAVELO_RECORD_FILE"));
    shell.process = std::make_unique<QProcess>();
    shell.process->setProcessEnvironment(env);
    shell.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.process->setWorkingDirectory(folder);
    shell.process->start(Program, {});
    QVERIFY(shell.process->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(shellListening(display) && !windowId(display).isEmpty(), 10000);
    QVERIFY(shell.running());
}

QString TestShellEndToEnd::windowId(const QString &display)
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(env);
    search.start(
        QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", "^Kavelo Script$" });
    search.waitForFinished(5000);
    return QString::fromLatin1(search.readAllStandardOutput()).trimmed();
}

void TestShellEndToEnd::windowTitleAndClass()
{
    Shell shell;
    startShell(shell);
    const QString id = windowId();
    QCOMPARE(id.split(QLatin1Char('\n')).size(), 1);

    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { "-id", id, "WM_NAME", "_NET_WM_NAME", "WM_CLASS" });
    QVERIFY(xprop.waitForFinished(5000));
    const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
    QVERIFY2(properties.contains(QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Kavelo Script\"")),
        qPrintable(properties));
    QVERIFY2(properties.contains(QStringLiteral("\"Kavelo SDK - Shell\"")), qPrintable(properties));
}

void TestShellEndToEnd::secondStartForwardsItsLine()
{
    Shell shell;
    startShell(shell);

    for (const QStringList &arguments :
        { QStringList { "LINE", "0", "0", "100", "100", "255" }, QStringList { "EXIT" } }) {
        auto second = startProgram(arguments, forwarderEnvironment(shell.record));
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
    }
    // The running shell ran both lines, trailing blank included; "EXIT " is no exit command.
    QCOMPARE(recorded(shell.record),
        (QStringList {
            "Kavelo_Clear()", scriptCall("LINE 0 0 100 100 255 "), scriptCall("EXIT ") }));
    QTest::qWait(200);
    QVERIFY(shell.running());
}

void TestShellEndToEnd::secondStartWithoutArgumentsEnds()
{
    Shell shell;
    startShell(shell);
    auto second = startProgram({}, forwarderEnvironment(shell.record));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(recorded(shell.record), QStringList { "Kavelo_Clear()" });
    QVERIFY(shell.running());
}

void TestShellEndToEnd::exitTypedEndsShell()
{
    Shell shell;
    startShell(shell);
    typeExit();
    QVERIFY(shell.process->waitForFinished(10000));
    QCOMPARE(shell.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.process->exitCode(), 0);
    QCOMPARE(recorded(shell.record), QStringList { "Kavelo_Clear()" });
    QTRY_VERIFY(!shellListening());
}

void TestShellEndToEnd::burstOfSendersLosesAndMixesNothing_data()
{
    QTest::addColumn<int>("senders");
    QTest::addColumn<int>("tagLength");
    // Long lines so that a mixed-up message would show.
    QTest::newRow("30 senders, 200-character lines") << 30 << 200;
    // More senders at once than the shell holds connections open: the rest wait to be accepted.
    QTest::newRow("200 senders") << 200 << 60;
}

void TestShellEndToEnd::burstOfSendersLosesAndMixesNothing()
{
    QFETCH(int, senders);
    QFETCH(int, tagLength);
    Shell shell;
    startShell(shell);

    std::vector<std::unique_ptr<QProcess>> starts;
    QStringList expected;
    for (int i = 0; i < senders; ++i) {
        const QString tag = QString(tagLength, QChar(u'a' + i % 26));
        starts.push_back(startProgram({ "TEXT", QString::number(i), "1", "''" + tag + "''" },
            forwarderEnvironment(shell.record)));
        expected.append(scriptCall(QStringLiteral("TEXT %1 1 ''%2'' ").arg(i).arg(tag)));
    }
    for (auto &start : starts) {
        QVERIFY(start->waitForFinished(60000));
        QCOMPARE(start->exitStatus(), QProcess::NormalExit);
        QCOMPARE(start->exitCode(), 0);
    }
    QStringList calls = recorded(shell.record);
    QCOMPARE(calls.value(0), QStringLiteral("Kavelo_Clear()"));
    calls.removeFirst();
    // Every line once and whole: name the ones lost, doubled or changed before comparing.
    QStringList lost, extra;
    for (const QString &line : expected)
        if (calls.count(line) != 1)
            lost.append(line);
    for (const QString &call : calls)
        if (!expected.contains(call) || calls.count(call) != 1)
            extra.append(call);
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("not run once: ") + lost.join(u'|')));
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("unexpected: ") + extra.join(u'|')));
    calls.sort();
    expected.sort();
    QCOMPARE(calls, expected);
    QVERIFY(shell.running());
}

void TestShellEndToEnd::simultaneousStartsOneShellWins_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two") << 2;
    QTest::newRow("six") << 6;
}

void TestShellEndToEnd::simultaneousStartsOneShellWins()
{
    QFETCH(int, count);
    const QString record = recordFile(FDir, QStringLiteral("simultaneous-%1.txt").arg(count));
    std::vector<std::unique_ptr<QProcess>> starts;
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        starts.push_back(startProgram(
            { "POINT", QString::number(i), "1", "1", "255" }, shellEnvironment(record)));
        lines.append(scriptCall(QStringLiteral("POINT %1 1 1 255 ").arg(i)));
    }
    // All lines end up in the one shell that won; the others end once theirs has run.
    QTRY_COMPARE_WITH_TIMEOUT(recorded(record).size(), count + 1, 20000);
    int running = 0;
    qint64 runningPid = 0;
    for (auto &start : starts) {
        if (start->state() == QProcess::Running && !start->waitForFinished(3000)) {
            ++running;
            runningPid = start->processId();
        } else {
            QCOMPARE(start->exitCode(), 0);
        }
    }
    QCOMPARE(running, 1);
    // The one left running is the one that holds the name.
    QCOMPARE(listenerPid(), runningPid);
    QStringList calls = recorded(record);
    QCOMPARE(calls.count(QStringLiteral("Kavelo_Clear()")), 1);
    QCOMPARE(calls.first(), QStringLiteral("Kavelo_Clear()"));
    calls.removeFirst();
    calls.sort();
    QCOMPARE(calls, lines);
    for (auto &start : starts) {
        start->kill();
        start->waitForFinished(5000);
    }
}

void TestShellEndToEnd::killedShellDoesNotBlockNextStart()
{
    {
        Shell first;
        startShell(first);
        ::kill(static_cast<pid_t>(first.process->processId()), SIGKILL);
        QVERIFY(first.process->waitForFinished(5000));
    }
    // The next start with a line becomes the running shell itself and runs the line.
    Shell next;
    startShell(next, { "RECTANGLE", "1", "2", "3", "4", "255" });
    QCOMPARE(recorded(next.record),
        (QStringList { "Kavelo_Clear()", scriptCall("RECTANGLE 1 2 3 4 255 ") }));
    // Started with a line, the shell starts minimised.
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { "-id", windowId(), "WM_HINTS" });
    QVERIFY(xprop.waitForFinished(5000));
    QVERIFY(xprop.readAllStandardOutput().contains("Initial state is Iconic State."));
    QTest::qWait(300);
    QVERIFY(next.running());

    auto third = startProgram({ "CLEAR" }, forwarderEnvironment(next.record));
    QVERIFY(third->waitForFinished(10000));
    QCOMPARE(third->exitCode(), 0);
    QCOMPARE(recorded(next.record).last(), scriptCall("CLEAR "));
}

void TestShellEndToEnd::killedShellIsReplacedByTheNextStart()
{
    QElapsedTimer sinceKill;
    {
        Shell first;
        startShell(first);
        QCOMPARE(listenerPid(), first.process->processId());
        sinceKill.start();
        ::kill(static_cast<pid_t>(first.process->processId()), SIGKILL);
        QVERIFY(first.process->waitForFinished(5000));
    }
    // One start, no second try: it finds the name free and holds it itself.
    Shell next;
    next.record = recordFile(FDir, QStringLiteral("after-kill.txt"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    next.process = startProgram({ "POINT", "7", "7", "1", "255" }, shellEnvironment(next.record));
    QVERIFY(next.process->waitForStarted());
    const qint64 pid = next.process->processId();
    QTRY_VERIFY_WITH_TIMEOUT(listenerPid() == pid, 1000);
    qInfo("kill to the next shell listening: %lld ms; its start to listening: %lld ms",
        sinceKill.elapsed(), sinceStart.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(recorded(next.record),
        (QStringList { "Kavelo_Clear()", scriptCall("POINT 7 7 1 255 ") }), 10000);
    QVERIFY(next.running());
    QCOMPARE(listenerPid(), pid);

    // Later starts reach it.
    auto later = startProgram({ "CLEAR" }, forwarderEnvironment(next.record));
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(recorded(next.record).last(), scriptCall("CLEAR "));
    QVERIFY(next.running());
}

void TestShellEndToEnd::qtOptionWordsStayInTheLine()
{
    // Words that Qt would read as its own options are words of the line like any other, in the
    // start that runs the shell as in one that forwards: the title stays, the line is whole.
    const QStringList words { "TEXT", "-qwindowtitle", "Other", "-style", "Fusion", "-reverse",
        "-display", ":99", "''x''" };
    const QString line = words.join(QLatin1Char(' ')) + QLatin1Char(' ');
    Shell shell;
    startShell(shell, words);
    QCOMPARE(recorded(shell.record), (QStringList { "Kavelo_Clear()", scriptCall(line) }));

    auto second = startProgram(words, forwarderEnvironment(shell.record));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(recorded(shell.record),
        (QStringList { "Kavelo_Clear()", scriptCall(line), scriptCall(line) }));
}

void TestShellEndToEnd::otherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    Shell shell;
    startShell(shell);

    const QString helper = helperForOtherUser(QStringLiteral(FORWARD_RAW));
    QVERIFY(!helper.isEmpty());

    QProcess other;
    other.start(QStringLiteral("setpriv"),
        { "--reuid=65534", "--regid=65534", "--clear-groups", helper, QString::number(::geteuid()),
            QString::fromStdString(CurrentDisplayName()), "POINT 1 1 1 255 " });
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 1); // connected, then closed unread and unanswered

    // The same helper as the shell's own user is answered.
    QProcess same;
    same.start(helper,
        { QString::number(::geteuid()), QString::fromStdString(CurrentDisplayName()),
            "POINT 2 2 1 255 " });
    QVERIFY(same.waitForFinished(10000));
    QCOMPARE(same.exitCode(), 0);

    QCOMPARE(
        recorded(shell.record), (QStringList { "Kavelo_Clear()", scriptCall("POINT 2 2 1 255 ") }));
    QVERIFY(shell.running());
}

QString TestShellEndToEnd::helperForOtherUser(const QString &program)
{
    if (!FOpenDir.isValid())
        return QString();
    QFile::setPermissions(FOpenDir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString copy = FOpenDir.filePath(QFileInfo(program).fileName());
    if (!QFile::exists(copy) && !QFile::copy(program, copy))
        return QString();
    return copy;
}

void TestShellEndToEnd::otherUsersListenerGetsNothing()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    const QString helper = helperForOtherUser(QStringLiteral(LISTEN_RAW));
    QVERIFY(!helper.isEmpty());

    for (const QStringList &arguments : { QStringList { "POINT", "5", "5", "1", "255" }, {} }) {
        // Another user holds this user's name and waits for lines.
        QProcess squatter;
        squatter.start(QStringLiteral("setpriv"),
            { "--reuid=65534", "--regid=65534", "--clear-groups", helper,
                QString::number(::geteuid()), QString::fromStdString(CurrentDisplayName()),
                "10000" });
        QVERIFY(squatter.waitForReadyRead(10000));
        QCOMPARE(squatter.readLine().trimmed(), QByteArray("listening"));

        // The start sends it nothing and runs a shell of its own, with its line if it has one.
        Shell shell;
        startShell(shell, arguments);
        QStringList expected { "Kavelo_Clear()" };
        if (!arguments.isEmpty())
            expected.append(scriptCall(arguments.join(QLatin1Char(' ')) + QLatin1Char(' ')));
        QCOMPARE(recorded(shell.record), expected);
        // It may have ended while the shell started: waitForFinished() would then fail.
        QTRY_COMPARE_WITH_TIMEOUT(squatter.state(), QProcess::NotRunning, 10000);
        QCOMPARE(squatter.readAll().trimmed(), QByteArray("bytes 0"));
        QVERIFY(shell.running());
    }
}

namespace {

// Processor time a process has used, in clock ticks (user and system).
long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's name in parentheses, which may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

} // namespace

// Three processes of another user connect to the shell and hang up, in a loop, for two seconds:
// the shell spends a small share of a core on them, and a line forwarded meanwhile is run while
// they go on.
void TestShellEndToEnd::otherUsersFloodCostsLittle()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    Shell shell;
    startShell(shell);
    const QString helper = helperForOtherUser(QStringLiteral(FLOOD_RAW));
    QVERIFY(!helper.isEmpty());

    constexpr int FloodMs = 2000;
    const long before = cpuTicks(shell.process->processId());
    QElapsedTimer flood;
    flood.start();
    std::vector<std::unique_ptr<QProcess>> flooders;
    for (int i = 0; i < 3; ++i) {
        flooders.push_back(std::make_unique<QProcess>());
        flooders.back()->start(QStringLiteral("setpriv"),
            { "--reuid=65534", "--regid=65534", "--clear-groups", helper,
                QString::number(::geteuid()), QString::fromStdString(CurrentDisplayName()),
                QString::number(FloodMs) });
    }
    QTest::qWait(500);
    const QString line = QStringLiteral("POINT 3 3 1 255 ");
    auto second
        = startProgram(line.trimmed().split(QLatin1Char(' ')), forwarderEnvironment(shell.record));
    QVERIFY(second->waitForFinished(FloodMs));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(flood.elapsed() < FloodMs, "the line was run only after the flood");
    for (auto &flooder : flooders) {
        QVERIFY(flooder->waitForFinished(10000));
        const QByteArray output = flooder->readAllStandardOutput();
        QVERIFY2(flooder->exitCode() == 0, output.constData());
    }
    const long ticks = cpuTicks(shell.process->processId()) - before;
    const double seconds = double(ticks) / double(::sysconf(_SC_CLK_TCK));
    qInfo("the shell used %.2f s of processor time during a %.1f s flood", seconds,
        flood.elapsed() / 1000.0);
    // Unbounded, it spends the whole flood accepting.
    QVERIFY2(seconds < 0.25 * flood.elapsed() / 1000.0, QByteArray::number(seconds).constData());
    QCOMPARE(recorded(shell.record), (QStringList { "Kavelo_Clear()", scriptCall(line) }));
    QVERIFY(shell.running());
}

namespace {

// Resident memory of a process in kibibytes, -1 when unknown.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

// Twenty forwarded lines of a mebibyte each: each is run whole, the shell shows each by its
// beginning, and keeps no copy of them that grows with their number or length.
void TestShellEndToEnd::longForwardedLinesKeepTheShellSmall()
{
    Shell shell;
    startShell(shell);
    const std::string name = InstanceSocketName(::geteuid(), CurrentDisplayName());
    const std::string warmUp = "POINT 1 1 1 255 ";
    QCOMPARE(ForwardCommandLine(name, warmUp), ForwardResult::Delivered);
    const long before = residentKiB(shell.process->processId());
    QElapsedTimer timer;
    timer.start();
    constexpr int Lines = 20;
    for (int i = 0; i < Lines; ++i) {
        std::string line(MaxForwardedPayload - 1, char('a' + i));
        QCOMPARE(ForwardCommandLine(name, line), ForwardResult::Delivered);
    }
    const long after = residentKiB(shell.process->processId());
    qInfo("20 lines of 1 MiB: %.1f s, the shell's resident memory %ld -> %ld KiB",
        timer.elapsed() / 1000.0, before, after);
    QVERIFY(before > 0 && after > 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Kept whole in the output and the recent lines, they took it from 51 to 244 MiB. (Built
    // with a sanitizer, the shell keeps what it frees in quarantine or its shadow: not measured
    // there.)
    QVERIFY2(after - before < 48 * 1024, QByteArray::number(qlonglong(after - before)).constData());
#endif
    const QStringList calls = recorded(shell.record);
    QCOMPARE(calls.size(), 2 + Lines);
    QCOMPARE(calls.last().size(), scriptCall(QString(MaxForwardedPayload - 1, 't')).size());
    QVERIFY(shell.running());
}

void TestShellEndToEnd::twoDisplaysTwoShells()
{
    OwnDisplay second;
    QVERIFY2(second.start(), "cannot start a second Xvfb");
    QVERIFY(!shellListening(second.display));

    // A shell on each display: the second start is no forwarding start.
    Shell first, other;
    startShell(first);
    startShell(other, {}, second.display);
    QCOMPARE(listenerPid(), first.process->processId());
    QCOMPARE(listenerPid(second.display), other.process->processId());

    // Starts on each display reach their own shell only.
    const QStringList toFirst { "POINT", "1", "1", "1", "255" };
    const QStringList toOther { "POINT", "2", "2", "1", "255" };
    for (const auto &[arguments, display] :
        { std::pair { toFirst, testDisplay() }, std::pair { toOther, second.display } }) {
        auto start = startProgram(arguments, forwarderEnvironment(QString(), display));
        QVERIFY(start->waitForFinished(10000));
        QCOMPARE(start->exitCode(), 0);
    }
    QCOMPARE(
        recorded(first.record), (QStringList { "Kavelo_Clear()", scriptCall("POINT 1 1 1 255 ") }));
    QCOMPARE(
        recorded(other.record), (QStringList { "Kavelo_Clear()", scriptCall("POINT 2 2 1 255 ") }));

    // One ending leaves the other running and reachable.
    typeExit();
    QVERIFY(first.process->waitForFinished(10000));
    QCOMPARE(first.process->exitCode(), 0);
    QTRY_VERIFY(!shellListening());
    QVERIFY(other.running());
    auto later = startProgram({ "CLEAR" }, forwarderEnvironment(QString(), second.display));
    QVERIFY(later->waitForFinished(10000));
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(recorded(other.record).last(), scriptCall("CLEAR "));
    QCOMPARE(listenerPid(second.display), other.process->processId());
}

void TestShellEndToEnd::senderWaitsForAStoppedShell_data()
{
    QTest::addColumn<bool>("continued");
    QTest::newRow("continued") << true;
    QTest::newRow("killed") << false;
}

void TestShellEndToEnd::senderWaitsForAStoppedShell()
{
    QFETCH(bool, continued);
    Shell shell;
    startShell(shell);
    const auto pid = static_cast<pid_t>(shell.process->processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);

    auto sender = startProgram({ "RECTANGLE", "5", "5", "9", "9", "255" },
        forwarderEnvironment(shell.record), QProcess::SeparateChannels);
    QVERIFY(sender->waitForStarted());
    // The shell stays stopped for a while: the sender keeps waiting, whatever the time, since no
    // timer decides for it.
    QVERIFY(!sender->waitForFinished(3000));

    const QString line = scriptCall("RECTANGLE 5 5 9 9 255 ");
    if (continued) {
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(sender->waitForFinished(10000));
        QCOMPARE(sender->exitCode(), 0);
        QCOMPARE(recorded(shell.record), (QStringList { "Kavelo_Clear()", line }));
        QVERIFY(shell.running());
    } else {
        QCOMPARE(::kill(pid, SIGKILL), 0);
        QVERIFY(sender->waitForFinished(10000));
        QCOMPARE(sender->exitCode(), 1);
        const QByteArray error = sender->readAllStandardError();
        QVERIFY2(error.contains("without running the line"), error.constData());
        QVERIFY(!recorded(shell.record).contains(line));
    }
}

void TestShellEndToEnd::silentHolderGetsAShellOfItsOwn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList();
    QTest::newRow("start with a line") << QStringList { "POINT", "3", "3", "1", "255" };
}

void TestShellEndToEnd::silentHolderGetsAShellOfItsOwn()
{
    QFETCH(QStringList, arguments);
    SilentHolder holder(testDisplay());
    QVERIFY(holder.fd >= 0);

    // The start says why and opens a window of its own, running its line if it has one.
    Shell shell;
    startShell(shell, arguments, testDisplay(), QProcess::SeparateChannels);
    QStringList expected { "Kavelo_Clear()" };
    if (!arguments.isEmpty())
        expected.append(scriptCall(arguments.join(QLatin1Char(' ')) + QLatin1Char(' ')));
    QCOMPARE(recorded(shell.record), expected);
    QByteArray error;
    QTRY_VERIFY((error += shell.process->readAllStandardError()).contains("does not take lines"));
    QVERIFY(shell.running());
}

void TestShellEndToEnd::forwardedAnswerOnStandardOutput()
{
    Shell shell;
    startRealShell(shell, FDir.path());
    // In this order: ids count from the shell's start, and PREVIOUSCREATEDELEMENT names the
    // element of the last drawing line.
    const std::pair<const char *, const char *> lines[] = {
        { "OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0", "-5\n" },
        { "RECTANGLE 10 10 100 100 255", "0\n" },
        { "ELLIPSE 10 10 50 50 65280", "1\n" },
        { "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR PREVIOUSCREATEDELEMENT 255 0 0", "0\n" },
        { "FOO", "-1\n" },
        { "POINT 1 1", "-2\n" },
        { "POINT x 1 1 255", "-3\n" },
        { "OPERATION OVERLAYELEMENT_OPERATION_BOGUS 1 0 0 0", "-4\n" },
        { "BITMAPBYFILENAME 1 1 ''missing.png'' 0", "-6\n" },
        { "TEXT 1 1 ''abc", "-7\n" },
        { "POINT 1 1 7 255", "-8\n" },
        { "OPERATION OVERLAYELEMENT_OPERATION_DELETE 999 0 0 0", "-9\n" },
        { "CLEAR", "0\n" },
        // Lines the shell handles itself have no answer.
        { "HELP POINT", "" },
        { "APPTRANSPARENCE 0", "" },
    };
    for (const auto &[line, answer] : lines) {
        auto start = startProgram(QString::fromLatin1(line).split(QLatin1Char(' ')),
            forwarderEnvironment(QString()), QProcess::SeparateChannels);
        QVERIFY(start->waitForFinished(10000));
        QCOMPARE(start->exitCode(), 0);
        QCOMPARE(start->readAllStandardOutput(), QByteArray(answer));
    }
    QVERIFY(shell.running());
}

void TestShellEndToEnd::relativePictureMeansTheSendersFolder()
{
    // The shell runs in a folder without the picture; the sender's folder has it.
    QTemporaryDir withPicture, withoutPicture;
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    QVERIFY(picture.save(withPicture.filePath(QStringLiteral("logo.png"))));
    Shell shell;
    startRealShell(shell, FDir.path());

    const QStringList line { "BITMAPBYFILENAME", "300", "300", "''logo.png''", "16711935" };
    for (const QString &folder : { withoutPicture.path(), withPicture.path() }) {
        QProcess start;
        start.setProcessEnvironment(forwarderEnvironment(QString()));
        start.setWorkingDirectory(folder);
        start.start(Program, line);
        QVERIFY(start.waitForFinished(10000));
        QCOMPARE(start.exitCode(), 0);
        QCOMPARE(start.readAllStandardOutput(),
            QByteArray(folder == withPicture.path() ? "0\n" : "-6\n"));
    }
    // The picture is on the screen.
    const auto pixel = [] {
        QProcess import;
        import.start(QStringLiteral("import"),
            { "-display", testDisplay(), "-window", "root", "-crop", "1x1+310+310", "-depth", "8",
                "txt:-" });
        import.waitForFinished(10000);
        return QString::fromLatin1(import.readAllStandardOutput());
    };
    QTRY_VERIFY_WITH_TIMEOUT(pixel().contains(QStringLiteral("#00FF00")), 10000);
    QVERIFY(shell.running());
}

void TestShellEndToEnd::busExecuteRunsTheLine()
{
    QTemporaryDir folder;
    PrivateBus bus;
    QVERIFY2(bus.start(folder.path()), "cannot start a session bus");
    Shell shell;
    startRealShell(shell, FDir.path());
    const QDBusConnection connection = bus.connection();
    const QString name = displayBusName(testDisplay());
    const QString path = ShellObjectPath(CurrentDisplayName());
    QTRY_VERIFY(connection.interface()->isServiceRegistered(name));

    // From another program, by the session's name.
    QProcess gdbus;
    gdbus.setProcessEnvironment(shellEnvironment(QString()));
    gdbus.start(QStringLiteral("gdbus"),
        { "call", "--session", "--dest", "org.kavelo.KaveloSDKShell", "--object-path", path,
            "--method", "org.kavelo.KaveloSDKShell.Execute", "RECTANGLE 10 10 100 100 255" });
    QVERIFY(gdbus.waitForFinished(10000));
    QCOMPARE(gdbus.exitCode(), 0);
    QCOMPARE(gdbus.readAllStandardOutput().trimmed(), QByteArray("(0,)"));

    // Through the Qt binding, by the display's name: answers, and the line's bound.
    const std::pair<QString, int> lines[] = {
        { "ELLIPSE 1 1 9 9 255", 1 },
        { "FOO", -1 },
        { "HELP", 0 },
    };
    for (const auto &[line, answer] : lines) {
        const QDBusMessage reply = callExecute(connection, name, testDisplay(), line);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toInt(), answer);
    }
    // Over 1 MiB, counted in UTF-8 bytes.
    for (const QString &line : { QString(MaxBusLineBytes + 1, QLatin1Char('x')),
             QString(MaxBusLineBytes / 2, QChar(0xe4)) + QLatin1Char('x') }) {
        const QDBusMessage refused = callExecute(connection, name, testDisplay(), line);
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(), QString::fromLatin1(ShellBusLineTooLong));
    }

    // The display it draws on.
    QDBusMessage get = QDBusMessage::createMethodCall(
        name, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kavelo.KaveloSDKShell") << QStringLiteral("Display");
    const QDBusMessage display = connection.call(get, QDBus::Block, 10000);
    QCOMPARE(display.arguments().value(0).value<QDBusVariant>().variant().toString(),
        QString::fromStdString(CurrentDisplayName()));

    // What it offers is what the installed description says.
    const QDBusMessage introspect = QDBusMessage::createMethodCall(name, path,
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString live
        = connection.call(introspect, QDBus::Block, 10000).arguments().value(0).toString();
    QFile file(QStringLiteral(INTROSPECTION_FILE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString installed = QString::fromUtf8(file.readAll());
    const auto members = [](const QString &xml) {
        static const QRegularExpression member(QStringLiteral("<(method|property|arg) [^>]*>"));
        const int start
            = xml.indexOf(QStringLiteral("<interface name=\"org.kavelo.KaveloSDKShell\""));
        const QString part
            = xml.mid(start, xml.indexOf(QStringLiteral("</interface>"), start) - start);
        QStringList found;
        for (auto match = member.globalMatch(part); match.hasNext();)
            found.append(match.next().captured(0).remove(QLatin1Char('/')).simplified());
        found.sort();
        return found;
    };
    QVERIFY(!members(live).isEmpty());
    QCOMPARE(members(installed), members(live));

    // The longest line runs (last: the window takes a while to show it).
    const QDBusMessage longest
        = callExecute(connection, name, testDisplay(), QString(MaxBusLineBytes, QLatin1Char('x')));
    QCOMPARE(longest.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(longest.arguments().value(0).toInt(), -1);
    QVERIFY(shell.running());
}

void TestShellEndToEnd::busRefusesOtherUsers()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    QVERIFY(FOpenDir.isValid());
    QFile::setPermissions(FOpenDir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther);
    PrivateBus bus;
    QVERIFY2(bus.start(FOpenDir.path(), true), "cannot start a session bus");
    Shell shell;
    startShell(shell);
    QTRY_VERIFY(bus.connection().interface()->isServiceRegistered(displayBusName(testDisplay())));

    const QStringList call { "call", "--session", "--dest", displayBusName(testDisplay()),
        "--object-path", ShellObjectPath(CurrentDisplayName()), "--method",
        "org.kavelo.KaveloSDKShell.Execute", "RECTANGLE 1 1 5 5 255" };
    QProcess other;
    other.setProcessEnvironment(shellEnvironment(QString()));
    other.start(QStringLiteral("setpriv"),
        QStringList { "--reuid=65534", "--regid=65534", "--clear-groups", "gdbus" } + call);
    QVERIFY(other.waitForFinished(10000));
    const QByteArray error = other.readAllStandardError();
    // Refused by the shell, not by the bus, which admitted the caller.
    QVERIFY2(error.contains("org.freedesktop.DBus.Error.AccessDenied")
            && error.contains("its own user only"),
        error.constData());
    QVERIFY(other.exitCode() != 0);
    QCOMPARE(recorded(shell.record), QStringList { "Kavelo_Clear()" });

    // This user's call runs.
    QProcess same;
    same.setProcessEnvironment(shellEnvironment(QString()));
    same.start(QStringLiteral("gdbus"), call);
    QVERIFY(same.waitForFinished(10000));
    QCOMPARE(same.exitCode(), 0);
    QCOMPARE(recorded(shell.record),
        (QStringList { "Kavelo_Clear()", scriptCall("RECTANGLE 1 1 5 5 255") }));
}

void TestShellEndToEnd::twoDisplaysTwoBusObjects()
{
    QTemporaryDir folder;
    PrivateBus bus;
    QVERIFY2(bus.start(folder.path()), "cannot start a session bus");
    OwnDisplay second;
    QVERIFY2(second.start(), "cannot start a second Xvfb");
    const QDBusConnection connection = bus.connection();
    QDBusConnectionInterface *names = connection.interface();
    Shell first, other;
    startShell(first);
    QTRY_VERIFY(names->isServiceRegistered(displayBusName(testDisplay())));
    startShell(other, {}, second.display);
    QTRY_VERIFY(names->isServiceRegistered(displayBusName(second.display)));
    QCOMPARE(names->serviceOwner(QLatin1String(ShellBusName)).value(),
        names->serviceOwner(displayBusName(testDisplay())).value());

    // Each shell at its own object, by its display's name; the first also by the session's.
    const QString line = QStringLiteral("POINT 1 1 1 255");
    for (const auto &[name, display, shell] :
        { std::tuple { displayBusName(testDisplay()), testDisplay(), &first },
            std::tuple { displayBusName(second.display), second.display, &other },
            std::tuple { QString::fromLatin1(ShellBusName), testDisplay(), &first } }) {
        const QDBusMessage reply = callExecute(connection, name, display, line);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(recorded(shell->record).last(), scriptCall(line));
    }
    QCOMPARE(recorded(first.record).size(), 3);
    QCOMPARE(recorded(other.record).size(), 2);
    // The first shell does not answer for the second one's display.
    const QDBusMessage stray = callExecute(
        connection, QString::fromLatin1(ShellBusName), second.display, QStringLiteral("CLEAR"));
    QCOMPARE(stray.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(recorded(first.record).size(), 3);
    QCOMPARE(recorded(other.record).size(), 2);

    // When the first ends, the second takes the session's name.
    typeExit();
    QVERIFY(first.process->waitForFinished(10000));
    QTRY_COMPARE(names->serviceOwner(QLatin1String(ShellBusName)).value(),
        names->serviceOwner(displayBusName(second.display)).value());
    const QDBusMessage reply = callExecute(
        connection, QString::fromLatin1(ShellBusName), second.display, QStringLiteral("CLEAR"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(recorded(other.record).last(), scriptCall("CLEAR"));
}

void TestShellEndToEnd::withoutABusTheShellSaysWhyOnce()
{
    Shell shell;
    startShell(shell, {}, testDisplay(), QProcess::SeparateChannels);
    auto start
        = startProgram({ "POINT", "4", "4", "1", "255" }, forwarderEnvironment(shell.record));
    QVERIFY(start->waitForFinished(10000));
    QCOMPARE(start->exitCode(), 0);
    QCOMPARE(recorded(shell.record).last(), scriptCall("POINT 4 4 1 255 "));
    QTest::qWait(200);
    const QByteArray error = shell.process->readAllStandardError();
    QCOMPARE(error.count("KaveloSDKShell: no D-Bus interface: "), 1);
    QVERIFY(shell.running());
}

QTEST_GUILESS_MAIN(TestShellEndToEnd)
#include "tst_shell_e2e.moc"
