/*
 * Tests the shell's window against a double of the SDK, which records the calls made to it and
 * hands out queued results. A line comes in from the constructor's arguments, the entry, the
 * processor or WMCopyData, passes through the processor and ends as a recorded call, as output
 * lines and as a recent line. The output pane follows the output lines with a delay, so tests
 * flush it or wait before they compare. The constructor already makes a call of its own, which
 * tests that check later calls take out of the record first.
 */
#include "kavelo_double.h"
#include "uKaveloSDKShell.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The examples as the drop-down shows them, below the recent lines. The order matters: tests count
// on "CLEAR" being first and the POINT line second.
const QStringList ExampleLines {
    "CLEAR",
    "POINT 50 50 1 255",
    "LINE 0 0 SCREENWIDTH SCREENHEIGHT 0",
    "RECTANGLE 100 110 200 220 65535",
    "ELLIPSE 250 200 400 300 65280",
    "POLYLINE 3 10 11 100 50 30 200 400",
    "TEXT SCREENCENTERX SCREENCENTERY ''Let's DANCE'' ''Arial'' 36 0 1 16711680",
    "BITMAPBYFILENAME 100 300 ''ruler.bmp'' 16711935",
    "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 50 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR PREVIOUSCREATEDELEMENT 0 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETAUTOHIDE PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 50 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETCLICKTHROUGH PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0",
    "EXIT",
};

// What a form shows before its first command; expected output is built by adding to it.
const QStringList Banner { "Kavelo SDK Shell", "Homepage: https://www.kavelo.example/", "" };

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Empties the record as it reads, so a second call returns just what came in between. Tests also
// call it for that effect alone.
QStringList takeCalls()
{
    QStringList calls;
    for (const std::string &call : KaveloDouble::takeCalls())
        calls.append(QString::fromStdString(call));
    return calls;
}

QStringList memoLines(TSDKShellForm &form)
{
    // Brings pending output into the pane first; without it the text could lag behind what has
    // run.
    form.flushOutput();
    return form.ScriptHistoryMemo->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestShellForm : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so that calls and queued results do not pass from
    // one to the next.
    void init() { KaveloDouble::reset(); }

    void creation();
    void controls();
    void startWithArguments_data();
    void startWithArguments();
    void enterRunsEntry_data();
    void enterRunsEntry();
    void otherKeysDoNotRun();
    void arrowBringsBackRecentLine();
    void dropDownListsRecentAndExampleLines();
    void emptyEntryRunsEmptyLine();
    void exitEndsProcess();
    void forwardedLine();
    void forwardedLineInTheSendersFolder();
    void outputPaneShowsEveryLine();
    void outputPaneKeepsWithinBudget();
};

void TestShellForm::creation()
{
    TSDKShellForm form({});
    QCOMPARE(form.windowTitle(), QStringLiteral("Kavelo Script"));
    // Clearing the overlay is the one call a start without arguments makes.
    QCOMPARE(takeCalls(), QStringList { "Kavelo_Clear()" });
    QCOMPARE(form.processor().outputLines().lines(), Banner);
    QCOMPARE(form.ScriptEditComboBox->currentText(), QString());
    QVERIFY(!form.windowState().testFlag(Qt::WindowMinimized));

    form.show();
    // The focus widget can be relied on once the window is active, so this wait comes before the
    // check.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.ScriptEditComboBox);
    QCOMPARE(memoLines(form), Banner);
}

