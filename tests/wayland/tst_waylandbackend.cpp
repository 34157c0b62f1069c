// Which backend the library chooses at its first call, in programs started by this test with the
// environment of each case: on the test's headless sway, on a compositor of the test's own that
// offers no layer shell, with no compositor, with no display at all, and KAVELO_BACKEND forcing
// one. Last, the compositor ends under a program that draws: one line on standard error, and it
// goes on without drawing.
#include "library.h"
#include "reconnection.h"
#include "scenerenderer.h"
#include "waylanddisplay.h"
#include "x11display.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <wayland-server.h>

#include <cstring>
#include <thread>

namespace {

// The programs this test starts: itself with one of these as its first argument.
constexpr const char *Probe = "--probe"; // prints the backend the library chose
constexpr const char *Lose = "--lose"; // draws, ends the compositor, draws on

const char *backendName()
{
    kavelo::Renderer &renderer = kavelo::store().renderer();
    if (dynamic_cast<kavelo::WaylandDisplay *>(kavelo::displayOf(renderer)))
        return "wayland";
    if (dynamic_cast<kavelo::X11Display *>(kavelo::displayOf(renderer)))
        return "x11";
    return "none";
}

int probe()
{
    if (Kavelo_Rectangle(10, 10, 50, 50, 255) < 0)
        return 2;
    std::printf("%s\n", backendName());
    return 0;
}

int lose()
{
    kavelo::SceneRenderer *renderer = kavelo::backendOf(kavelo::store().renderer());
    if (!dynamic_cast<kavelo::WaylandDisplay *>(kavelo::displayOf(kavelo::store().renderer()))
        || Kavelo_Rectangle(10, 10, 50, 50, 255) < 0)
        return 2;
    renderer->sync();
    // Sway may end before it answers; what swaymsg says is not the library's.
    QProcess exit;
    exit.setStandardOutputFile(QProcess::nullDevice());
    exit.setStandardErrorFile(QProcess::nullDevice());
    exit.start("swaymsg", { "exit" });
    if (!exit.waitForFinished(10000))
        return 3;
    // The lost connection's renderer goes; none comes while no compositor answers.
    auto drawing = [] { return kavelo::backendOf(kavelo::store().renderer()); };
    for (int i = 0; i < 500 && drawing(); ++i)
        QTest::qWait(20);
    if (drawing())
        return 4;
    // Everything goes on; nothing is drawn.
    const ElementID id = Kavelo_Ellipse(100, 100, 200, 200, 65280);
    if (id < 0 || Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0) != KAVELO_OK)
        return 5;
    QTest::qWait(100);
    if (Kavelo_Clear() != KAVELO_OK)
        return 6;
    QTest::qWait(1500); // tries to connect again meanwhile
    if (drawing())
        return 7;
    std::printf("went on\n");
    return 0;
}

// A compositor with outputs and shared memory but no layer shell, run on a thread of its own.
class PlainCompositor
{
public:
    explicit PlainCompositor(const QString &socket)
    {
        m_display = wl_display_create();
        m_ok = wl_display_add_socket(m_display, socket.toLocal8Bit().constData()) == 0;
        wl_display_init_shm(m_display);
        wl_global_create(m_display, &wl_compositor_interface, 4, nullptr,
            [](wl_client *client, void *, uint32_t version, uint32_t id) {
                wl_resource_create(client, &wl_compositor_interface, int(version), id);
            });
        wl_global_create(m_display, &wl_output_interface, 2, nullptr,
            [](wl_client *client, void *, uint32_t version, uint32_t id) {
                wl_resource *output
                    = wl_resource_create(client, &wl_output_interface, int(version), id);
                wl_output_send_geometry(output, 0, 0, 300, 200, 0, "plain", "plain", 0);
                wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, 800, 600, 60000);
                wl_output_send_scale(output, 1);
                wl_output_send_done(output);
            });
        m_thread = std::thread([this] { wl_display_run(m_display); });
    }
    ~PlainCompositor()
    {
        wl_display_terminate(m_display);
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    bool listening() const { return m_ok; }

private:
    wl_display *m_display = nullptr;
    std::thread m_thread;
    bool m_ok = false;
};

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs this program with argument and the environment changed: "NAME=value" sets, "-NAME" drops.
Outcome run(const char *argument, const QStringList &changes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt itself needs no display in the programs: the library opens its own.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("KAVELO_BACKEND");
    for (const QString &change : changes) {
        if (change.startsWith('-'))
            environment.remove(change.mid(1));
        else
            environment.insert(change.section('=', 0, 0), change.section('=', 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), { argument });
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput().trimmed();
    outcome.err = process.readAllStandardError();
    return outcome;
}

} // namespace

class TestWaylandBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chooses_data();
    void chooses();
    void compositorEndsUnderDrawing();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PlainCompositor> m_plain;
};

void TestWaylandBackend::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    m_plain = std::make_unique<PlainCompositor>(m_dir.filePath("plain-0"));
    QVERIFY(m_plain->listening());
}

void TestWaylandBackend::chooses_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("needsX"); // the row needs the X display the test runner gives
    QTest::addColumn<QByteArray>("backend");
    QTest::addColumn<QByteArray>("why"); // in the line on standard error, or none when empty

    const QString plain = "WAYLAND_DISPLAY=" + m_dir.filePath("plain-0");
    const QString nothing = "WAYLAND_DISPLAY=" + m_dir.filePath("nothing-0");
    QTest::newRow("compositor with the layer shell")
        << QStringList() << false << QByteArray("wayland") << QByteArray();
    QTest::newRow("compositor with the layer shell, X display too")
        << QStringList() << true << QByteArray("wayland") << QByteArray();
    QTest::newRow("compositor without the layer shell: X11")
        << QStringList { plain } << true << QByteArray("x11") << QByteArray();
    QTest::newRow("no compositor: X11")
        << QStringList { nothing } << true << QByteArray("x11") << QByteArray();
    QTest::newRow("no compositor named, no default socket: X11")
        << QStringList { "-WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + m_dir.path() } << true
        << QByteArray("x11") << QByteArray();
    QTest::newRow("forced X11 on the compositor")
        << QStringList { "KAVELO_BACKEND=x11" } << true << QByteArray("x11") << QByteArray();
    QTest::newRow("forced Wayland with an X display")
        << QStringList { "KAVELO_BACKEND=wayland" } << true << QByteArray("wayland")
        << QByteArray();
    QTest::newRow("compositor without the layer shell, no X display")
        << QStringList { plain, "-DISPLAY" } << false << QByteArray("none")
        << QByteArray(
               "the Wayland compositor offers no layer shell (zwlr_layer_shell_v1), and no X "
               "display: DISPLAY is not set");
    QTest::newRow("nothing at all")
        << QStringList { nothing, "-DISPLAY" } << false << QByteArray("none")
        << QByteArray("no X display: DISPLAY is not set");
    QTest::newRow("forced Wayland without the layer shell")
        << QStringList { plain, "KAVELO_BACKEND=wayland" } << false << QByteArray("none")
        << QByteArray("offers no layer shell");
    QTest::newRow("forced X11 without an X display")
        << QStringList { "KAVELO_BACKEND=x11", "-DISPLAY" } << false << QByteArray("none")
        << QByteArray("no X display: DISPLAY is not set");
    QTest::newRow("forced Wayland without a compositor")
        << QStringList { nothing, "KAVELO_BACKEND=wayland" } << false << QByteArray("none")
        << QByteArray("no Wayland compositor is named");
    QTest::newRow("unknown backend")
        << QStringList { "KAVELO_BACKEND=gdi" } << false << QByteArray("none")
        << QByteArray("KAVELO_BACKEND=gdi names no backend");
}

void TestWaylandBackend::chooses()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, needsX);
    QFETCH(QByteArray, backend);
    QFETCH(QByteArray, why);
    if (needsX && qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display to test with");
    const Outcome outcome = run(Probe, changes);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.out, backend);
    if (why.isEmpty()) {
        QCOMPARE(outcome.err, QByteArray());
    } else {
        // One line.
        QVERIFY2(outcome.err.startsWith("kavelo: nothing is drawn: ") && outcome.err.endsWith('\n')
                && outcome.err.count('\n') == 1,
            outcome.err.constData());
        QVERIFY2(outcome.err.contains(why), outcome.err.constData());
    }
}

// Last: the test's compositor ends.
void TestWaylandBackend::compositorEndsUnderDrawing()
{
    const Outcome outcome = run(Lose, {});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.out, QByteArray("went on"));
    QCOMPARE(outcome.err,
        QByteArray("kavelo: the connection to the Wayland compositor was lost; the elements are "
                   "kept and drawn again once it answers\n"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && (!std::strcmp(argv[1], Probe) || !std::strcmp(argv[1], Lose))) {
        QGuiApplication app(argc, argv);
        return !std::strcmp(argv[1], Probe) ? probe() : lose();
    }
    QCoreApplication app(argc, argv);
    TestWaylandBackend test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylandbackend.moc"
