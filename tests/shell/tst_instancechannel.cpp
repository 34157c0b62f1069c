/*
 * Drives the channel by which a second start of the shell hands its command line to the one
 * already running. A server answers from the Qt event loop of the test's own thread, while the
 * sending calls block until they have their result. Where an answer is due, the sender therefore
 * runs in a thread of its own and the test turns the event loop until its future is ready; a
 * direct call there would wait for itself. Direct calls appear just where the result comes without
 * the server's help. A claimed descriptor handed to a server is not closed by the test.
 */
#include "displayname.h"
#include "forwardedframe.h"
#include "instanceserver.h"
#include "instancesocket.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps two runs of this program at the same time apart: process 4711 claims
// "kavelo-test/4711/claim". Tests within one run need a different word each, or must have let go
// of the name before it is claimed again, as the rows of one data table do.
std::string uniqueName(const char *what)
{
    return "kavelo-test/" + std::to_string(::getpid()) + "/" + what;
}

// A connection made by hand, for senders that do not follow the rules.
int connectRaw(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed on purpose: the first byte of sun_path stays 0, which on Linux marks an abstract
    // name, one without a file behind it.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Starts one byte in, behind that zero. The name has to fit into the rest of sun_path.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // An abstract name is as long as this length says, zeros included, so sizeof address would
    // reach for a different, padded name. A name of 20 bytes gives 2 + 1 + 20 = 23.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Succeeds as soon as the connection is in the listener's backlog; nobody needs to have
    // accepted it yet.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end closed the connection without answering, waiting up to timeoutMs
// while the event loop runs.
bool closedUnanswered(int fd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        char byte;
        // Must not block: the server that is to close the connection runs in this same thread.
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        // Zero bytes is the end of the stream, so the other end has closed; a byte that arrives is
        // an answer. Minus one, whether nothing is there yet or an error, decides nothing, and the
        // loop asks again until the time is up.
        if (got == 0)
            return true;
        if (got > 0)
            return false;
        // This is where the server gets its turn to read, time out and close.
        QTest::qWait(5);
    }
    return false;
}

// Runs the forwarding in its own thread while this thread serves.
std::future<ForwardResult> forwardAsync(const std::string &name, const std::string &text)
{
    // The async policy is needed: a deferred call would not start before get(), and ready() would
    // stay false. Name and text are captured by copy, as the thread may outlive the caller's
    // strings. The future's destructor waits for the thread to end.
    return std::async(std::launch::async, [name, text] { return ForwardCommandLine(name, text); });
}