void TestShellForm::controls()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.size(), QSize(795, 320));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred before the frame is known: off by no more than the frame's border.
    const QPoint offset = form.geometry().center() - screenCentre;
    QVERIFY2(
        qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4, qPrintable(QString::number(offset.y())));

    QPlainTextEdit *memo = form.ScriptHistoryMemo;
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->frameShape(), QFrame::NoFrame);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(memo->palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(memo->font().pixelSize(), 11);
    // QFontInfo describes the font really found on this system, where QFont would repeat what was
    // asked for.
    QVERIFY(QFontInfo(memo->font()).fixedPitch());

    QCOMPARE(form.Panel1->text(), QStringLiteral("Panel1"));
    QCOMPARE(form.Panel1->height(), 22);
    // bottom() is the last row inside a rectangle, so equal values mean that the panel touches the
    // form's lower edge.
    QCOMPARE(form.Panel1->geometry().bottom(), form.rect().bottom());
    // Hence the + 1: in a form 320 high the panel takes rows 298 to 319 and the pane ends at 297,
    // with no gap and no overlap.
    QCOMPARE(memo->geometry().bottom() + 1, form.Panel1->geometry().top());

    QComboBox *entry = form.ScriptEditComboBox;
    QCOMPARE(entry->parentWidget(), form.Panel1);
    // Relative to Panel1: the entry covers it completely.
    QCOMPARE(entry->geometry(), QRect(0, 0, 795, 22));
    QVERIFY(entry->isEditable());
    QCOMPARE(entry->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(entry->palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(entry->palette().color(QPalette::Text), QColor(Qt::white));
    QVERIFY(QFontInfo(entry->font()).fixedPitch());
    QCOMPARE(entry->view()->sizeHintForRow(0), 14);
}

void TestShellForm::startWithArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("calls");

    // The arguments become one line with a blank behind each, so the line shown and the line
    // passed on both end in a blank.
    QTest::newRow("script line") << QStringList { "POINT", "50", "50", "1", "255" }
                                 << (Banner + QStringList { "IN: POINT 50 50 1 255 ", "OUT: 0" })
                                 << QStringList { "Kavelo_Clear()",
                                        R"(Kavelo_ScriptCommand("POINT 50 50 1 255 "))" };
    // Typed without the blank, EXIT ends the process, see exitEndsProcess. Here the blank makes it
    // another line, which goes to the SDK like any script command.
    QTest::newRow("EXIT with blank is a script line")
        << QStringList { "EXIT" } << (Banner + QStringList { "IN: EXIT ", "OUT: 0" })
        << QStringList { "Kavelo_Clear()", R"(Kavelo_ScriptCommand("EXIT "))" };
    // HELP is handled by the shell, so the SDK gets no call beyond the first. The blank behind the
    // word makes it a search for a topic instead of the overview.
    QTest::newRow("HELP alone finds no topic")
        << QStringList { "HELP" }
        << (Banner
               + QStringList { "", "Help topic <<>> not found.",
                   "Type HELP for an overview of all available topics." })
        << QStringList { "Kavelo_Clear()" };
    // The blank belongs to the topic looked for, as the output shows between the brackets, and so
    // "POINT " is not found.
    QTest::newRow("HELP POINT keeps the blank")
        << QStringList { "HELP", "POINT" }
        << (Banner
               + QStringList { "", "Help topic <<POINT >> not found.",
                   "Type HELP for an overview of all available topics." })
        << QStringList { "Kavelo_Clear()" };
}

void TestShellForm::startWithArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, output);
    QFETCH(QStringList, calls);

    TSDKShellForm form(arguments);
    QVERIFY(form.windowState().testFlag(Qt::WindowMinimized));
    // Checked before show(): the constructor has already run the line.
    QCOMPARE(form.processor().outputLines().lines(), output);
    QCOMPARE(takeCalls(), calls);
    // Showing the form must not undo the minimised state set at construction.
    form.show();
    QVERIFY(form.isMinimized());
    QCOMPARE(memoLines(form), output);
}

void TestShellForm::enterRunsEntry_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // A real keypad sends this modifier along with Enter, so a check for no modifiers at all would
    // miss the key.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Shift+Return") << int(Qt::Key_Return)
                                  << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Alt+Enter") << int(Qt::Key_Enter)
                               << Qt::KeyboardModifiers(Qt::AltModifier | Qt::KeypadModifier);
}

void TestShellForm::enterRunsEntry()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Throws away the call from construction, so that the comparison below sees the typed line
    // alone.
    takeCalls();
    // A result other than 0, which the other runs show without queuing one, proves that the output
    // takes it from the SDK.
    KaveloDouble::queueResult(3);

    // Keys reach the entry through the widget that has the focus.
    QWidget *focus = QApplication::focusWidget();
    QCOMPARE(focus, form.ScriptEditComboBox);
    QLineEdit *edit = form.ScriptEditComboBox->lineEdit();
    QTest::keyClicks(focus, QStringLiteral("POINT 50 50 1 255"));
    QCOMPARE(edit->text(), QStringLiteral("POINT 50 50 1 255"));
    QTest::keyClick(focus, Qt::Key(key), modifiers);

    // The line arrives as typed, without the blank that joined arguments end in.
    QCOMPARE(takeCalls(), QStringList { R"(Kavelo_ScriptCommand("POINT 50 50 1 255"))" });
    QCOMPARE(memoLines(form), (Banner + QStringList { "IN: POINT 50 50 1 255", "OUT: 3" }));
    QCOMPARE(edit->text(), QString());
    // The line is at the top once: the combo box added nothing by itself.
    QCOMPARE(
        comboItems(form.ScriptEditComboBox), (QStringList { "POINT 50 50 1 255" } + ExampleLines));
}

