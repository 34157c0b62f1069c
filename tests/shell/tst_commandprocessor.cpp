#include "commandprocessor.h"
#include "kavelo_double.h"

#include <QTest>

namespace {

QStringList takeCalls()
{
    QStringList calls;
    for (const std::string &call : KaveloDouble::takeCalls())
        calls.append(QString::fromStdString(call));
    return calls;
}

// Reads from row 0 upwards, so expected lists are written newest first.
QStringList recentLines(RecentLinesModel &model)
{
    QStringList lines;
    for (int row = 0; row < model.count(); ++row)
        lines.append(model.at(row));
    return lines;
}

// A processor whose window and process end are recorded instead of acted on.
struct Fixture
{
    // The same index in both lists belongs to the same window call.
    QList<int> transparencies;
    QList<bool> clickThroughs;
    int exits = 0;
    // The callbacks capture this, so a Fixture must not be copied or moved. The processor is
    // declared last, which means the lists and the counter exist before it and outlive it.
    CommandProcessor processor { [this](int percent, bool clickThrough) {
                                    transparencies.append(percent);
                                    clickThroughs.append(clickThrough);
                                    return true;
                                },
        [this] { ++exits; } };
};

} // namespace

class TestCommandProcessor : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so no row sees calls or queued answers
    // from the one before.
    void init() { KaveloDouble::reset(); }

    void typedLineRoad();
    void answerShownAsSigned_data();
    void answerShownAsSigned();
    void recentLinesNewestFirstUnmerged();
    void routing_data();
    void routing();
    void helpWritesNoEchoAndNoRecentLine();
    void transparency_data();
    void transparency();
    void textPassedAsUtf8();
    void longLinesShownByTheirBeginning_data();
    void longLinesShownByTheirBeginning();
    void outputLinesKeepWithinBudget();
};

void TestCommandProcessor::typedLineRoad()
{
    Fixture f;
    KaveloDouble::queueResult(4);
    f.processor.ExecuteCommandLine(QStringLiteral("POINT 50 50 1 255"));

    QCOMPARE(takeCalls(), QStringList { R"(Kavelo_ScriptCommand("POINT 50 50 1 255"))" });
    QCOMPARE(
        f.processor.outputLines().lines(), (QStringList { "IN: POINT 50 50 1 255", "OUT: 4" }));
    QCOMPARE(recentLines(f.processor.recentLines()), QStringList { "POINT 50 50 1 255" });
    QCOMPARE(f.exits, 0);
    QVERIFY(f.transparencies.isEmpty());
}

void TestCommandProcessor::answerShownAsSigned_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << 0 << "OUT: 0";
    QTest::newRow("id") << 12 << "OUT: 12";
    QTest::newRow("error") << -3 << "OUT: -3";
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not yield an int.
    QTest::newRow("smallest") << int(-2147483647 - 1) << "OUT: -2147483648";
}

void TestCommandProcessor::answerShownAsSigned()
{
    QFETCH(int, answer);
    QFETCH(QString, shown);
    Fixture f;
    KaveloDouble::queueResult(answer);
    f.processor.ExecuteCommandLine(QStringLiteral("FOO"));
    QCOMPARE(f.processor.outputLines().lines(), (QStringList { "IN: FOO", shown }));
}

void TestCommandProcessor::recentLinesNewestFirstUnmerged()
{
    Fixture f;
    // Seeded directly, without executing it, to show that older entries stay behind newer ones. A,
    // B, A, A then reads back as A, A, B, A, CLEAR: neither the adjacent nor the earlier repeat is
    // merged.
    f.processor.recentLines().append(QStringLiteral("CLEAR"));
    for (const char *line : { "A", "B", "A", "A" })
        f.processor.ExecuteCommandLine(QString::fromLatin1(line));
    QCOMPARE(recentLines(f.processor.recentLines()), (QStringList { "A", "A", "B", "A", "CLEAR" }));
}