// Polls without waiting. The future must still hold its result: after get() it is no longer valid
// and may not be asked again.
bool ready(const std::future<ForwardResult> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class TestInstanceChannel : public QObject
{
    Q_OBJECT
private slots:
    void nameCarriesUserAndDisplay();
    void displayName_data();
    void displayName();
    void joinArguments();
    void oneClaimWins();
    void noListener();
    void tooLongTextNotSent();
    void forwardedLineRunsBeforeAnswer();
    void senderWaitsForAnswerOrClose_data();
    void senderWaitsForAnswerOrClose();
    void manySendersEachOnceWhole();
    void linesInHandAreBounded();
    void slowSenderDoesNotBlock();
    void deadSenderIsForgotten();
    void badFramesClosedUnrun_data();
    void badFramesClosedUnrun();
    void settleWithoutArgumentsEnds();
    void settleForwardsToRunningShell();
    void settleReportsALineNotRun();
    void settleClaimsFreeName();
    void settleAroundASilentHolder_data();
    void settleAroundASilentHolder();
    void replyReachesTheSender_data();
    void replyReachesTheSender();
    void settleHandsOnTheAnswer_data();
    void settleHandsOnTheAnswer();
};

void TestInstanceChannel::nameCarriesUserAndDisplay()
{
    // Pins the exact form, since two starts find each other by nothing but this name. User id and
    // display both count, so each user has a shell of their own on each display.
    QCOMPARE(InstanceSocketName(1000, ":0"), std::string("TSDKShellForm/Kavelo Script/1000/:0"));
    QVERIFY(InstanceSocketName(0, ":0") != InstanceSocketName(65534, ":0"));
    QVERIFY(InstanceSocketName(1000, ":0") != InstanceSocketName(1000, ":1"));
    // One name is the beginning of the other here, so they stay apart by their length alone.
    QVERIFY(InstanceSocketName(1000, ":1") != InstanceSocketName(1000, ":10"));

    // Names too long for a socket address keep apart by their hash, never by cutting them off.
    const std::string longA = "wayland:/" + std::string(120, 'a') + "/wayland-0";
    // Differs from longA in the last character only. Each is 9 + 120 + 10 = 139 characters, more
    // than sun_path can take, so cutting off the end would make the two equal.
    const std::string longB = "wayland:/" + std::string(120, 'a') + "/wayland-1";
    // 4294967294 has ten digits, as many as a 32-bit user id can have.
    const std::string nameA = InstanceSocketName(4294967294u, longA);
    QVERIFY(nameA.size() <= MaxInstanceSocketName);
    // The hash has to come out the same on each call, or a later start would look for the running
    // shell under another name.
    QCOMPARE(nameA, InstanceSocketName(4294967294u, longA));
    QVERIFY(nameA != InstanceSocketName(4294967294u, longB));
    QVERIFY(nameA.find('#') != std::string::npos);
    // Held while the other name is claimed below: both succeeding at once shows that they are two
    // addresses to the system as well, not merely two different strings.
    const int held = ClaimInstanceSocket(nameA);
    QVERIFY(held >= 0);
    const int other = ClaimInstanceSocket(InstanceSocketName(4294967294u, longB));
    QVERIFY(other >= 0);
    ::close(other);
    ::close(held);
}

void TestInstanceChannel::displayName_data()
{
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("runtimeDir");
    QTest::addColumn<QString>("expected");
    // A default QByteArray is null, which the test hands on as a null pointer, the way getenv
    // reports a variable that is not set.
    const QByteArray none; // unset
    // The local display, however it is written.
    QTest::newRow(":0") << QByteArray(":0") << none << none << ":0";
    QTest::newRow(":0.0") << QByteArray(":0.0") << none << none << ":0";
    // The screen number is dropped, since the screens of one display belong to the same server.
    QTest::newRow(":0.1") << QByteArray(":0.1") << none << none << ":0";
    QTest::newRow("unix:0") << QByteArray("unix:0") << none << none << ":0";
    QTest::newRow("unix:0.0") << QByteArray("unix:0.0") << none << none << ":0";
    QTest::newRow("unix/:0") << QByteArray("unix/:0") << none << none << ":0";
    // The display number is compared as a number, so leading zeros go.
    QTest::newRow(":00") << QByteArray(":00") << none << none << ":0";
    QTest::newRow(":10.0") << QByteArray(":10.0") << none << none << ":10";
    // Other hosts are other servers, whatever they may turn out to be.
    QTest::newRow("localhost:0") << QByteArray("localhost:0") << none << none << "localhost:0";
    QTest::newRow("localhost:10.0")
        << QByteArray("localhost:10.0") << none << none << "localhost:10";
    // The protocol in front of the slash goes and the host is put into lower case, so that one
    // server has one name.
    QTest::newRow("tcp/Host:2") << QByteArray("tcp/Host:2") << none << none << "host:2";
    QTest::newRow("HOST:2.1") << QByteArray("HOST:2.1") << none << none << "host:2";
    // Not of the usual form: kept as written.
    QTest::newRow("no number") << QByteArray("host:") << none << none << "host:";
    QTest::newRow("no colon") << QByteArray("display") << none << none << "display";
    // What follows the dot is no screen number, so nothing is dropped.
    QTest::newRow("bad screen") << QByteArray(":0.x") << none << none << ":0.x";
    // X11 comes first: the programs draw through it, XWayland included.
    QTest::newRow("X11 in a Wayland session")
        << QByteArray(":1") << QByteArray("wayland-0") << QByteArray("/run/user/1000") << ":1";
    // Folder and socket name are joined to one path, so wayland-0 in the folders of two users
    // gives two displays.
    QTest::newRow("Wayland only") << QByteArray("") << QByteArray("wayland-0")
                                  << QByteArray("/run/user/1000")
                                  << "wayland:/run/user/1000/wayland-0";
    // An absolute socket path stands by itself; the runtime folder is left out.
    QTest::newRow("Wayland, absolute socket")
        << none << QByteArray("/tmp/w/wayland-1") << QByteArray("/run/user/1000")
        << "wayland:/tmp/w/wayland-1";
    QTest::newRow("no display") << none << none << QByteArray("/run/user/1000") << "";
}

void TestInstanceChannel::displayName()
{
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QString, expected);
    // constData() of a null array points to an empty string, so null has to be asked for by
    // itself. The value is taken by reference because the pointer leads into the fetched array,
    // which must live through the call.
    auto text
        = [](const QByteArray &value) { return value.isNull() ? nullptr : value.constData(); };
    QCOMPARE(
        QString::fromStdString(DisplayName(text(x11), text(wayland), text(runtimeDir))), expected);
}

