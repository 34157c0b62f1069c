// The demo window: its controls, start-up, buttons, check list, notifications, clear and grid,
// driven through its widgets with the library replaced by the recording double.
#include "doublecalls.h"
#include "fixedscreen.h"
#include "logview.h"
#include "scriptedrandom.h"
#include "trackbar.h"
#include "uKaveloDemo.h"

#include <QCheckBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// Each test builds its form with makeForm(), drives it through its widgets and compares the calls
// the double recorded. takeDoubleCalls() empties the log, so a test calls it once after its
// preparations to drop their calls and again after the step it looks at.
class TestKaveloDemoForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowAndLayout();
    void maximiseAndRestore();
    void tabOrder();
    void formCreate();
    void scriptButtonFollowsFileAtStart_data();
    void scriptButtonFollowsFileAtStart();
    void scriptButtonRunsBothFiles();
    void generatorButtons_data();
    void generatorButtons();
    void registerElementWritesSignedDecimal();
    void clickCheckSendsEveryItem();
    void doubleClickDeletesSelected();
    void doubleClickWithoutSelectionDoesNothing();
    void notifications_data();
    void notifications();
    void postedNotificationsAreLoggedNewestFirst();
    void elementDoubleClickKeepsItsItem();
    void clearWithoutGrid();
    void clearWithGrid();
    void gridCheckBox();
    void trackBarKeyStepReportsTwice();
    void trackBarGrooveClickReportsTwice();
    void trackBarDragReportsEveryMoveAndTheEnd();

private:
    std::unique_ptr<TKaveloDemoForm> makeForm();
    // Counts how often the grid was drawn in a list of calls, which tells how many times the track
    // bar reported.
    int gridBuilds(const QStringList &calls) const;
    static QRect sliderPart(QSlider *bar, QStyle::SubControl part);
    // A click on the box itself (a check box takes clicks on its box and caption only).
    static void clickCheckBox(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    // The working directory during each test. The form looks for the script file by a relative
    // name, so a test decides here whether it is found.
    QTemporaryDir m_dir;
    QString m_startDir;
    std::unique_ptr<TKaveloDemoForm> m_form;
    // Both point into objects that the form owns. makeForm() sets them anew, and they are valid
    // only as long as that form lives.
    ScriptedRandom *m_random = nullptr;
    FixedScreen *m_screen = nullptr;
};

void TestKaveloDemoForm::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_startDir = QDir::currentPath();
}

void TestKaveloDemoForm::init()
{
    // The directory is shared by all tests of the run, so a script file left by an earlier one has
    // to go before a form is made.
    QDir::setCurrent(m_dir.path());
    QFile::remove("TestScriptCommandFile.txt");
    KaveloDouble::reset();
}

void TestKaveloDemoForm::cleanup()
{
    // The form goes before the next init() resets the double, so calls recorded while it is
    // destroyed cannot end up in the next test's log.
    m_form.reset();
    QDir::setCurrent(m_startDir);
}

std::unique_ptr<TKaveloDemoForm> TestKaveloDemoForm::makeForm()
{
    auto random = std::make_unique<ScriptedRandom>();
    auto screen = std::make_unique<FixedScreen>(800, 600);
    // The plain pointers have to be taken before the moves below, which leave both unique pointers
    // empty.
    m_random = random.get();
    m_screen = screen.get();
    return std::make_unique<TKaveloDemoForm>(std::move(random), std::move(screen));
}

// A grid build draws its horizontal lines, then its vertical ones: a build starts with every
// horizontal line that is the first line or follows a vertical one.
int TestKaveloDemoForm::gridBuilds(const QStringList &calls) const
{
    // Position 2 reported twice logs two horizontal, two vertical, two horizontal and two vertical
    // lines. The flag turns from false to true twice, so the result is 2. A list without lines
    // gives 0.
    int builds = 0;
    bool lastWasHorizontal = false;
    for (const QString &call : callsStartingWith(calls, "Kavelo_Line(")) {
        // A horizontal line starts at x 0, as in "Kavelo_Line(0, 300, 800, 300, 0)". A vertical
        // one starts at y 0, so it contains ", 0, "; the colour 0 at the end does not match, as a
        // bracket follows it.
        const bool horizontal = call.startsWith("Kavelo_Line(0, ") && !call.contains(", 0, ");
        if (horizontal && !lastWasHorizontal)
            ++builds;
        lastWasHorizontal = horizontal;
    }
    return builds;
}

