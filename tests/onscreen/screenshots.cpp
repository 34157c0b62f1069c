// The README's pictures from real runs (scripts/screenshots.sh starts it on each private display):
// on a desktop of the on-screen tests' drivers (openbox on Xvfb, or headless sway), a plain
// coloured window lies beneath; the script shell starts and draws the lines a second start
// forwards to it; then the demonstration program draws four batches of random elements and its
// test script, its buttons pressed with the keyboard. Each step checks in the desktop's frame that
// the elements it drew are on the screen, above the windows, in their colours.
//
//   onscreen_screenshots x11|wayland [--out DIR] [--keep DIR]
//
// Writes shell-<name>.png and demo-<name>.png into DIR (ImageMagick makes them PNGs of 256 colours
// at most, which keeps them small); without --out it draws and checks the same and writes no
// picture. --keep leaves the frames taken in a folder when a check fails. Windows are found and
// keys pressed with xdotool on X11, swaymsg and wtype on sway.
#include "onscreensupport.h"

#include "library.h"
#include "overlaycore.h"
#include "renderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace onscreen;

namespace {

// The screen, the colour of the window beneath, and the scene the shell draws (colours are
// COLORREF values: red in the low byte).
constexpr int Width = 1280, Height = 1024;
const QColor Beneath(0x2E, 0x4A, 0x62);
constexpr int Orange = 36095; // #FF8C00
constexpr int Green = 5294080; // #00C850
constexpr int Red = 1973990; // #E61E1E
constexpr int Yellow = 56575; // #FFDC00
constexpr int Blue = 16748574; // #1E90FF
constexpr int White = 16777215;
// Colours pass through the compositor and edges are smoothed on Wayland: a few levels off.
constexpr int Tolerance = 6;

const QStringList Scene = {
    QStringLiteral("RECTANGLE 140 190 420 410 %1").arg(Orange),
    "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0",
    QStringLiteral("ELLIPSE 840 170 1140 410 %1").arg(Green),
    "OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 6 0 0",
    QStringLiteral("RECTANGLE 540 130 760 300 %1").arg(Blue),
    "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 40 0 0",
    QStringLiteral("LINE 120 870 1160 630 %1").arg(Red),
    "OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 8 0 0",
    QStringLiteral("POLYLINE 7 160 560 260 480 360 560 460 480 560 560 660 480 760 560 %1")
        .arg(Yellow),
    "OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 4 0 0",
    QStringLiteral("TEXT 150 900 ''Drawn above every window'' ''Liberation Sans'' 44 1 0 %1")
        .arg(White),
    QStringLiteral("POINT 880 560 1 %1").arg(White),
    QStringLiteral("POINT 920 560 2 %1").arg(White),
    QStringLiteral("POINT 960 560 1 %1").arg(White),
    // Forwarded from the demo's folder: the file name shows no folder of the machine.
    "BITMAPBYFILENAME 760 700 ''ruler.bmp'' 16711935",
};

class Screenshots
{
public:
    Screenshots(const QString &name, const QString &out, const QString &keep)
        : m_name(name)
        , m_x11(name == "x11")
        , m_out(out)
        , m_keep(keep)
    { }

    ~Screenshots() { stopAll(); }

    void run()
    {
        showBeneath();
        drawWithShell();
        drawWithDemo();
    }

private:
    void stopAll()
    {
        for (QProcess *process : m_processes) {
            stopProcess(*process);
            delete process;
        }
        m_processes.clear();
    }

    [[noreturn]] void fail(const QString &what, const QByteArray &log = QByteArray())
    {
        if (!log.isEmpty())
            std::fprintf(stderr, "%s", log.constData());
        std::fprintf(stderr, "screenshots: %s: %s\n", qPrintable(m_name), qPrintable(what));
        if (!m_keep.isEmpty() && !m_frames.empty()) {
            QDir().mkpath(m_keep);
            int n = 0;
            for (const QImage &frame : m_frames)
                frame.save(QStringLiteral("%1/%2-%3.png").arg(m_keep, m_name).arg(++n));
            std::fprintf(stderr, "screenshots: the frames taken are in %s\n", qPrintable(m_keep));
        }
        stopAll();
        std::exit(1);
    }