void TestInstanceChannel::joinArguments()
{
    // Arrays instead of literals, because argv holds pointers to writable characters.
    char program[] = "KaveloSDKShell", a[] = "POINT", b[] = "50", c[] = "";
    char *argv[] = { program, a, b, c, nullptr };
    // The program's name is left out and a blank follows each argument, even the last. That is why
    // forwarded lines in these tests, such as "CLEAR ", end in a blank.
    QCOMPARE(JoinArguments(4, argv), std::string("POINT 50  "));
    QCOMPARE(JoinArguments(1, argv), std::string());
}

void TestInstanceChannel::oneClaimWins()
{
    const std::string name = uniqueName("claim");
    const int first = ClaimInstanceSocket(name);
    QVERIFY(first >= 0);
    // Cleared first, so that the value compared below cannot be left from an earlier call.
    errno = 0;
    QCOMPARE(ClaimInstanceSocket(name), -1);
    // The reason matters as much as the failure: it says that the name is held, not that sockets
    // do not work.
    QCOMPARE(errno, EADDRINUSE);
    // The name goes with its holder: nothing is left to clear away.
    ::close(first);
    const int next = ClaimInstanceSocket(name);
    QVERIFY(next >= 0);
    ::close(next);
}

void TestInstanceChannel::noListener()
{
    // Safe from waiting on this thread: connecting to an abstract name that nobody holds is
    // refused at once.
    QCOMPARE(ForwardCommandLine(uniqueName("nobody"), "CLEAR "), ForwardResult::NoListener);
}

void TestInstanceChannel::tooLongTextNotSent()
{
    const std::string name = uniqueName("long");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    // A direct call, although the server lives in this thread: the text is turned down before an
    // answer is awaited.
    QCOMPARE(
        ForwardCommandLine(name, std::string(MaxForwardedPayload, 'x')), ForwardResult::Failed);
    // Gives the server time to notice a connection, should one have been made after all.
    QTest::qWait(50);
    QCOMPARE(server.openConnections(), 0);
    QVERIFY(lines.isEmpty());

    // The longest text that goes through is one byte below the limit, so this and the call above
    // test both sides of the edge.
    auto future = forwardAsync(name, std::string(MaxForwardedPayload - 1, 'y'));
    QTRY_VERIFY_WITH_TIMEOUT(ready(future), 10000);
    QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().size(), qsizetype(MaxForwardedPayload - 1));
}

void TestInstanceChannel::forwardedLineRunsBeforeAnswer()
{
    const std::string name = uniqueName("forward");
    QStringList lines;
    // Declared ahead of the server because the handler refers to it. It has no result to ask for
    // until it is assigned below, which is early enough: the handler cannot run before the event
    // loop turns.
    std::future<ForwardResult> future;
    bool senderWaited = false;
    InstanceServer server(ClaimInstanceSocket(name), [&](const QString &line) {
        lines.append(line);
        // Asked while the line runs. Were the sender's result ready by now, the answer would have
        // gone out before the line was done.
        senderWaited = !ready(future);
    });
    future = forwardAsync(name, "POINT 50 50 1 255 ");
    QTRY_VERIFY(ready(future));
    QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(lines, QStringList { "POINT 50 50 1 255 " });
    QVERIFY(senderWaited);
    QCOMPARE(server.openConnections(), 0);
}