void TestCommandProcessor::routing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("toLibrary");
    QTest::addColumn<bool>("toHelp");
    QTest::addColumn<int>("exits");
    QTest::addColumn<QList<int>>("transparencies");

    const QList<int> none;
    QTest::newRow("HELP") << "HELP" << false << true << 0 << none;
    QTest::newRow("HELP topic") << "HELP POINT" << false << true << 0 << none;
    // HELP counts as a case-sensitive prefix, so no blank is needed after it, whereas EXIT below
    // must be the entire line.
    QTest::newRow("HELP without blank") << "HELPME" << false << true << 0 << none;
    QTest::newRow("lower-case help") << "help" << true << false << 0 << none;
    QTest::newRow("mixed-case help") << "Help POINT" << true << false << 0 << none;
    QTest::newRow("HELP after a word") << "POINT HELP" << true << false << 0 << none;
    QTest::newRow("blank then HELP") << " HELP" << true << false << 0 << none;
    QTest::newRow("EXIT") << "EXIT" << false << false << 1 << none;
    QTest::newRow("lower-case exit") << "exit" << true << false << 0 << none;
    QTest::newRow("EXIT blank after") << "EXIT " << true << false << 0 << none;
    QTest::newRow("EXIT blank before") << " EXIT" << true << false << 0 << none;
    QTest::newRow("EXIT with more") << "EXIT 0" << true << false << 0 << none;
    QTest::newRow("transparence") << "APPTRANSPARENCE 50" << false << false << 0
                                  << QList<int> { 50 };
    QTest::newRow("transparence zero")
        << "APPTRANSPARENCE 0" << false << false << 0 << QList<int> { 0 };
    QTest::newRow("transparence one letter before")
        << "xAPPTRANSPARENCE 30" << false << false << 0 << QList<int> { 30 };
    // With nothing after the word the line goes to the library; a single trailing blank, as two
    // rows below, is enough to keep it in the shell.
    QTest::newRow("transparence word at end")
        << "LINE APPTRANSPARENCE" << true << false << 0 << none;
    QTest::newRow("transparence malformed")
        << "APPTRANSPARENCE fifty" << false << false << 0 << none;
    QTest::newRow("transparence nothing after")
        << "APPTRANSPARENCE " << false << false << 0 << none;
    // Swallowed without effect: the library does not get the line, and the window is not changed
    // either.
    QTest::newRow("transparence deep in line")
        << "POINT 1 2 APPTRANSPARENCE 5" << false << false << 0 << none;
    QTest::newRow("HELP before transparence")
        << "HELP APPTRANSPARENCE 5" << false << true << 0 << none;
    // Empty and blank lines are not filtered out; they are sent, echoed and remembered like any
    // other.
    QTest::newRow("empty line") << "" << true << false << 0 << none;
    QTest::newRow("blank line") << " " << true << false << 0 << none;
}

void TestCommandProcessor::routing()
{
    QFETCH(QString, line);
    QFETCH(bool, toLibrary);
    QFETCH(bool, toHelp);
    QFETCH(int, exits);
    QFETCH(QList<int>, transparencies);

    Fixture f;
    f.processor.ExecuteCommandLine(line);
    const QStringList output = f.processor.outputLines().lines();

    QCOMPARE(f.exits, exits);
    QCOMPARE(f.transparencies, transparencies);
    // No answer is queued here, so the double's default of 0 appears as "OUT: 0".
    if (toLibrary) {
        const QString call = QStringLiteral("Kavelo_ScriptCommand(\"%1\")").arg(line);
        QCOMPARE(takeCalls(), QStringList { call });
        QCOMPARE(output, (QStringList { "IN: " + line, "OUT: 0" }));
        QCOMPARE(recentLines(f.processor.recentLines()), QStringList { line });
    } else {
        QVERIFY(takeCalls().isEmpty());
        QCOMPARE(f.processor.recentLines().count(), 0);
        // Help output starts with an empty line. Exit and transparency lines, even malformed ones,
        // write nothing at all.
        if (toHelp)
            QVERIFY(output.size() >= 3 && output.first().isEmpty());
        else
            QVERIFY(output.isEmpty());
    }
}

void TestCommandProcessor::helpWritesNoEchoAndNoRecentLine()
{
    Fixture f;
    f.processor.ExecuteCommandLine(QStringLiteral("HELP"));
    const QStringList output = f.processor.outputLines().lines();
    // The exact number of help lines, so a change to the help text that adds or drops a line must
    // change this too.
    QCOMPARE(output.size(), 18);
    for (const QString &line : output)
        QVERIFY2(!line.startsWith(QLatin1String("IN: ")), qPrintable(line));
    QCOMPARE(f.processor.recentLines().count(), 0);
}

void TestCommandProcessor::transparency_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("percents");

    QTest::newRow("fifty") << "APPTRANSPARENCE 50" << QList<int> { 50 };
    QTest::newRow("blanks and tab around") << "APPTRANSPARENCE  \t20 \r\n" << QList<int> { 20 };
    QTest::newRow("negative") << "APPTRANSPARENCE -50" << QList<int> { -50 };
    QTest::newRow("over a hundred reaches the window")
        << "APPTRANSPARENCE 150" << QList<int> { 150 };
    // Both hex spellings are accepted: $32 is 3 * 16 + 2 = 50, and 0x14 is 16 + 4 = 20.
    QTest::newRow("hex") << "APPTRANSPARENCE $32" << QList<int> { 50 };
    QTest::newRow("0x hex") << "APPTRANSPARENCE 0x14" << QList<int> { 20 };
    // This is 2 to the power of 32, which would become 0 if cut to 32 bits; the empty list shows
    // it is rejected instead.
    QTest::newRow("beyond 32 bits") << "APPTRANSPARENCE 4294967296" << QList<int> {};
    QTest::newRow("decimal point") << "APPTRANSPARENCE 5.5" << QList<int> {};
    QTest::newRow("two numbers") << "APPTRANSPARENCE 5 6" << QList<int> {};
    // The rows fit a value read after a fixed 16 characters, the 15-letter word plus its blank.
    // One extra letter leaves " 75", which still parses, while two leave "E 30", which does not.
    QTest::newRow("two letters before") << "abAPPTRANSPARENCE 30" << QList<int> {};
    QTest::newRow("one letter before, blank kept") << "zAPPTRANSPARENCE 75" << QList<int> { 75 };
}