    QImage frame()
    {
        desktop().settle(0);
        QImage image = desktop().frame();
        // The last few, for a look at what the checks saw.
        m_frames.push_back(image);
        if (m_frames.size() > 4)
            m_frames.erase(m_frames.begin());
        return image;
    }

    // Tries until it holds, or seconds have passed.
    static bool within(int seconds, const std::function<bool()> &holds)
    {
        QElapsedTimer timer;
        timer.start();
        while (!holds()) {
            if (timer.elapsed() > seconds * 1000)
                return false;
            QTest::qWait(200);
        }
        return true;
    }

    QProcess *start(
        const QString &program, const QStringList &arguments, const QString &folder = QString())
    {
        auto *process = new QProcess;
        m_processes.push_back(process);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(folder);
        process->start(program, arguments);
        if (!process->waitForStarted(10000))
            fail(program + " did not start");
        return process;
    }

    // A tool's standard output once it ended well, or nothing.
    static std::optional<QByteArray> tool(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    // The content of the program's window titled title, on the screen.
    std::optional<QRect> windowOf(const QString &title)
    {
        if (m_x11) {
            const auto ids
                = tool("xdotool", { "search", "--onlyvisible", "--name", '^' + title + '$' });
            if (!ids || ids->trimmed().isEmpty())
                return std::nullopt;
            const auto info
                = tool("xwininfo", { "-id", QString::fromLatin1(ids->split('\n').first()) });
            if (!info)
                return std::nullopt;
            // "  Absolute upper-left X:  80", "  Width: 600" and so on.
            QMap<QByteArray, int> value;
            for (const QByteArray &line : info->split('\n')) {
                const int colon = line.lastIndexOf(':');
                if (colon > 0)
                    value[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
            }
            return QRect(value["Absolute upper-left X"], value["Absolute upper-left Y"],
                value["Width"], value["Height"]);
        }
        const auto tree = tool("swaymsg", { "-t", "get_tree" });
        if (!tree)
            return std::nullopt;
        std::function<std::optional<QRect>(const QJsonObject &)> walk
            = [&](const QJsonObject &node) -> std::optional<QRect> {
            if (node["name"].toString() == title && node["pid"].toInt() > 0) {
                const QJsonObject r = node["rect"].toObject(), c = node["window_rect"].toObject();
                return QRect(r["x"].toInt() + c["x"].toInt(), r["y"].toInt() + c["y"].toInt(),
                    c["width"].toInt(), c["height"].toInt());
            }
            for (const char *children : { "nodes", "floating_nodes" }) {
                for (const QJsonValue &child : node[children].toArray()) {
                    if (const auto found = walk(child.toObject()))
                        return found;
                }
            }
            return std::nullopt;
        };
        return walk(QJsonDocument::fromJson(*tree).object());
    }

    // Whether the frame shows colour at p; a miss is noted for the failure's message.
    bool colourAt(const QImage &image, QPoint p, const QColor &colour)
    {
        const QRgb found = image.pixel(p);
        if (near(found, colour, Tolerance))
            return true;
        m_misses += QStringLiteral("    at %1,%2: %3, not %4\n")
                        .arg(p.x())
                        .arg(p.y())
                        .arg(QColor(found).name(), colour.name());
        return false;
    }

    static int countOf(const QImage &image, const QRect &rect, const QColor &colour)
    {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += near(image.pixel(x, y), colour, Tolerance) ? 1 : 0;
        }
        return n;
    }

    // Pixels that differ between two frames outside skip, counted up to limit.
    static int changed(const QImage &a, const QImage &b, const QRect &skip, int limit)
    {
        if (a.size() != b.size())
            return limit;
        int n = 0;
        for (int y = 0; y < a.height() && n < limit; ++y) {
            for (int x = 0; x < a.width(); ++x)
                n += !skip.contains(x, y)
                    && (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
        }
        return n;
    }

    // Writes the part of the frame, scaled to percent, as a PNG of at most 256 colours.
    void picture(const QImage &image, const QRect &part, int percent, const QString &file)
    {
        if (m_out.isEmpty())
            return;
        const QString path = QDir(m_out).filePath(file);
        const QString source = path + ".frame.png";
        image.copy(part).save(source);
        const bool magick = !QStandardPaths::findExecutable("magick").isEmpty();
        const bool written = tool(magick ? "magick" : "convert",
            { source, "-resize", QStringLiteral("%1%").arg(percent), "+dither", "-colors", "256",
                "-strip", "png8:" + path })
                                 .has_value();
        QFile::remove(source);
        if (!written)
            fail("ImageMagick could not write " + path);
        std::printf("wrote %s (%lld bytes)\n", qPrintable(path), QFileInfo(path).size());
    }

    void keys(const QStringList &names)
    {
        QStringList arguments;
        if (m_x11) {
            arguments = QStringList { "key" } + names;
        } else {
            for (const QString &name : names)
                arguments << "-k" << name;
        }
        if (!tool(m_x11 ? "xdotool" : "wtype", arguments))
            fail("the keys could not be pressed");
    }

    // ---- the window beneath: one plain colour over the whole screen
    void showBeneath()
    {
        QProcess *beneath = start(ONSCREEN_BENEATH,
            { Beneath.name().mid(1), QStringLiteral("0,0,%1,%2").arg(Width).arg(Height) });
        QByteArray said;
        if (!within(30, [&] { return (said += beneath->readAll()).contains("shown\n"); }))
            fail("the window beneath did not show", said);
        m_misses.clear();
        if (!within(10, [&] {
                const QImage f = frame();
                return colourAt(f, { 640, 512 }, Beneath) && colourAt(f, { 60, 60 }, Beneath);
            }))
            fail("the window beneath is not on the screen", m_misses.toUtf8());
    }

    // ---- the shell, and lines forwarded to it by further starts
    void drawWithShell()
    {
        QProcess *shell = start(KAVELO_SHELL, {});
        if (!within(30, [&] { return windowOf("Kavelo Script").has_value(); }))
            fail("the shell showed no window", shell->readAll());
        for (const QString &line : Scene) {
            QProcess forward;
            forward.setWorkingDirectory(KAVELO_DEMO_DIR);
            forward.start(KAVELO_SHELL, line.split(' ', Qt::SkipEmptyParts));
            if (!forward.waitForFinished(10000) || forward.exitCode() != 0)
                fail("the running shell did not run: " + line);
        }
        // On X11 the shell minimises itself after each forwarded line; the window manager brings
        // it back (sway has no minimised windows), and shows it moving there.
        if (m_x11) {
            const auto ids = tool("xdotool", { "search", "--name", "^Kavelo Script$" });
            if (!ids
                || !tool("xdotool",
                    { "windowactivate", "--sync", QString::fromLatin1(ids->split('\n').first()) }))
                fail("the shell did not come back");
        }
        QRect window;
        if (!within(10, [&] {
                const auto first = windowOf("Kavelo Script");
                QTest::qWait(300);
                if (!first || windowOf("Kavelo Script") != first)
                    return false;
                window = *first;
                return true;
            }))
            fail("the shell's window did not settle");
        // Inside the shell's window the overlay's pixels show: the orange rectangle covers its
        // top-left.
        if (window.x() >= 400 || window.y() >= 390)
            fail(
                QStringLiteral("the shell's window lies at %1,%2").arg(window.x()).arg(window.y()));
        const QRect text(150, 880, 700, 100);
        QImage drawn;
        if (!within(20, [&] {
                m_misses.clear();
                drawn = frame();
                return colourAt(drawn, { 200, 250 }, colorOf(Orange))
                    && colourAt(
                        drawn, { (window.x() + 420) / 2, (window.y() + 410) / 2 }, colorOf(Orange))
                    && colourAt(drawn, { 840, 290 }, colorOf(Green))
                    && colourAt(drawn, { 640, 750 }, colorOf(Red))
                    && colourAt(drawn, { 210, 520 }, colorOf(Yellow))
                    && colourAt(drawn, { 60, 60 }, Beneath)
                    && countOf(drawn, text, colorOf(White)) > 500;
            }))
            fail("the shell's elements are not on the screen",
                (m_misses
                    + QStringLiteral("white text pixels: %1\n")
                          .arg(countOf(drawn, text, colorOf(White))))
                    .toUtf8());
        std::printf("ok: %s: the shell drew the forwarded lines, above its window and the one "
                    "beneath\n",
            qPrintable(m_name));
        picture(drawn, QRect(80, 120, 1120, 860), 70, "shell-" + m_name + ".png");
        stopProcess(*shell);
        // The shell's overlay goes with it.
        if (!within(20, [&] { return colourAt(frame(), { 200, 250 }, Beneath); }))
            fail("the shell's elements stayed after it ended");
    }

    // ---- the demo: batches of random elements from its buttons, then its test script
    void drawWithDemo()
    {
        // On sway a keyboard of wtype's is there before the demo starts and stays, so that the
        // demo knows the seat's keyboard before a key comes (a keyboard made for each key would
        // come and go unheard).
        if (!m_x11)
            start("wtype", { "-s", "3600000" });
        QProcess *demo = start(KAVELO_DEMO, {}, KAVELO_DEMO_DIR);
        if (!within(30, [&] { return windowOf("Kavelo SDK-Demo").has_value(); }))
            fail("the demo showed no window", demo->readAll());
        QTest::qWait(1000);
        const auto window = windowOf("Kavelo SDK-Demo");
        if (!window)
            fail("the demo's window went");
        // The window and its frame, which change as the buttons are pressed.
        const QRect own = window->adjusted(-8, -40, 8, 8);
        // The buttons are pressed with the keyboard, not clicked: elements drawn over the buttons
        // would take the clicks there (on Wayland, in a screen full of elements, the pixels beside
        // them too). The window starts with the focus on its first button, "10 point objects";
        // Tab goes along the panel's tab order, past the disabled track bar.
        const std::pair<int, const char *> steps[]
            = { { 1, "rectangles" }, { 1, "texts" }, { 2, "lines" }, { 4, "ellipses" } };
        for (const auto &[tabs, kind] : steps) {
            const QImage before = frame();
            QStringList names;
            for (int i = 0; i < tabs; ++i)
                names << "Tab";
            keys(names << "space");
            if (!within(10, [&] { return changed(before, frame(), own, 1000) > 200; }))
                fail(QStringLiteral("the demo's button for %1 drew nothing").arg(kind));
        }
        // "test script", last: its yellow rectangle, 100, 110 to 200, 220, lies above everything
        // then.
        keys({ "Tab", "space" });
        const QRect script(105, 115, 90, 100);
        QImage drawn;
        if (!within(10, [&] {
                drawn = frame();
                return countOf(drawn, script, QColor(0xFF, 0xFF, 0x00)) > 8500;
            }))
            fail("the demo's test script is not on the screen",
                QStringLiteral("yellow pixels: %1 of 9000\n")
                    .arg(countOf(drawn, script, QColor(0xFF, 0xFF, 0x00)))
                    .toUtf8());
        std::printf("ok: %s: the demo drew four batches of random elements and its test script\n",
            qPrintable(m_name));
        picture(frame(), QRect(0, 0, Width, Height), 60, "demo-" + m_name + ".png");
    }

    QString m_name;
    bool m_x11;
    QString m_out;
    QString m_keep;
    std::vector<QProcess *> m_processes;
    std::vector<QImage> m_frames;
    QString m_misses;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The programs draw; this one only looks: the library in it stays headless.
    kavelo::store().setRenderer(std::make_unique<kavelo::HeadlessRenderer>());
    QStringList args = app.arguments().mid(1);
    const QString name = args.value(0);
    QString out, keep;
    bool understood = (name == "x11" || name == "wayland") && args.size() % 2 == 1;
    for (int i = 1; understood && i + 1 < args.size(); i += 2) {
        if (args[i] == "--out")
            out = args[i + 1];
        else if (args[i] == "--keep")
            keep = args[i + 1];
        else
            understood = false;
    }
    if (!understood) {
        std::fprintf(stderr, "usage: onscreen_screenshots x11|wayland [--out DIR] [--keep DIR]\n");
        return 2;
    }
    std::fflush(stdout);
    Screenshots(name, out, keep).run();
    return 0;
}