void TestInstanceChannel::senderWaitsForAnswerOrClose_data()
{
    QTest::addColumn<QString>("shell");
    // The enum travels as an int, which Qt Test can store and print without further registration.
    QTest::addColumn<int>("expected");
    // The shell takes the line only after a while: the sender waits and it runs.
    QTest::newRow("late") << "late" << int(ForwardResult::Delivered);
    // The shell ends before it takes the connection.
    QTest::newRow("ends before taking it") << "ends" << int(ForwardResult::Refused);
    // The shell reads the line and ends without answering.
    QTest::newRow("reads and ends") << "reads" << int(ForwardResult::Refused);
}

void TestInstanceChannel::senderWaitsForAnswerOrClose()
{
    QFETCH(QString, shell);
    QFETCH(int, expected);
    const std::string name = uniqueName("wait");
    // Claimed but served by nobody yet. The sender can still connect and send, because the system
    // queues the connection for a later accept.
    int listening = ClaimInstanceSocket(name);
    QVERIFY(listening >= 0);
    auto future = forwardAsync(name, "POINT 1 1 1 255 ");
    // Nobody takes the line for a while: the sender keeps waiting.
    QTest::qWait(1500);
    QVERIFY(!ready(future));

    // Outlives the server declared below it, whose handler writes here.
    QStringList lines;
    std::unique_ptr<InstanceServer> server;
    if (shell == "late") {
        // The connection is already waiting when the server starts, so the server has to find it
        // in the backlog and cannot count on a new one arriving.
        server = std::make_unique<InstanceServer>(
            listening, [&](const QString &line) { lines.append(line); });
    } else if (shell == "ends") {
        ::close(listening);
    } else {
        // This accept would block, but the sender has had 1500 ms to connect.
        const int taken = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(taken >= 0);
        char buffer[64];
        QVERIFY(::recv(taken, buffer, sizeof buffer, 0) > 0);
        QTest::qWait(300);
        // Reading the line is no answer: the sender goes on waiting until a reply comes or the
        // connection closes.
        QVERIFY(!ready(future));
        ::close(taken);
        ::close(listening);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ready(future), 10000);
    QCOMPARE(int(future.get()), expected);
    // Refused has to mean that the line ran nowhere, so that the sender can report it as lost.
    QCOMPARE(lines.size(), shell == "late" ? 1 : 0);
}

