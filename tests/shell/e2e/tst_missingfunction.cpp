// Both programs bind the library's functions at start: with a library that lacks one of the
// functions they use, they refuse to start with the loader's message, before any window opens
// or any library call is made. The same programs with a complete stand-in start normally.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestMissingFunction : public QObject
{
    Q_OBJECT
private slots:
    void startNeedsEveryFunction_data();
    void startNeedsEveryFunction();
};

void TestMissingFunction::startNeedsEveryFunction_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("missing");
    // Each missing function is one the program calls only later, never while it starts.
    QTest::newRow("shell, complete library") << SHELL_PROGRAM << RECORDER_LIBRARY << QString();
    QTest::newRow("shell without Kavelo_ScriptCommand")
        << SHELL_PROGRAM << WITHOUT_SCRIPTCOMMAND << "Kavelo_ScriptCommand";
    QTest::newRow("demo, complete library") << DEMO_PROGRAM << RECORDER_LIBRARY << QString();
    QTest::newRow("demo without Kavelo_Ellipse")
        << DEMO_PROGRAM << WITHOUT_ELLIPSE << "Kavelo_Ellipse";
}

void TestMissingFunction::startNeedsEveryFunction()
{
    QFETCH(QString, program);
    QFETCH(QString, library);
    QFETCH(QString, missing);

    // The stand-in under the library's own name, first on the search path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(library, dir.filePath(QStringLiteral(LIBRARY_SONAME))));
    const QString record = dir.filePath(QStringLiteral("calls.txt"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), dir.path());
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("KAVELO_RECORD_FILE"), record);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A display name of this run alone: the shell's channel meets no other shell.
    env.insert(QStringLiteral("DISPLAY"),
        QStringLiteral("kavelo-missing-%1-%2:0").arg(::getpid()).arg(QTest::currentDataTag()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(program, {});
    QVERIFY(process.waitForStarted());

    if (missing.isEmpty()) {
        // The window was made: the program cleared the overlay through the stand-in.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
        QFile calls(record);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QVERIFY(calls.readAll().contains("Kavelo_Clear()"));
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        process.waitForFinished(5000);
        return;
    }
    QVERIFY(process.waitForFinished(20000));
    QVERIFY(process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0);
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains(("undefined symbol: " + missing).toLatin1()), error.constData());
    // Not one library call was made: the program never came as far as its window.
    QVERIFY(!QFile::exists(record));
}

QTEST_GUILESS_MAIN(TestMissingFunction)
#include "tst_missingfunction.moc"