QRect TestKaveloDemoForm::sliderPart(QSlider *bar, QStyle::SubControl part)
{
    // QSlider's own method for filling this option is protected, so the fields are copied by hand.
    // The style works out the handle's place from range and position, so leaving one out would
    // give a wrong rectangle. The result is in the bar's coordinates, ready for mouse events.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.tickPosition = bar->tickPosition();
    option.tickInterval = bar->tickInterval();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_Slider, &option, part, bar);
}

void TestKaveloDemoForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    // Geometries are relative to the button panel. The track bar's empty caption is a filler, as
    // only buttons have their text compared.
    const struct
    {
        const char *name;
        const char *caption;
        QRect geometry;
    } rows[] = {
        { "PointButton", "10 point objects", { 8, 8, 129, 25 } },
        { "RectButton", "10 rectangles", { 144, 8, 129, 25 } },
        { "TextButton", "10 test texts", { 8, 40, 129, 25 } },
        { "LineButton", "10 test lines", { 144, 40, 129, 25 } },
        { "PolylineButton", "10 test polylines", { 8, 72, 129, 25 } },
        { "EllipseButton", "10 ellipses", { 144, 72, 129, 25 } },
        { "ScriptButton", "test script", { 8, 104, 129, 25 } },
        { "BitmapButton", "test bitmap", { 144, 104, 129, 25 } },
        { "ClearButton", "clear objects", { 8, 136, 129, 25 } },
        { "SmoothTransparencyCheckBox", "smooth transparency (only use on fast hardware)",
            { 8, 168, 265, 17 } },
        { "GridCheckBox", "screen grid", { 8, 192, 265, 17 } },
        { "GridTrackBar", "", { 8, 208, 265, 21 } },
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.name << row.caption << row.geometry;
}

void TestKaveloDemoForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);

    m_form = makeForm();
    // Found by object name, so the names in the table must stay the object names the form sets.
    QWidget *control = m_form->findChild<QWidget *>(name);
    QVERIFY(control);
    // The expected geometry means something only relative to this parent.
    QCOMPARE(control->parentWidget(), m_form->TestButtonPanel);
    QCOMPARE(control->geometry(), geometry);
    // The cast also matches the check boxes, which are buttons in Qt, and gives null for the track
    // bar.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QCOMPARE(button->text(), caption);
        if (qobject_cast<QCheckBox *>(control))
            QVERIFY(!button->isChecked());
    }
}