void TestShellForm::otherKeysDoNotRun()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    takeCalls();
    QLineEdit *edit = form.ScriptEditComboBox->lineEdit();
    QTest::keyClicks(edit, QStringLiteral("CLEAR"));
    // Tab may move the focus or complete the text, and the space then goes to the line edit
    // itself; neither may run the entry.
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClick(edit, Qt::Key_Space);
    QVERIFY(takeCalls().isEmpty());
    // Nothing has joined the examples, so no line was run by another way either.
    QCOMPARE(form.processor().recentLines().count(), ExampleLines.size());
}

void TestShellForm::arrowBringsBackRecentLine()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLineEdit *edit = form.ScriptEditComboBox->lineEdit();
    QTest::keyClicks(edit, QStringLiteral("LINE 1 2 3 4 255"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The entry is emptied after the run, and the arrow keys below start from there.
    QCOMPARE(edit->text(), QString());

    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QStringLiteral("LINE 1 2 3 4 255"));
    // The recent line is row 0, so the next row down is the first example.
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QStringLiteral("CLEAR"));
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), QStringLiteral("LINE 1 2 3 4 255"));

    // A line brought back and run again: the arrows start afresh from the top, where it now is.
    QTest::keyClick(edit, Qt::Key_Down);
    // From the recent line in row 0 this goes to "CLEAR" and then to the POINT example in row 2.
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), ExampleLines.at(1));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QString());
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), ExampleLines.at(1));
    QTest::keyClick(edit, Qt::Key_Down);
    // This tells the two copies of POINT apart: below the one on top comes the line run before,
    // while below the old one comes the LINE example.
    QCOMPARE(edit->text(), QStringLiteral("LINE 1 2 3 4 255"));
}

void TestShellForm::dropDownListsRecentAndExampleLines()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Run through the processor and not the entry, so the list has to follow the model, whoever
    // adds to it.
    form.processor().ExecuteCommandLine(QStringLiteral("ELLIPSE 1 2 3 4 255"));

    QComboBox *entry = form.ScriptEditComboBox;
    entry->showPopup();
    QAbstractItemView *list = entry->view();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), ExampleLines.size() + 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("ELLIPSE 1 2 3 4 255"));
    QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("CLEAR"));

    // Picking a line from the list puts it into the entry.
    list->setCurrentIndex(list->model()->index(2, 0));
    // Row 2 is the POINT example: the line just run is row 0 and "CLEAR" row 1.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    // The text stays in the entry, to be edited or run with another Return; a line that had run
    // would have left it empty.
    QCOMPARE(entry->currentText(), QStringLiteral("POINT 50 50 1 255"));
}

void TestShellForm::emptyEntryRunsEmptyLine()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    takeCalls();
    QTest::keyClick(form.ScriptEditComboBox->lineEdit(), Qt::Key_Return);
    QCOMPARE(takeCalls(), QStringList { R"(Kavelo_ScriptCommand(""))" });
    // An entry without text is no special case: it is passed on, shown and kept among the recent
    // lines like any other.
    QCOMPARE(memoLines(form), (Banner + QStringList { "IN: ", "OUT: 0" }));
    QCOMPARE(form.processor().recentLines().at(0), QString());
    QCOMPARE(form.ScriptEditComboBox->itemText(0), QString());
}

void TestShellForm::exitEndsProcess()
{
    int exits = 0;
    // The second argument is called in place of ending the process, so the test lives on and can
    // count.
    TSDKShellForm form({}, [&exits] { ++exits; });
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    takeCalls();
    QTest::keyClicks(form.ScriptEditComboBox->lineEdit(), QStringLiteral("EXIT"));
    QTest::keyClick(form.ScriptEditComboBox->lineEdit(), Qt::Key_Return);
    QCOMPARE(exits, 1);
    // The shell handles the word itself: the SDK is not called and the pane shows neither the line
    // nor a result.
    QVERIFY(takeCalls().isEmpty());
    QCOMPARE(memoLines(form), Banner);
}

void TestShellForm::forwardedLine()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    takeCalls();
    // Called directly, without a socket: this is the form's end of the channel.
    form.WMCopyData(QStringLiteral("LINE 0 0 100 100 255 "));
    QCOMPARE(takeCalls(), QStringList { R"(Kavelo_ScriptCommand("LINE 0 0 100 100 255 "))" });
    QCOMPARE(form.processor().recentLines().at(0), QStringLiteral("LINE 0 0 100 100 255 "));
    QCOMPARE(memoLines(form), (Banner + QStringList { "IN: LINE 0 0 100 100 255 ", "OUT: 0" }));
    // The form was shown at normal size, so it is the forwarded line that minimised it.
    QVERIFY(form.isMinimized());
}

