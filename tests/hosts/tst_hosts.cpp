// Hosts of every kind drawing through the library on the test's X display. Each host is a program
// of its own that draws one filled rectangle, prints "ready <id>" and prints every notification
// its callback receives as "notify <message> <id> <value>". The test looks at the screen, clicks
// the rectangle through XTest, reads the notifications, tells the host to quit with the rectangle
// still on screen and checks that it ended cleanly.
#include "hostprocess.h"
#include "onscreensupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

using namespace onscreen;

namespace {

// What every host draws: a rectangle away from the screen's corner, so that both halves of a
// packed position exceed a byte.
constexpr COLORREF Colour = 0x3080E0; // red E0, green 80, blue 30
constexpr int Left = 400, Top = 300, Right = 560, Bottom = 420;
const QRect Drawn(QPoint(Left, Top), QPoint(Right, Bottom));
// Where the test clicks: inside, off the centre.
const QPoint ClickAt(471, 353);

QStringList withRectangle(QStringList command, const QStringList &trailing = {})
{
    command << QString::number(Left) << QString::number(Top) << QString::number(Right)
            << QString::number(Bottom) << QString::number(Colour);
    return command + trailing;
}

// The lines of a host once it ended cleanly within timeout milliseconds, with nothing on its
// standard error; empty, with the test failed, otherwise.
QList<QByteArray> linesOfFinished(Host &host, int timeout)
{
    const bool ended = host.process().waitForFinished(timeout)
        && host.process().exitStatus() == QProcess::NormalExit && host.process().exitCode() == 0;
    if (!QTest::qVerify(ended, "ended cleanly", host.diagnostics().constData(), __FILE__, __LINE__))
        return {};
    const QByteArray errors = host.standardError();
    if (!QTest::qVerify(
            errors.isEmpty(), "nothing on standard error", errors.constData(), __FILE__, __LINE__))
        return {};
    return host.lines();
}

} // namespace

class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void drawsAndTakesClicks_data();
    void drawsAndTakesClicks();
    void endsCleanlyAfterCallsFromThreads_data();
    void endsCleanlyAfterCallsFromThreads();
    void callbackReplacedUnderLoad();
    void callsGoOnWhileTheServerIsGrabbed();
};

void TestHosts::init()
{
    desktop().movePointer({ 5, 5 });
}

void TestHosts::drawsAndTakesClicks_data()
{
    QTest::addColumn<QStringList>("command");
    // NAME=value pairs added to the test's environment, from which QT_QPA_PLATFORM is removed.
    QTest::addColumn<QStringList>("environment");

    const QString c = QStringLiteral(KAVELO_CHOST);
    const QString qt = QStringLiteral(KAVELO_QTHOST);
    QTest::newRow("C host") << withRectangle({ c }) << QStringList();
    QTest::newRow("C host, calls from a second thread")
        << withRectangle({ c }, { "thread" }) << QStringList();
#ifdef KAVELO_PYHOST
    QTest::newRow("Python host") << withRectangle({ KAVELO_PYTHON, KAVELO_PYHOST })
                                 << QStringList { "PYTHONPATH=" KAVELO_PYTHONPATH,
                                        "KAVELO_LIBRARY=" KAVELO_LIBRARY,
                                        "PYTHONDONTWRITEBYTECODE=1" };
#endif
    QTest::newRow("Qt host, offscreen")
        << withRectangle({ qt }) << QStringList { "QT_QPA_PLATFORM=offscreen" };
    QTest::newRow("Qt host, xcb") << withRectangle({ qt }) << QStringList { "QT_QPA_PLATFORM=xcb" };
}