void TestKaveloDemoForm::windowAndLayout()
{
    m_form = makeForm();
    TKaveloDemoForm &form = *m_form;
    QCOMPARE(form.windowTitle(), "Kavelo SDK-Demo");
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A font size in pixels does not change with the screen's DPI, which the fixed control sizes
    // depend on.
    QCOMPARE(form.font().pixelSize(), 11);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(558, 398));
    // The user cannot drag it smaller, nor larger short of a step wider than any screen.
    QCOMPARE(form.minimumSize(), QSize(558, 398));
    QCOMPARE(form.baseSize(), QSize(558, 398));
    // The step is 1 << 14 = 16384. Without a maximum size, checked next, a window manager can
    // still maximise the window.
    QVERIFY(form.sizeIncrement().width() > 8000 && form.sizeIncrement().height() > 8000);
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // The two parts share the height without a gap: 240 + 158 = 398.
    QCOMPARE(form.GroupePanel->geometry(), QRect(0, 0, 558, 240));
    QCOMPARE(form.MessageListBox->geometry(), QRect(0, 240, 558, 158));
    QCOMPARE(form.TestButtonPanel->width(), 288);
    // The panel's contentsRect leaves out its border, so the button panel starts inside it.
    QCOMPARE(form.TestButtonPanel->x(), form.GroupePanel->contentsRect().left());
    // QRect::right() is left + width - 1, the last column inside, so the neighbour begins one
    // further on.
    QCOMPARE(form.ObjectsListBox->geometry().left(), form.TestButtonPanel->geometry().right() + 1);
    QCOMPARE(form.ObjectsListBox->geometry().right(), form.GroupePanel->contentsRect().right());
    QCOMPARE(form.ObjectsListBox->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(form.MessageListBox->rowHeight(), 13);
    // Two items are needed to measure the row height as the distance between their tops.
    form.RegisterElement(5);
    form.RegisterElement(6);
    QCOMPARE(form.ObjectsListBox->visualItemRect(form.ObjectsListBox->item(1)).top()
            - form.ObjectsListBox->visualItemRect(form.ObjectsListBox->item(0)).top(),
        13);
    const QRect screen = form.screen()->availableGeometry();
    // One pixel of difference is allowed, since halving odd sizes rounds.
    QVERIFY(qAbs(form.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form.geometry().center().y() - screen.center().y()) <= 1);

    QCOMPARE(form.GridTrackBar->minimum(), 1);
    QCOMPARE(form.GridTrackBar->maximum(), 10);
    QCOMPARE(form.GridTrackBar->value(), 1);
    QCOMPARE(form.GridTrackBar->orientation(), Qt::Horizontal);
    QCOMPARE(form.GridTrackBar->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(form.GridTrackBar->tickInterval(), 1);
    // The track bar can be used only while the grid is shown; gridCheckBox() tests the change.
    QVERIFY(!form.GridTrackBar->isEnabled());

    // Larger, the panels and lists fill the window; the log keeps its height.
    form.resize(1000, 700);
    // Lets the pending layout work run before the geometries are read.
    QCoreApplication::processEvents();
    // The extra height goes to the upper panel: 700 - 158 = 542.
    QCOMPARE(form.MessageListBox->geometry(), QRect(0, 542, 1000, 158));
    QCOMPARE(form.GroupePanel->geometry(), QRect(0, 0, 1000, 542));
    QCOMPARE(form.ObjectsListBox->geometry().right(), form.GroupePanel->contentsRect().right());
    QCOMPARE(form.TestButtonPanel->width(), 288);
}

// Maximised, the size steps are lifted and the window fills the screen; restored, they return.
void TestKaveloDemoForm::maximiseAndRestore()
{
    m_form = makeForm();
    TKaveloDemoForm &form = *m_form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMaximized();
    // The window state may change some time after the request, so it is polled.
    QTRY_VERIFY(form.windowState() & Qt::WindowMaximized);
    // With the step of 16384 still set, the window could not take the size of the screen.
    QCOMPARE(form.sizeIncrement(), QSize(0, 0));
    QTRY_VERIFY(form.width() > 558 && form.height() > 398);
    QCOMPARE(form.MessageListBox->width(), form.width());
    QCOMPARE(form.MessageListBox->height(), 158);
    QCOMPARE(form.GroupePanel->height(), form.height() - 158);

    form.showNormal();
    QTRY_VERIFY(!(form.windowState() & Qt::WindowMaximized));
    // If the step did not come back, the user could drag the window to other sizes after restoring
    // it.
    QCOMPARE(form.sizeIncrement(), QSize(1 << 14, 1 << 14));
}

void TestKaveloDemoForm::tabOrder()
{
    m_form = makeForm();
    // This order is not the one on the panel: ClearButton, for example, follows TextButton
    // although it sits three rows lower.
    const QStringList order { "PointButton", "RectButton", "TextButton", "ClearButton",
        "LineButton", "PolylineButton", "BitmapButton", "GridCheckBox", "GridTrackBar",
        "EllipseButton", "ScriptButton", "SmoothTransparencyCheckBox" };
    QStringList seen;
    QWidget *widget = m_form->PointButton;
    // The focus chain is a ring that also holds widgets not listed here. The limit of 100 steps
    // ends the walk when a control is missing, and the comparison below then fails instead of the
    // loop running on.
    for (int i = 0; i < 100 && seen.size() < order.size(); ++i) {
        if (order.contains(widget->objectName()) && !seen.contains(widget->objectName()))
            seen.append(widget->objectName());
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(seen, order);
}

void TestKaveloDemoForm::formCreate()
{
    m_form = makeForm();
    // These are all the calls start-up makes, in this order: the overlay is emptied, then the
    // form's native window handle is registered for notifications.
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Clear()",
            QString("Kavelo_SetCallBackWindowHandle(%1)").arg(m_form->winId()) }));
    QCOMPARE(m_form->ObjectsListBox->count(), 0);
    // Both ids are 0 while no grid has been drawn. That is also a valid element id, so 0 alone
    // does not tell whether there is a grid.
    QCOMPARE(m_form->grid().firstId(), 0);
    QCOMPARE(m_form->grid().lastId(), 0);
}