void TestInstanceChannel::manySendersEachOnceWhole()
{
    const std::string name = uniqueName("burst");
    QStringList lines;
    int depth = 0, deepest = 0;
    InstanceServer server(ClaimInstanceSocket(name), [&](const QString &line) {
        // Counts calls that are inside the handler at the same time. The first makes depth 1; a
        // second line started during the qWait below would make it 2.
        deepest = std::max(deepest, ++depth);
        lines.append(line);
        QTest::qWait(1); // turns the event loop while a line runs
        --depth;
    });
    const int senders = 40;
    QStringList sent;
    std::vector<std::future<ForwardResult>> futures;
    for (int i = 0; i < senders; ++i) {
        const QString line = QStringLiteral("LINE %1 %1 %1 %1 255 ").arg(i);
        sent.append(line);
        futures.push_back(forwardAsync(name, line.toStdString()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(futures.begin(), futures.end(), ready), 20000);
    for (auto &future : futures)
        QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(deepest, 1);
    QCOMPARE(lines.size(), senders);
    // The threads arrive in no fixed order, so both lists are sorted. Equal lists then mean that
    // no line was lost, doubled or changed.
    lines.sort();
    sent.sort();
    QCOMPARE(lines, sent);
}

void TestInstanceChannel::linesInHandAreBounded()
{
    const std::string name = uniqueName("bounded");
    // Thirty more than the server takes at a time, so that some senders have to wait outside.
    const int senders = InstanceServer::MaxConnections + 30;
    QStringList lines;
    int most = 0;
    // Declared before it is assigned, because the handler asks the server itself. It is set by the
    // time a line can run, since that takes a turn of the event loop.
    std::unique_ptr<InstanceServer> server;
    server = std::make_unique<InstanceServer>(ClaimInstanceSocket(name), [&](const QString &line) {
        lines.append(line);
        // The first line runs long and turns the event loop meanwhile, while every other sender
        // tries to get its message in.
        QElapsedTimer timer;
        timer.start();
        // Holds for the first line alone: later calls find more than one line and return at once.
        // A line run inside the first would end the loop early; otherwise it lasts the full 3
        // seconds.
        while (lines.size() == 1 && timer.elapsed() < 3000) {
            most = std::max(most, server->linesInHand());
            QTest::qWait(10);
        }
    });
    std::vector<std::future<ForwardResult>> futures;
    for (int i = 0; i < senders; ++i)
        futures.push_back(forwardAsync(name, "POINT " + std::to_string(i) + " 1 1 255 "));
    // The 3 seconds of the first line come out of this time too.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(futures.begin(), futures.end(), ready), 30000);
    for (auto &future : futures)
        QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(lines.size(), senders);
    // Lines taken in while one runs wait with their connections; the rest wait in the backlog.
    QVERIFY2(most <= InstanceServer::MaxConnections, qPrintable(QString::number(most)));
    // Without this the bound above would also hold if no line had been taken in meanwhile.
    QVERIFY(most > 0);
}

void TestInstanceChannel::slowSenderDoesNotBlock()
{
    const std::string name = uniqueName("slow");
    QStringList lines;
    // The 300 sets a short deadline for unfinished messages, well within the 3000 ms the test
    // waits for the close.
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); }, 300);
    const int slow = connectRaw(name);
    QVERIFY(slow >= 0);
    const std::string frame = EncodeForwardedFrame("SLOW ");
    // Five bytes stop inside the frame's head, which is a mark of four bytes and a length of four
    // more, so the server cannot even know how much is to come.
    QCOMPARE(::send(slow, frame.data(), 5, 0), ssize_t(5));

    auto future = forwardAsync(name, "CLEAR ");
    QTRY_VERIFY(ready(future));
    QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(lines, QStringList { "CLEAR " });

    // Past its deadline the slow sender is dropped, its line never run.
    QVERIFY(closedUnanswered(slow, 3000));
    ::close(slow);
    QCOMPARE(lines, QStringList { "CLEAR " });
    QTRY_COMPARE(server.openConnections(), 0);
}

void TestInstanceChannel::deadSenderIsForgotten()
{
    const std::string name = uniqueName("dead");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    const int dead = connectRaw(name);
    const std::string frame = EncodeForwardedFrame("HALF A LINE ");
    // Three bytes short: the server knows the length and keeps waiting for the rest.
    QCOMPARE(::send(dead, frame.data(), frame.size() - 3, 0), ssize_t(frame.size() - 3));
    // Has to be seen first. Closing before the server took the connection would let the count of 0
    // below pass without testing anything.
    QTRY_COMPARE(server.openConnections(), 1);
    ::close(dead);
    QTRY_COMPARE(server.openConnections(), 0);

    auto future = forwardAsync(name, "CLEAR ");
    QTRY_VERIFY(ready(future));
    QCOMPARE(future.get(), ForwardResult::Delivered);
    QCOMPARE(lines, QStringList { "CLEAR " });
}

void TestInstanceChannel::badFramesClosedUnrun_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Begins with other bytes than the mark "KVLF", so the line is not run although its text would
    // be a good command.
    QTest::newRow("not a frame") << QByteArray("POINT 50 50 1 255\n");
    QByteArray oversize("KVLF");
    const uint32_t length = 2 * 1024 * 1024;
    // The length goes low byte first: 2 MiB is 0x200000, which gives the bytes 00 00 20 00. No
    // payload follows, so the server has to refuse by the announced length alone.
    for (int i = 0; i < 4; ++i)
        oversize.append(char((length >> (8 * i)) & 0xFF));
    QTest::newRow("over the limit") << oversize;
}