void TestShellForm::forwardedLineInTheSendersFolder()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    takeCalls();
    // The current folder belongs to the whole process, so a line run in the sender's folder has to
    // put the old one back afterwards.
    const QString own = QDir::currentPath();
    QTemporaryDir sender;
    QVERIFY(sender.isValid());

    KaveloDouble::queueResult(41);
    // A relative name such as logo.png depends on the current folder, which is why the sender's
    // folder comes with the line. The queued 41 returns as the answer.
    const ForwardedReply reply = form.WMCopyData(
        QStringLiteral("BITMAPBYFILENAME 1 1 ''logo.png'' 0 "), sender.path().toStdString());
    QVERIFY(reply.ran);
    QCOMPARE(reply.answer, std::optional<int32_t>(41));
    QCOMPARE(takeCalls(),
        QStringList { R"(Kavelo_ScriptCommand("BITMAPBYFILENAME 1 1 ''logo.png'' 0 "))" });
    // The shell's own folder comes back for the lines typed next.
    QCOMPARE(QDir::currentPath(), own);
    // Help and the shell's own commands give no answer.
    QCOMPARE(form.WMCopyData(QStringLiteral("HELP POINT "), sender.path().toStdString()).answer,
        std::nullopt);

    // A folder that cannot be entered runs nothing and shows nothing.
    const QStringList before = memoLines(form);
    // The folder "gone" was not created inside the temporary one, so entering it fails.
    const ForwardedReply refused = form.WMCopyData(
        QStringLiteral("CLEAR "), sender.filePath(QStringLiteral("gone")).toStdString());
    QVERIFY(!refused.ran);
    QVERIFY(takeCalls().isEmpty());
    // The refused line leaves no trace in the pane; the sender learns of it through the reply.
    QCOMPARE(memoLines(form), before);
    QCOMPARE(QDir::currentPath(), own);
}

void TestShellForm::outputPaneShowsEveryLine()
{
    TSDKShellForm form({});
    form.show();
    QStringList expected = Banner;
    for (int i = 0; i < 500; ++i) {
        const QString line = QStringLiteral("POINT %1 1 1 255").arg(i);
        form.processor().ExecuteCommandLine(line);
        expected << "IN: " + line << "OUT: 0";
        // Turns the event loop now and then, so the lines reach the pane in several portions and
        // the joins between them are tested too.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    form.processor().ExecuteCommandLine(QStringLiteral("HELP"));
    // The help text is taken from the processor, from the first line not yet expected; the next
    // check pins its length.
    expected += form.processor().outputLines().lines().mid(expected.size());
    // Two lines for each of the 500 commands and 18 for HELP: 3 + 1000 + 18 = 1021.
    QCOMPARE(expected.size(), Banner.size() + 1000 + 18);
    // The pane holds one block for each line. Nothing is flushed here, so this waits for the pane
    // to catch up by itself.
    QTRY_COMPARE(form.ScriptHistoryMemo->document()->blockCount(), expected.size());
    QCOMPARE(form.ScriptHistoryMemo->toPlainText().split(QLatin1Char('\n')), expected);
}

// A forwarded line of a mebibyte is shown by its beginning and its length; lines beyond the
// output lines' budget leave the pane as they leave the output lines.
void TestShellForm::outputPaneKeepsWithinBudget()
{
    TSDKShellForm form({});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString megabyte(1024 * 1024, QLatin1Char('x'));
    form.WMCopyData(megabyte);
    // "IN: " takes 4 characters of the line's limit, so the text is cut 4 earlier. The length
    // counts them too: 1048576 + 4 = 1048580.
    const QString shown = "IN: " + megabyte.left(OutputLines::MaxLineCharacters - 4)
        + QStringLiteral("… (1048580 characters)");
    QTRY_COMPARE(memoLines(form), (Banner + QStringList { shown, "OUT: 0" }));

    // 200 more than the budget holds at full line length, so the oldest ones have to go.
    const int lines = int(OutputLines::MaxCharacters / OutputLines::MaxLineCharacters) + 200;
    for (int i = 0; i < lines; ++i) {
        // The number in front makes each line different, so a pane that dropped too many or too
        // few would not match the output lines.
        form.processor().ExecuteCommandLine(QString::number(i) + megabyte.left(3000));
        // Keeps the double from piling up thousands of long calls.
        takeCalls();
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(memoLines(form).last(), QStringLiteral("OUT: 0"));
    QCOMPARE(memoLines(form), form.processor().outputLines().lines());
    // A QTextDocument counts the end of its last paragraph as a character, hence the + 1.
    QVERIFY(form.ScriptHistoryMemo->document()->characterCount() <= OutputLines::MaxCharacters + 1);
}

// Widgets need a QApplication, which this macro sets up, so these tests need a platform to show
// windows on.
QTEST_MAIN(TestShellForm)
#include "tst_shellform.moc"