void TestCommandProcessor::transparency()
{
    QFETCH(QString, line);
    QFETCH(QList<int>, percents);

    Fixture f;
    // True means the line was consumed, even in the rows where no percent reaches the window.
    QVERIFY(f.processor.ExecuteShellCommand(line));
    QCOMPARE(f.transparencies, percents);
    for (bool clickThrough : f.clickThroughs)
        QVERIFY(!clickThrough);
    QVERIFY(f.processor.outputLines().lines().isEmpty());
    QVERIFY(takeCalls().isEmpty());
}

void TestCommandProcessor::textPassedAsUtf8()
{
    Fixture f;
    f.processor.ExecuteCommandLine(QStringLiteral("TEXT 1 1 ''Grüße'' ''Arial'' 9 0 0 255"));
    QCOMPARE(KaveloDouble::calls().size(), std::size_t(1));
    // fromStdString decodes UTF-8, so ü and ß compare equal only if the library was handed UTF-8
    // bytes.
    QCOMPARE(QString::fromStdString(KaveloDouble::calls().front()),
        QStringLiteral("Kavelo_ScriptCommand(\"TEXT 1 1 ''Grüße'' ''Arial'' 9 0 0 255\")"));
}

// An echoed line beyond a screenful of the output pane is shown by its beginning and its length;
// the library gets it whole.
void TestCommandProcessor::longLinesShownByTheirBeginning_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("echoed");
    const qsizetype max = OutputLines::MaxLineCharacters;
    const QString fits(max - 4, QLatin1Char('a'));
    QTest::newRow("as long as a line kept") << fits << "IN: " + fits;
    const QString over(max - 3, QLatin1Char('b'));
    QTest::newRow("one character more")
        << over << "IN: " + over.left(max - 4) + QStringLiteral("… (%1 characters)").arg(max + 1);
    const QString megabyte(1024 * 1024, QLatin1Char('c'));
    QTest::newRow("a mebibyte") << megabyte
                                << "IN: " + megabyte.left(max - 4)
            + QStringLiteral("… (1048580 characters)");
    // A character outside the first plane that the cut would split is left out whole.
    const QString pair = QString(max - 5, QLatin1Char('d')) + QString::fromUtf8("\U0001F600") + "e";
    QTest::newRow("a surrogate pair at the cut")
        << pair << "IN: " + pair.left(max - 5) + QStringLiteral("… (%1 characters)").arg(max + 2);
}

void TestCommandProcessor::longLinesShownByTheirBeginning()
{
    QFETCH(QString, line);
    QFETCH(QString, echoed);
    Fixture f;
    f.processor.ExecuteCommandLine(line);
    QCOMPARE(f.processor.outputLines().lines().first(), echoed);
    QCOMPARE(takeCalls(), QStringList { "Kavelo_ScriptCommand(\"" + line + "\")" });
}

// However long and many the lines, the output lines hold at most their budget, newest kept.
void TestCommandProcessor::outputLinesKeepWithinBudget()
{
    Fixture f;
    const QString long_(10 * OutputLines::MaxLineCharacters, QLatin1Char('x'));
    const int lines = 3000;
    for (int i = 0; i < lines; ++i) {
        f.processor.ExecuteCommandLine(QString::number(i) + long_);
        KaveloDouble::takeCalls();
    }
    const QStringList &kept = f.processor.outputLines().lines();
    qsizetype held = 0;
    for (const QString &line : kept)
        held += line.size();
    QVERIFY(held <= OutputLines::MaxCharacters);
    QVERIFY(kept.size() >= int(OutputLines::MaxCharacters / (OutputLines::MaxLineCharacters + 30)));
    QCOMPARE(kept.last(), QStringLiteral("OUT: 0"));
    QVERIFY(kept.at(kept.size() - 2).startsWith(QStringLiteral("IN: %1x").arg(lines - 1)));
}

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestCommandProcessor)
#include "tst_commandprocessor.moc"
