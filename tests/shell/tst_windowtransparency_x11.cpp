// The shell window's transparency on a real X display, without and with a compositing manager.
#include "kavelo_double.h"
#include "uKaveloSDKShell.h"
#include "windowtransparency.h"

#include <QProcess>
#include <QTest>
#include <QWindow>

// The order of the slots matters, since Qt Test runs them as declared: the test without a
// compositor must come before withCompositor(), whose xcompmgr keeps running until
// cleanupTestCase().
class TestWindowTransparencyX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutCompositorNothingChanges();
    void withCompositor_data();
    void withCompositor();
    void cleanupTestCase();

private:
    // A member, so that one compositor serves all data rows instead of ending with the row that
    // started it.
    QProcess FCompositor;
};

void TestWindowTransparencyX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestWindowTransparencyX11::withoutCompositorNothingChanges()
{
    int exits = 0;
    TSDKShellForm form({}, [&exits] { ++exits; });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!X11CompositorRunning(&form));
    QVERIFY(!SetWindowTransparency(&form, 50, false));
    // The same request as a script line: it is refused without an output line, so the count stays
    // at the banner's 3.
    form.processor().ExecuteCommandLine(QStringLiteral("APPTRANSPARENCE 50"));
    QCOMPARE(form.windowOpacity(), 1.0);
    QCOMPARE(form.windowHandle()->opacity(), 1.0);
    QCOMPARE(form.processor().outputLines().count(), 3); // the banner only
}

void TestWindowTransparencyX11::withCompositor_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("alpha");
    QTest::newRow("half") << "APPTRANSPARENCE 50" << 127;
    QTest::newRow("opaque again") << "APPTRANSPARENCE 0" << 255;
    // The command is still recognised with a letter in front of it; 20 percent gives 80 * 255 /
    // 100 = 204.
    QTest::newRow("one letter before") << "xAPPTRANSPARENCE 20" << 204;
    QTest::newRow("150 clamps to invisible") << "APPTRANSPARENCE 150" << 0;
    QTest::newRow("101 clamps to invisible") << "APPTRANSPARENCE 101" << 0;
    QTest::newRow("-50 clamps to opaque") << "APPTRANSPARENCE -50" << 255;
}

void TestWindowTransparencyX11::withCompositor()
{
    QFETCH(QString, line);
    QFETCH(int, alpha);

    TSDKShellForm form({}, [] {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Only the first row finds it not running and starts it.
    if (FCompositor.state() == QProcess::NotRunning) {
        FCompositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(FCompositor.waitForStarted());
    }
    // A started process is not yet a compositor in charge of the screen, so this polls until the
    // display reports one.
    QTRY_VERIFY(X11CompositorRunning(&form));

    form.setWindowOpacity(0.5); // a start that differs from every expected value but one
    form.processor().ExecuteCommandLine(line);
    QCOMPARE(qRound(form.windowOpacity() * 255), alpha);
    QCOMPARE(qRound(form.windowHandle()->opacity() * 255), alpha);
    QVERIFY(!form.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));

    // The last argument turns on click-through, which the script line above left off.
    QVERIFY(SetWindowTransparency(&form, 75, true));
    QCOMPARE(qRound(form.windowOpacity() * 255), 63);
    QVERIFY(form.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

void TestWindowTransparencyX11::cleanupTestCase()
{
    // Skipped when no row got as far as starting it. The wait after kill() lets the process end
    // before its QProcess is destroyed.
    if (FCompositor.state() != QProcess::NotRunning) {
        FCompositor.kill();
        FCompositor.waitForFinished(5000);
    }
}

QTEST_MAIN(TestWindowTransparencyX11)
#include "tst_windowtransparency_x11.moc"