void TestKaveloDemoForm::scriptButtonFollowsFileAtStart_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("folder");
    QTest::newRow("file present") << true << false;
    QTest::newRow("file absent") << false << false;
    // A folder satisfies a plain check for existence but cannot be run as a script, so the button
    // must stay hidden.
    QTest::newRow("folder of that name") << false << true;
}

void TestKaveloDemoForm::scriptButtonFollowsFileAtStart()
{
    QFETCH(bool, present);
    QFETCH(bool, folder);
    // An empty file will do, as the button depends on the file being there, not on its content.
    // Opening it for writing creates it, and leaving the block closes it.
    if (present) {
        QFile file("TestScriptCommandFile.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (folder)
        QVERIFY(QDir().mkdir("TestScriptCommandFile.txt"));
    // A failed check returns early, and init() removes only a file of this name, not a folder. The
    // guard keeps the folder from reaching later tests; when it is already gone, rmdir just fails.
    auto removeFolder = qScopeGuard([&] {
        if (folder)
            QDir().rmdir("TestScriptCommandFile.txt");
    });
    m_form = makeForm();
    // A child of a hidden window counts as not visible, so without this every row would read
    // false.
    m_form->show();
    QCOMPARE(m_form->ScriptButton->isVisible(), present);

    // The choice holds for the whole run.
    if (folder)
        QVERIFY(QDir().rmdir("TestScriptCommandFile.txt"));
    // Turns the situation round: a present file is removed, an absent one is created, and the
    // folder is replaced by a file. A form that looked again on showing would now change its
    // button.
    if (present) {
        QVERIFY(QFile::remove("TestScriptCommandFile.txt"));
    } else {
        QFile file("TestScriptCommandFile.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_form->hide();
    m_form->show();
    QCOMPARE(m_form->ScriptButton->isVisible(), present);
}

void TestKaveloDemoForm::scriptButtonRunsBothFiles()
{
    // The file has to exist before the form is made, because the form decides then whether the
    // button is shown.
    QFile file("TestScriptCommandFile.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_form = makeForm();
    takeDoubleCalls();
    QTest::mouseClick(m_form->ScriptButton, Qt::LeftButton);
    // Kavelo.script does not exist in the temporary directory, and its call is still made. The
    // elements a script creates are not listed, so the list stays empty.
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_ScriptCommandFile(\"TestScriptCommandFile.txt\")",
            "Kavelo_ScriptCommandFile(\"Kavelo.script\")" }));
    QCOMPARE(m_form->ObjectsListBox->count(), 0);
}

void TestKaveloDemoForm::generatorButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("elements");

    const struct
    {
        const char *button;
        const char *call;
        int batch;
    } rows[] = { { "PointButton", "Kavelo_Point(", 10 }, { "RectButton", "Kavelo_Rectangle(", 10 },
        { "EllipseButton", "Kavelo_Ellipse(", 10 }, { "TextButton", "Kavelo_Text(", 10 },
        { "LineButton", "Kavelo_Line(", 10 }, { "PolylineButton", "Kavelo_Polyline(", 10 },
        { "BitmapButton", "Kavelo_BitmapByFile(", 1 } };
    for (const auto &row : rows) {
        QTest::addRow("%s", row.button) << row.button << row.call << false << row.batch;
        // With smooth transparency a click makes one element whatever the batch size.
        QTest::addRow("%s smooth", row.button) << row.button << row.call << true << 1;
    }
}

// Each button makes its batch (one element with smooth transparency), lists the ids checked,
// and listing them does not count as the user changing a check mark.
void TestKaveloDemoForm::generatorButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, call);
    QFETCH(bool, smooth);
    QFETCH(int, elements);

    m_form = makeForm();
    m_form->SmoothTransparencyCheckBox->setChecked(smooth);
    QCOMPARE(m_form->TestObjectCount(), smooth ? 1 : 10);
    // Ids that start at 7 cannot be mistaken for row numbers; a batch of ten lists 7 to 16.
    KaveloDouble::setNextId(7);
    takeDoubleCalls();
    QTest::mouseClick(m_form->findChild<QPushButton *>(button), Qt::LeftButton);

    const QStringList calls = takeDoubleCalls();
    QCOMPARE(callsStartingWith(calls, call).size(), elements);
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(9,").size(), smooth ? 1 : 0);
    // Operation 2 is what a changed check mark sends. Adding a checked item must not set it off,
    // or every new element would resend the whole list.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(2,").size(), 0);
    QCOMPARE(m_form->ObjectsListBox->count(), elements);
    for (int row = 0; row < elements; ++row) {
        QCOMPARE(m_form->ObjectsListBox->item(row)->text(), QString::number(7 + row));
        QCOMPARE(m_form->ObjectsListBox->item(row)->checkState(), Qt::Checked);
    }
    // The form has to use the random source it was given, and the batch begins with a reseed.
    QCOMPARE(m_random->events.first(), "reseed");
}

void TestKaveloDemoForm::registerElementWritesSignedDecimal()
{
    // The text is the only place these tests read the id from, so it must hold the plain number at
    // both ends: 0, the largest int and a negative value. RegisterElement() itself refuses
    // nothing; leaving out refused elements is up to the generator.
    m_form = makeForm();
    m_form->RegisterElement(0);
    m_form->RegisterElement(2147483647);
    m_form->RegisterElement(-3);
    QCOMPARE(m_form->ObjectsListBox->count(), 3);
    QCOMPARE(m_form->ObjectsListBox->item(0)->text(), "0");
    QCOMPARE(m_form->ObjectsListBox->item(1)->text(), "2147483647");
    QCOMPARE(m_form->ObjectsListBox->item(2)->text(), "-3");
    QCOMPARE(m_form->ObjectsListBox->item(2)->checkState(), Qt::Checked);
}

// Unchecking the middle one of three checked items (space on the current item) sends
// operation 2 for every item in list order, with 1, 0 and 1.
void TestKaveloDemoForm::clickCheckSendsEveryItem()
{
    m_form = makeForm();
    m_form->show();
    for (ElementID id : { 4, 9, 12 })
        m_form->RegisterElement(id);
    takeDoubleCalls();
    m_form->ObjectsListBox->setFocus();
    // The space key toggles the current item, so the row has to be made current first.
    m_form->ObjectsListBox->setCurrentRow(1);
    QTest::keyClick(m_form->ObjectsListBox, Qt::Key_Space);
    QCOMPARE(m_form->ObjectsListBox->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Operation(2, 4, 1, 0, 0)", "Kavelo_Operation(2, 9, 0, 0, 0)",
            "Kavelo_Operation(2, 12, 1, 0, 0)" }));

    // A click on the check mark itself.
    QListWidget *list = m_form->ObjectsListBox;
    // The style places the check mark from this option. The feature flag tells it that the item
    // has one, and the rectangle puts it in the third row.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(list->item(2));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect check
        = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // Mouse events of an item view go to its viewport, whose coordinates visualItemRect() uses
    // too.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, check.center());
    QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);
    // All three states are sent again: 9 is still unchecked from the key press, so two items now
    // send 0.
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Operation(2, 4, 1, 0, 0)", "Kavelo_Operation(2, 9, 0, 0, 0)",
            "Kavelo_Operation(2, 12, 0, 0, 0)" }));
}

