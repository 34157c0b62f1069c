// End to end on an X display (label "xvfb"): the real KaveloDemo starts and its "10 rectangles"
// button puts rectangles on the screen; then the demo window, built in this process on the real
// library, logs the click that the X server delivers to one of its elements.
#include "clockrandom.h"
#include "fixedscreen.h"
#include "uKavelo.h"
#include "uKaveloDemo.h"

#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// Runs a tool and returns what it printed; empty on failure.
QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QImage grabScreen()
{
    return QImage::fromData(run("import", { "-window", "root", "png:-" }), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

void click(int x, int y)
{
    run("xdotool", { "mousemove", QString::number(x), QString::number(y), "click", "1" });
}

// Pixels outside skip that differ between the two pictures.
int changedPixels(const QImage &before, const QImage &after, const QRect &skip)
{
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (!skip.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                ++changed;
    return changed;
}

} // namespace

class TestDemoEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programDrawsRectangles();
    void clickOnElementIsLogged();
};

void TestDemoEndToEnd::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display");
    QVERIFY(!run("xdotool", { "version" }).isEmpty());
    QVERIFY(!grabScreen().isNull());
}

void TestDemoEndToEnd::programDrawsRectangles()
{
    QProcess demo;
    demo.setWorkingDirectory(QStringLiteral(KAVELO_DEMO_DIR));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(KAVELO_DEMO_EXE), {});
    QVERIFY(demo.waitForStarted());
    auto stop = qScopeGuard([&] {
        demo.terminate();
        if (!demo.waitForFinished(5000))
            demo.kill();
        demo.waitForFinished(5000);
    });

    QByteArray window;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = run("xdotool", { "search", "--name", "^Kavelo SDK-Demo$" }).trimmed()).isEmpty(),
        15000);
    window = window.split('\n').first();
    QTest::qWait(500);

    QMap<QString, int> geometry;
    for (const QByteArray &line :
        run("xdotool", { "getwindowgeometry", "--shell", QString::fromLatin1(window) })
            .split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            geometry[QString::fromLatin1(pair[0])] = pair[1].toInt();
    }
    const QRect frame(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    QCOMPARE(frame.size(), QSize(558, 398));

    // Fixed for the user's dragging (no size but 558 x 398 reachable), yet no maximum size that
    // would keep a window manager from maximising it.
    const QByteArray hints
        = run("xprop", { "-id", QString::fromLatin1(window), "WM_NORMAL_HINTS" });
    QVERIFY2(hints.contains("minimum size: 558 by 398"), hints.constData());
    QVERIFY2(hints.contains("base size: 558 by 398"), hints.constData());
    QVERIFY2(hints.contains("resize increment: 16384 by 16384"), hints.constData());
    QVERIFY2(!hints.contains("maximum size"), hints.constData());
    const QByteArray state = run("xprop", { "-id", QString::fromLatin1(window), "_NET_WM_STATE" });
    QVERIFY2(state.contains("_NET_WM_STATE_ABOVE"), state.constData());

    const QImage before = grabScreen();
    QVERIFY(!before.isNull());
    // "10 rectangles": 144, 8 in the button panel, inside two one-pixel panel borders.
    click(frame.x() + 2 + 144 + 64, frame.y() + 2 + 8 + 12);
    QImage after;
    int changed = 0;
    const QRect skip = frame.adjusted(-4, -4, 4, 4);
    QTRY_VERIFY_WITH_TIMEOUT(
        (after = grabScreen(), changed = changedPixels(before, after, skip)) > 200, 10000);
}

void TestDemoEndToEnd::clickOnElementIsLogged()
{
    // A small screen keeps every rectangle in the top left corner, clear of the window; the clock
    // is fixed, so the first rectangle's corners are known beforehand.
    const int width = 400;
    const int height = 300;
    std::uint64_t clock = 0;
    QRect first;
    for (std::uint64_t candidate = 1; candidate < 1000; ++candidate) {
        kavelodemo::ClockRandom replay([candidate] { return candidate; });
        replay.reseedFromClock();
        for (int i = 0; i < 3; ++i)
            replay.random(255);
        const int bottom = replay.random(height);
        const int right = replay.random(width);
        const int top = replay.random(height);
        const int left = replay.random(width);
        const QRect rect = QRect(QPoint(left, top), QPoint(right, bottom)).normalized();
        if (rect.width() >= 60 && rect.height() >= 60) {
            clock = candidate;
            first = rect;
            break;
        }
    }
    QVERIFY(clock);

    TKaveloDemoForm form(std::make_unique<kavelodemo::ClockRandom>([clock] { return clock; }),
        std::make_unique<FixedScreen>(width, height));
    const QRect screen = form.screen()->geometry();
    form.move(screen.right() - form.width() - 20, screen.bottom() - form.height() - 20);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!form.frameGeometry().intersects(QRect(0, 0, width, height)));
    QTest::mouseClick(form.RectButton, Qt::LeftButton);
    QCOMPARE(form.ObjectsListBox->count(), 10);
    const ElementID target = form.ObjectsListBox->item(0)->text().toInt();
    // The others let clicks through, the first is filled: a click inside it is its own.
    for (int row = 1; row < form.ObjectsListBox->count(); ++row)
        Kavelo_Operation(
            KAVELO_OP_SETCLICKTHROUGH, form.ObjectsListBox->item(row)->text().toInt(), 1, 0, 0);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, target, 1, 0, 0), KAVELO_OK);
    QTest::qWait(300);

    click(first.center().x(), first.center().y());
    const QString clickLine
        = QString("WM_OVERLAYELEMENT_CLICK  [ID = %1] [Position = (").arg(target);
    auto logged = [&](const QString &start) {
        for (std::size_t row = 0; row < form.log().size(); ++row)
            if (form.log().line(row).startsWith(start))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(clickLine), 5000);
    QVERIFY(logged(QString("WM_OVERLAYELEMENT_MOUSEDOWN  [ID = %1] [Position = (").arg(target)));
    QVERIFY(logged(QString("WM_OVERLAYELEMENT_MOUSEUP  [ID = %1] [Position = (").arg(target)));
    for (std::size_t row = 0; row < form.log().size(); ++row)
        if (form.log().line(row).startsWith("WM_OVERLAYELEMENT_CLICK"))
            QVERIFY2(form.log().line(row).startsWith(clickLine), qPrintable(form.log().line(row)));
}

QTEST_MAIN(TestDemoEndToEnd)
#include "tst_demo_e2e.moc"