void TestInstanceChannel::badFramesClosedUnrun()
{
    QFETCH(QByteArray, bytes);
    const std::string name = uniqueName("bad");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    const int fd = connectRaw(name);
    QCOMPARE(::send(fd, bytes.constData(), bytes.size(), 0), ssize_t(bytes.size()));
    QVERIFY(closedUnanswered(fd, 3000));
    ::close(fd);
    QVERIFY(lines.isEmpty());
    QTRY_COMPARE(server.openConnections(), 0);
}

void TestInstanceChannel::settleWithoutArgumentsEnds()
{
    const std::string name = uniqueName("settle-quiet");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    // Called on this thread: with no line to hand over there is no answer to wait for.
    const InstanceRole role = SettleInstance(name, false, "");
    QVERIFY(!role.runShell);
    QCOMPARE(role.listenSocket, -1);
    QTest::qWait(50);
    QVERIFY(lines.isEmpty());
}

void TestInstanceChannel::settleForwardsToRunningShell()
{
    const std::string name = uniqueName("settle-forward");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    auto future
        = std::async(std::launch::async, [name] { return SettleInstance(name, true, "EXIT "); });
    // Spelled out because ready() takes the future of a ForwardResult, not of an InstanceRole.
    QTRY_VERIFY(future.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    const InstanceRole role = future.get();
    QVERIFY(!role.runShell);
    QCOMPARE(role.exitCode, 0);
    QCOMPARE(lines, QStringList { "EXIT " });
}

void TestInstanceChannel::settleReportsALineNotRun()
{
    const std::string name = uniqueName("settle-lost");
    QStringList lines;
    InstanceServer server(
        ClaimInstanceSocket(name), [&](const QString &line) { lines.append(line); });
    // Too long to send: the start ends with a failure instead of claiming success.
    const InstanceRole role = SettleInstance(name, true, std::string(MaxForwardedPayload, 'x'));
    // A line that cannot be sent does not lead to a second shell: the name is held by one that
    // listens.
    QVERIFY(!role.runShell);
    QCOMPARE(role.exitCode, 1);
    QTest::qWait(50);
    QVERIFY(lines.isEmpty());
}

void TestInstanceChannel::settleClaimsFreeName()
{
    const std::string name = uniqueName("settle-free");
    const InstanceRole role = SettleInstance(name, true, "CLEAR ");
    QVERIFY(role.runShell);
    // The descriptor now belongs to the caller, who hands it to a server or closes it, as below.
    QVERIFY(role.listenSocket >= 0);
    // Whoever comes next finds the name held.
    QCOMPARE(ClaimInstanceSocket(name), -1);
    ::close(role.listenSocket);
}

void TestInstanceChannel::settleAroundASilentHolder_data()
{
    QTest::addColumn<bool>("hasArguments");
    QTest::newRow("with a line") << true;
    QTest::newRow("without a line") << false;
}

void TestInstanceChannel::settleAroundASilentHolder()
{
    QFETCH(bool, hasArguments);
    // A process of this user holds the name but never listens on it.
    const std::string name = uniqueName("silent");
    const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Bound without listen(): claiming fails because the name is taken, and connecting is refused
    // because nobody listens. Trying again would change neither.
    QCOMPARE(::bind(squatter, reinterpret_cast<sockaddr *>(&address), length), 0);

    // The start runs a shell of its own, without the channel; the squatter gets nothing.
    const InstanceRole role = SettleInstance(name, hasArguments, hasArguments ? "CLEAR " : "");
    QVERIFY(role.runShell);
    // Minus one tells the caller that this shell runs without a server, so later starts cannot
    // reach it.
    QCOMPARE(role.listenSocket, -1);
    ::close(squatter);
}

void TestInstanceChannel::replyReachesTheSender_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("answer"); // INT_MIN: none
    QTest::addColumn<int>("expected");
    // A value outside the table's real answers is needed for "none", since 0 and -1 are answers
    // themselves.
    const int none = INT_MIN;
    QTest::newRow("an id") << QByteArray("/home/ann/slides") << true << 17
                           << int(ForwardResult::Delivered);
    QTest::newRow("zero") << QByteArray("/") << true << 0 << int(ForwardResult::Delivered);
    QTest::newRow("an error code")
        << QByteArray("/tmp") << true << -6 << int(ForwardResult::Delivered);
    QTest::newRow("no folder named") << QByteArray() << true << -1 << int(ForwardResult::Delivered);
    QTest::newRow("a line the shell handled itself")
        << QByteArray("/tmp") << true << none << int(ForwardResult::Delivered);
    QTest::newRow("folder not entered")
        << QByteArray("/gone") << false << none << int(ForwardResult::NoFolder);
}