void TestKaveloDemoForm::doubleClickDeletesSelected()
{
    m_form = makeForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    for (ElementID id : { 4, 9, 12 })
        m_form->RegisterElement(id);
    takeDoubleCalls();
    QListWidget *list = m_form->ObjectsListBox;
    // The point lies to the right of the middle, well away from the check mark, where a click
    // would toggle the item and send operation 2.
    const QPoint middle = list->visualItemRect(list->item(1)).center() + QPoint(20, 0);
    // The first click of a double click selects the item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, middle);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, middle);
    // Removing the item sends nothing for the others: the one call is operation 1 for id 9.
    QCOMPARE(takeDoubleCalls(), QStringList { "Kavelo_Operation(1, 9, 0, 0, 0)" });
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), "4");
    QCOMPARE(list->item(1)->text(), "12");
}

void TestKaveloDemoForm::doubleClickWithoutSelectionDoesNothing()
{
    m_form = makeForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->RegisterElement(4);
    m_form->ObjectsListBox->clearSelection();
    takeDoubleCalls();
    QListWidget *list = m_form->ObjectsListBox;
    // The list has a single row of 13 pixels at the top, so 5 pixels above the lower edge there is
    // no item.
    const QPoint below(30, list->viewport()->height() - 5);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(takeDoubleCalls(), QStringList {});
    QCOMPARE(list->count(), 1);
}

