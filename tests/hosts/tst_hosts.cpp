// Hosts of every kind drawing through the library on the test's X display. Each host is a program
// of its own that draws one filled rectangle, prints "ready <id>" and prints every notification
// its callback receives as "notify <message> <id> <value>". The test looks at the screen, clicks
// the rectangle through XTest, reads the notifications, tells the host to quit with the rectangle
// still on screen and checks that it ended cleanly.
#include "x11testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace x11test;

namespace {

// What every host draws: a rectangle away from the screen's corner, so that both halves of a
// packed position exceed a byte.
constexpr COLORREF Colour = 0x3080E0; // red E0, green 80, blue 30
constexpr int Left = 400, Top = 300, Right = 560, Bottom = 420;
const QRect Drawn(QPoint(Left, Top), QPoint(Right, Bottom));
// Where the test clicks: inside, off the centre.
const QPoint ClickAt(471, 353);

struct Note
{
    int message;
    int id;
    uint32_t value;
    bool operator==(const Note &) const = default;
};

// A host program running in a process of its own, and what it printed so far.
class Host
{
public:
    ~Host()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start(const QStringList &command, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(command.first(), command.mid(1));
    }

    QProcess &process() { return m_process; }

    // The complete lines of standard output.
    QList<QByteArray> lines()
    {
        read();
        QList<QByteArray> out = m_out.left(m_out.lastIndexOf('\n') + 1).split('\n');
        out.removeLast();
        return out;
    }

    // The id the host said it drew, or -1 before it said so.
    int readyId()
    {
        for (const QByteArray &line : lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "ready")
                return words[1].toInt();
        }
        return -1;
    }

    std::vector<Note> notes()
    {
        std::vector<Note> out;
        for (const QByteArray &line : lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 4 && words[0] == "notify")
                out.push_back({ words[1].toInt(), words[2].toInt(), uint32_t(words[3].toInt()) });
        }
        return out;
    }

    // The messages of the pointer notifications of one element other than moves, in order.
    QByteArray pointerMessages(int id)
    {
        QByteArrayList out;
        for (const Note &n : notes()) {
            if (n.id == id && n.message != WM_OVERLAYELEMENT_STATUSCHANGED
                && n.message != WM_OVERLAYELEMENT_MOUSEMOVE)
                out.append(QByteArray::number(n.message));
        }
        return out.join(' ');
    }

    QByteArray standardError()
    {
        read();
        return m_err;
    }

    // What to show when something is missing.
    QByteArray diagnostics()
    {
        read();
        return "host's standard error: [" + m_err + "], standard output: [" + m_out + "]";
    }

private:
    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

QStringList withRectangle(QStringList command, const QStringList &trailing = {})
{
    command << QString::number(Left) << QString::number(Top) << QString::number(Right)
            << QString::number(Bottom) << QString::number(Colour);
    return command + trailing;
}

} // namespace

class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void drawsAndTakesClicks_data();
    void drawsAndTakesClicks();
};

void TestHosts::init()
{
    movePointer(5, 5);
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
    QTRY_COMPARE(count(grabScreen(), Drawn.adjusted(-5, -5, 5, 5), colour), 0);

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
    QVERIFY2(
        QTest::qWaitFor([&] { return count(grabScreen(), inside, colour) == insideArea; }, 10000),
        host.diagnostics().constData());
    const QImage screen = grabScreen();
    QCOMPARE(count(screen, Drawn.adjusted(-5, -5, 5, 5), colour)
            - count(screen, Drawn.adjusted(-1, -1, 1, 1), colour),
        0);
    const std::vector<Note> made = host.notes();
    QVERIFY2(std::find(made.begin(), made.end(),
                 Note { WM_OVERLAYELEMENT_STATUSCHANGED, id, KAVELO_STATUS_INSERT })
            != made.end(),
        host.diagnostics().constData());

    // A click inside reaches the host's callback as down, up and click at the pointer.
    click(ClickAt.x(), ClickAt.y());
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
    QTRY_COMPARE(count(grabScreen(), inside, colour), 0);
}

QTEST_MAIN(TestHosts)
#include "tst_hosts.moc"