void TestHosts::drawsAndTakesClicks()
{
    QFETCH(QStringList, command);
    QFETCH(QStringList, environment);
    const QColor colour = colorOf(Colour);
    const QRect inside = Drawn.adjusted(2, 2, -2, -2);
    const int insideArea = inside.width() * inside.height();

    // Nothing of the colour is on screen before the host draws.
    QTRY_COMPARE(count(desktop().frame(), Drawn.adjusted(-5, -5, 5, 5), colour), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QVERIFY(env.contains(QStringLiteral("DISPLAY")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    Host host;
    host.start(command, env);
    QVERIFY2(host.process().waitForStarted(), qPrintable(host.process().errorString()));
    QVERIFY2(QTest::qWaitFor([&] { return host.readyId() >= 0; }, 30000),
        host.diagnostics().constData());
    const int id = host.readyId();

    // The rectangle on screen, filled in the colour, where it was asked for and no larger.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return count(desktop().frame(), inside, colour) == insideArea; }, 10000),
        host.diagnostics().constData());
    const QImage screen = desktop().frame();
    QCOMPARE(count(screen, Drawn.adjusted(-5, -5, 5, 5), colour)
            - count(screen, Drawn.adjusted(-1, -1, 1, 1), colour),
        0);
    const std::vector<Note> made = host.notes();
    QVERIFY2(std::find(made.begin(), made.end(),
                 Note { WM_OVERLAYELEMENT_STATUSCHANGED, id, KAVELO_STATUS_INSERT })
            != made.end(),
        host.diagnostics().constData());

    // A click inside reaches the host's callback as down, up and click at the pointer.
    desktop().click(ClickAt);
    const QByteArray pressed = QByteArray::number(WM_OVERLAYELEMENT_MOUSEDOWN) + ' '
        + QByteArray::number(WM_OVERLAYELEMENT_MOUSEUP) + ' '
        + QByteArray::number(WM_OVERLAYELEMENT_CLICK);
    QVERIFY2(QTest::qWaitFor([&] { return host.pointerMessages(id) == pressed; }, 10000),
        host.diagnostics().constData());

    // Told to quit, the host returns from main with the rectangle on screen and ends cleanly.
    QCOMPARE(host.process().write("quit\n"), qint64(5));
    QVERIFY2(host.process().waitForFinished(30000), host.diagnostics().constData());
    QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.process().exitCode() == 0, host.diagnostics().constData());
    const QByteArray errors = host.standardError();
    for (const char *bad : { "kavelo: nothing is drawn", "ERROR: AddressSanitizer", "LeakSanitizer",
             "runtime error", "Traceback", "Exception ignored" })
        QVERIFY2(!errors.contains(bad), errors.constData());

    // All it printed: whole lines only, and no pointer notification beyond the one click.
    static const QRegularExpression wholeLine(
        QStringLiteral("^(notify -?\\d+ -?\\d+ -?\\d+|ready \\d+)$"));
    for (const QByteArray &line : host.lines())
        QVERIFY2(wholeLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    QCOMPARE(host.pointerMessages(id), pressed);
    for (const Note &n : host.notes()) {
        if (n.message != WM_OVERLAYELEMENT_STATUSCHANGED
            && n.message != WM_OVERLAYELEMENT_MOUSEMOVE) {
            QCOMPARE(n.id, id);
            QCOMPARE(QPoint(Kavelo_PositionX(n.value), Kavelo_PositionY(n.value)), ClickAt);
        }
    }

    // Its windows went with it.
    QTRY_COMPARE(count(desktop().frame(), inside, colour), 0);
}

// A C host's two threads call at once while the library's thread paints, and the process then
// ends with the callback set and the elements on screen, the way each C program may end: the
// library's thread stops before anything it uses is gone, every notification arrived, and nothing
// is reported by a sanitizer.
void TestHosts::endsCleanlyAfterCallsFromThreads_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("main returns") << "return";
    QTest::newRow("main calls exit") << "exit";
    QTest::newRow("another thread calls exit") << "exit-from-thread";
    // What a thread kept for its texts goes with the thread: painting them after must not use it.
    QTest::newRow("texts painted after their threads ended") << "texts";
    // What painting uses stays until the library's thread has stopped, also what it made itself
    // after it started (the ellipses' outlines).
    QTest::newRow("main calls exit while ellipses are painted") << "exit-while-painting";
}

void TestHosts::endsCleanlyAfterCallsFromThreads()
{
    QFETCH(QString, mode);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Host host;
    host.start({ QStringLiteral(KAVELO_THREADHOST), mode }, env);
    QVERIFY2(host.process().waitForFinished(120000), host.diagnostics().constData());
    QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.process().exitCode() == 0, host.diagnostics().constData());
    const QList<QByteArray> lines = host.lines();
    QCOMPARE(lines.size(), 1);
    const QList<QByteArray> words = lines.first().split(' ');
    QCOMPARE(words.size(), 3);
    QCOMPARE(words[0], QByteArray("done"));
    QCOMPARE(words[1], words[2]); // every notification received
    QVERIFY(words[2].toInt() > 0);
    const QByteArray errors = host.standardError();
    QVERIFY2(errors.isEmpty(), errors.constData());
}

// Three threads make and delete points while main replaces the callback 3,000 times: once a
// replacement returned, the callback replaced is never called again and is running nowhere. Then
// the threads' callbacks replace the callback from inside, several at once: none waits for another.
void TestHosts::callbackReplacedUnderLoad()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Host host;
    host.start({ QStringLiteral(KAVELO_THREADHOST), QStringLiteral("replace") }, env);
    const QList<QByteArray> lines = linesOfFinished(host, 100000);
    QCOMPARE(lines.size(), 1);
    const QList<QByteArray> words = lines.first().split(' ');
    QCOMPARE(words.size(), 3);
    QCOMPARE(words[0], QByteArray("replaced"));
    QVERIFY(words[1].toInt() > 0); // the callbacks were called
    QCOMPARE(words[2], QByteArray("0")); // and never late
}

// A live overlay's host goes on calling while another client holds the X server for a second and
// a half: the library's thread waits for the server, the host's calls do not.
void TestHosts::callsGoOnWhileTheServerIsGrabbed()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Host host;
    host.start({ QStringLiteral(KAVELO_THREADHOST), QStringLiteral("live") }, env);
    QTRY_VERIFY2_WITH_TIMEOUT(
        host.lines().contains("ready"), host.diagnostics().constData(), 20000);
    QTest::qWait(300); // drawn, and drawing every frame
    xcb_connection_t *c
        = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_grab_server(c);
    xcb_flush(c);
    QTest::qWait(1500);
    xcb_ungrab_server(c);
    xcb_flush(c);
    const QList<QByteArray> lines = linesOfFinished(host, 30000);
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> words = lines.last().split(' ');
    QCOMPARE(words.size(), 2);
    QCOMPARE(words[0], QByteArray("longest"));
    // A frame's 600 calls take a few milliseconds; waiting for the server would take the grab's
    // time.
    QVERIFY2(words[1].toInt() < 500, lines.last().constData());
}

QTEST_MAIN(TestHosts)
#include "tst_hosts.moc"