void TestKaveloDemoForm::notifications_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("lParam");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("calls");

    // Positions hold two unsigned 16-bit halves. Values from 32768 up show that they are read
    // without a sign: as a signed number 40000 would appear as -25536 and 65535 as -1.
    QTest::newRow("click") << WM_OVERLAYELEMENT_CLICK << 3 << Kavelo_MakePosition(40000, 7)
                           << "WM_OVERLAYELEMENT_CLICK  [ID = 3] [Position = (40000/7)"
                           << QStringList {};
    QTest::newRow("double click") << WM_OVERLAYELEMENT_DBLCLK << 8
                                  << Kavelo_MakePosition(65535, 65535)
                                  << "WM_OVERLAYELEMENT_DBLCLK  [ID = 8] [Position = (65535/65535)"
                                  << QStringList { "Kavelo_Operation(1, 8, 0, 0, 0)" };
    QTest::newRow("mouse down") << WM_OVERLAYELEMENT_MOUSEDOWN << 0 << Kavelo_MakePosition(5, 6)
                                << "WM_OVERLAYELEMENT_MOUSEDOWN  [ID = 0] [Position = (5/6)"
                                << QStringList {};
    QTest::newRow("mouse move") << WM_OVERLAYELEMENT_MOUSEMOVE << 1 << Kavelo_MakePosition(32768, 1)
                                << "WM_OVERLAYELEMENT_MOUSEMOVE  [ID = 1] [Position = (32768/1)"
                                << QStringList {};
    QTest::newRow("mouse up") << WM_OVERLAYELEMENT_MOUSEUP << -4 << Kavelo_MakePosition(1, 2)
                              << "WM_OVERLAYELEMENT_MOUSEUP  [ID = -4] [Position = (1/2)"
                              << QStringList {};
    // Only the status value 33 is logged in these rows; 18 and 0 leave the log empty, which the
    // null line stands for. Lines are compared exactly, with the space at the end of this one.
    QTest::newRow("status auto-show")
        << WM_OVERLAYELEMENT_STATUSCHANGED << 6 << 33u
        << "WM_OVERLAYELEMENT_STATUSCHANGED  AUTOSHOW [ID = 6] " << QStringList {};
    QTest::newRow("status 18") << WM_OVERLAYELEMENT_STATUSCHANGED << 6 << 18u << QString()
                               << QStringList {};
    QTest::newRow("status 0") << WM_OVERLAYELEMENT_STATUSCHANGED << 6 << 0u << QString()
                              << QStringList {};
}

// A notification sent to the window lands in its handler: one line at the top of the log.
void TestKaveloDemoForm::notifications()
{
    QFETCH(int, message);
    QFETCH(int, id);
    QFETCH(uint, lParam);
    QFETCH(QString, line);
    QFETCH(QStringList, calls);

    m_form = makeForm();
    takeDoubleCalls();
    // sendEvent() delivers at once and does not take ownership, so the event can live on the stack
    // and its effects can be checked right after.
    KaveloNotifyEvent event(message, id, lParam);
    QVERIFY(QCoreApplication::sendEvent(m_form.get(), &event));
    // An empty expected line means that nothing may be logged.
    QCOMPARE(m_form->log().size(), line.isEmpty() ? 0u : 1u);
    if (!line.isEmpty())
        QCOMPARE(m_form->log().line(0), line);
    QCOMPARE(takeDoubleCalls(), calls);
}

// Posted as the library posts them; the view scrolls over all of them.
void TestKaveloDemoForm::postedNotificationsAreLoggedNewestFirst()
{
    m_form = makeForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // postEvent() takes ownership and deletes each event after delivery, so these have to be made
    // with new. They wait in the queue until processEvents() below.
    for (int i = 0; i < 1000; ++i)
        QCoreApplication::postEvent(m_form.get(),
            new KaveloNotifyEvent(WM_OVERLAYELEMENT_MOUSEMOVE, i, Kavelo_MakePosition(i, 2 * i)));
    QCoreApplication::processEvents();
    QCOMPARE(m_form->log().size(), 1000u);
    QCOMPARE(
        m_form->log().line(0), "WM_OVERLAYELEMENT_MOUSEMOVE  [ID = 999] [Position = (999/1998)");
    QCOMPARE(m_form->log().line(999), "WM_OVERLAYELEMENT_MOUSEMOVE  [ID = 0] [Position = (0/0)");
    kavelodemo::LogView *view = m_form->MessageListBox;
    QCOMPARE(view->topRow(), 0);
    // Whole rows of 13 pixels; a row that is cut off at the lower edge does not count. The last
    // scroll position then shows the oldest line in full.
    const int rowsInView = view->viewport()->height() / 13;
    QCOMPARE(view->verticalScrollBar()->maximum(), 1000 - rowsInView);

    // Scrolled away from the top, the rows in view stay in view as new lines arrive.
    view->verticalScrollBar()->setValue(100);
    QCoreApplication::postEvent(m_form.get(), new KaveloNotifyEvent(WM_OVERLAYELEMENT_CLICK, 5, 0));
    QCoreApplication::processEvents();
    // The new line goes in above row 100 and pushes everything down by one, so the view moves from
    // 100 to 101 to keep showing the same lines. At the top it stays at 0, as checked above.
    QCOMPARE(view->topRow(), 101);
}