void TestInstanceChannel::replyReachesTheSender()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, ran);
    QFETCH(int, answer);
    QFETCH(int, expected);
    const std::string name = uniqueName("reply");
    std::vector<std::pair<QString, std::string>> received;
    InstanceServer server(ClaimInstanceSocket(name),
        InstanceServer::CommandHandler([&](const QString &line, const std::string &from) {
            received.emplace_back(line, from);
            // The answer starts out empty and is set just for rows that have one, so "no answer"
            // and "answer 0" stay different all the way to the sender.
            ForwardedReply reply { ran, {} };
            if (answer != INT_MIN)
                reply.answer = answer;
            return reply;
        }));
    // Filled with values that no row expects, so a reply left untouched cannot pass.
    ForwardedReply reply { false, 12345 };
    // The thread writes reply through a reference. The test reads it after get(), which makes sure
    // that the writing is finished.
    auto future = std::async(std::launch::async, [&] {
        return ForwardCommandLine(
            name, "RECTANGLE 10 10 100 100 255 ", folder.toStdString(), &reply);
    });
    QTRY_VERIFY(ready(future));
    QCOMPARE(int(future.get()), expected);
    QCOMPARE(received.size(), std::size_t(1));
    QCOMPARE(received[0].first, QStringLiteral("RECTANGLE 10 10 100 100 255 "));
    QVERIFY(received[0].second == folder.toStdString());
    // With the folder not entered there is no answer to compare.
    if (expected != int(ForwardResult::Delivered))
        return;
    QVERIFY(reply.ran);
    QCOMPARE(reply.answer, answer == INT_MIN ? std::nullopt : std::optional<int32_t>(answer));
}

void TestInstanceChannel::settleHandsOnTheAnswer_data()
{
    QTest::addColumn<bool>("ran");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ran") << true << 0;
    QTest::newRow("folder not entered") << false << 1;
}

void TestInstanceChannel::settleHandsOnTheAnswer()
{
    QFETCH(bool, ran);
    QFETCH(int, exitCode);
    const std::string name = uniqueName("settle-answer");
    std::string folder;
    InstanceServer server(ClaimInstanceSocket(name),
        InstanceServer::CommandHandler([&](const QString &, const std::string &from) {
            folder = from;
            // The default reply stands for a folder that could not be entered.
            return ran ? ForwardedReply { true, -3 } : ForwardedReply {};
        }));
    auto future = std::async(std::launch::async,
        [name] { return SettleInstance(name, true, "POINT x 1 1 255 ", "/srv/pictures"); });
    QTRY_VERIFY(future.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    const InstanceRole role = future.get();
    QVERIFY(!role.runShell);
    // The exit code says whether the line ran, not what came of it: an answer of -3 still ends
    // with 0 and is passed on separately.
    QCOMPARE(role.exitCode, exitCode);
    QCOMPARE(role.answer, ran ? std::optional<int32_t>(-3) : std::nullopt);
    QVERIFY(folder == "/srv/pictures");
}

// Sockets need an event loop but no window, so this runs without a display.
QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