// A double click on an element deletes it; its item stays, and later check changes still send
// operation 2 for it.
void TestKaveloDemoForm::elementDoubleClickKeepsItsItem()
{
    m_form = makeForm();
    m_form->RegisterElement(0);
    m_form->RegisterElement(1);
    takeDoubleCalls();
    KaveloNotifyEvent event(WM_OVERLAYELEMENT_DBLCLK, 1, 0);
    QCoreApplication::sendEvent(m_form.get(), &event);
    QCOMPARE(takeDoubleCalls(), QStringList { "Kavelo_Operation(1, 1, 0, 0, 0)" });
    QCOMPARE(m_form->ObjectsListBox->count(), 2);
    // A change made in code counts like a click of the user here, unlike the check mark set while
    // an item is added. The deleted element 1 is still sent because its item is still in the list.
    m_form->ObjectsListBox->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Operation(2, 0, 0, 0, 0)", "Kavelo_Operation(2, 1, 1, 0, 0)" }));
}

void TestKaveloDemoForm::clearWithoutGrid()
{
    m_form = makeForm();
    QTest::mouseClick(m_form->PointButton, Qt::LeftButton);
    KaveloNotifyEvent event(WM_OVERLAYELEMENT_CLICK, 1, 0);
    QCoreApplication::sendEvent(m_form.get(), &event);
    takeDoubleCalls();
    QTest::mouseClick(m_form->ClearButton, Qt::LeftButton);
    // One call removes the whole overlay, so no element is deleted on its own. The log is not part
    // of the clearing and keeps its line.
    QCOMPARE(takeDoubleCalls(), QStringList { "Kavelo_Clear()" });
    QCOMPARE(m_form->ObjectsListBox->count(), 0);
    QCOMPARE(m_form->log().size(), 1u);
}

// With the grid shown, clear empties the list and the overlay and draws a fresh grid at the
// track bar's position, deleting nothing of the old grid.
void TestKaveloDemoForm::clearWithGrid()
{
    m_form = makeForm();
    m_form->show();
    clickCheckBox(m_form->GridCheckBox);
    // Setting the value in code does not redraw the grid, as trackBarKeyStepReportsTwice() shows.
    // The old grid still has the 2 lines of position 1, so the 6 lines below prove that clearing
    // reads the track bar afresh.
    m_form->GridTrackBar->setValue(3);
    QTest::mouseClick(m_form->RectButton, Qt::LeftButton);
    takeDoubleCalls();

    QTest::mouseClick(m_form->ClearButton, Qt::LeftButton);
    const QStringList calls = takeDoubleCalls();
    QCOMPARE(calls.first(), "Kavelo_Clear()");
    // The clear has already removed the old lines, so deleting them by id as well would be wrong:
    // their ids no longer stand for anything on the overlay.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(1,").size(), 0);
    // Position 3 gives 3 horizontal and 3 vertical lines. Each makes three calls, the line and two
    // operations, which with the clear comes to 1 + 6 * 3 = 19.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 6);
    QCOMPARE(calls.size(), 1 + 6 * 3);
    QCOMPARE(m_form->ObjectsListBox->count(), 0);
    QCOMPARE(m_form->grid().lineIds().size(), 6u);
}

void TestKaveloDemoForm::gridCheckBox()
{
    m_form = makeForm();
    m_form->show();
    takeDoubleCalls();
    clickCheckBox(m_form->GridCheckBox);
    QVERIFY(m_form->GridTrackBar->isEnabled());
    // Position 1 puts one line each way through the middle of the 800 x 600 screen: y = 600 / 2 =
    // 300 and x = 800 / 2 = 400.
    QCOMPARE(callsStartingWith(takeDoubleCalls(), "Kavelo_Line("),
        (QStringList { "Kavelo_Line(0, 300, 800, 300, 0)", "Kavelo_Line(400, 0, 400, 600, 0)" }));
    QCOMPARE(m_form->grid().firstId(), 0);
    QCOMPARE(m_form->grid().lastId(), 1);

    clickCheckBox(m_form->GridCheckBox);
    QVERIFY(!m_form->GridTrackBar->isEnabled());
    // Hiding the grid deletes its lines one by one by id, so other elements stay, unlike with a
    // clear.
    QCOMPARE(takeDoubleCalls(),
        (QStringList { "Kavelo_Operation(1, 0, 0, 0, 0)", "Kavelo_Operation(1, 1, 0, 0, 0)" }));
}

// A key step is reported twice: on the step and when the key is released.
void TestKaveloDemoForm::trackBarKeyStepReportsTwice()
{
    m_form = makeForm();
    m_form->show();
    clickCheckBox(m_form->GridCheckBox);
    takeDoubleCalls();
    m_form->GridTrackBar->setFocus();
    QTest::keyClick(m_form->GridTrackBar, Qt::Key_Right);
    QCOMPARE(m_form->GridTrackBar->value(), 2);
    QStringList calls = takeDoubleCalls();
    QCOMPARE(gridBuilds(calls), 2);
    // Position 2 has 2 + 2 lines and is drawn twice, which makes 8.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 8);
    // Each build first deletes the grid before it: 2 lines of position 1, then the 4 lines just
    // drawn.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Operation(1,").size(), 2 + 4);

    // At the end of the range the step changes nothing and is still reported twice.
    m_form->GridTrackBar->setValue(10);
    QTest::keyClick(m_form->GridTrackBar, Qt::Key_Right);
    calls = takeDoubleCalls();
    QCOMPARE(gridBuilds(calls), 2);
    // One grid at position 10 has 20 lines, so 40 are the two reports of the key. There is no
    // third build, so setValue(10) itself reported nothing.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 40);
}

// A click on the groove moves a page and is reported again when the button is let go.
void TestKaveloDemoForm::trackBarGrooveClickReportsTwice()
{
    m_form = makeForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    clickCheckBox(m_form->GridCheckBox);
    takeDoubleCalls();
    kavelodemo::TrackBar *bar = m_form->GridTrackBar;
    const QRect groove = sliderPart(bar, QStyle::SC_SliderGroove);
    // Ten pixels from the right end is far from the handle, which stands at the left at position
    // 1, so the click hits the bare groove.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(groove.right() - 10, groove.center().y()));
    const int position = bar->value();
    QVERIFY(position > 1);
    const QStringList calls = takeDoubleCalls();
    QCOMPARE(gridBuilds(calls), 2);
    // How far a page moves is left open: a grid has 2 * position lines and is drawn twice, so the
    // count is 4 * position.
    QCOMPARE(callsStartingWith(calls, "Kavelo_Line(").size(), 4 * position);
}

// Dragging the handle rebuilds on every move and once more at the release.
void TestKaveloDemoForm::trackBarDragReportsEveryMoveAndTheEnd()
{
    m_form = makeForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    clickCheckBox(m_form->GridCheckBox);
    takeDoubleCalls();
    kavelodemo::TrackBar *bar = m_form->GridTrackBar;
    // Taken from the style, because a press beside the handle would move a page instead of
    // starting a drag.
    const QPoint handle = sliderPart(bar, QStyle::SC_SliderHandle).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, handle);
    // The bar is 265 pixels wide with nine steps between 1 and 10, so a step is less than 30
    // pixels. Moving by 60 each time is sure to change the position.
    QTest::mouseMove(bar, handle + QPoint(60, 0));
    QTest::mouseMove(bar, handle + QPoint(120, 0));
    // Let go where the last move ended, so the release changes no value and adds just the report
    // of the end.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, handle + QPoint(120, 0));
    QVERIFY(bar->value() > 1);
    const QStringList calls = takeDoubleCalls();
    // Two moves and the release make three builds.
    QCOMPARE(gridBuilds(calls), 3);
}

QTEST_MAIN(TestKaveloDemoForm)
#include "tst_kavelodemoform.moc"
