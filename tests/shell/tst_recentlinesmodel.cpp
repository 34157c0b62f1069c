/*
 * Checks the list model behind the shell's recent lines, where prepend puts a new line on top and
 * append adds one at the bottom. The tests look at the order of the rows, at the signals a view
 * depends on and at the limits on length. Qt's own model tester watches two of them and turns a
 * broken model rule into a test failure.
 */
#include "recentlinesmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestRecentLinesModel : public QObject
{
    Q_OBJECT
private slots:
    void newestFirstExamplesLast();
    void insertsOneRowWithoutReset();
    void longLinesAndBudget();
};

void TestRecentLinesModel::newestFirstExamplesLast()
{
    RecentLinesModel model;
    // Attached while the model is empty, so that it follows each insertion from the start.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.append(QStringLiteral("CLEAR"));
    model.append(QStringLiteral("EXIT"));
    model.prepend(QStringLiteral("POINT 1 1 1 255"));
    // The same line twice is meant: repeated lines are kept, not merged.
    model.prepend(QStringLiteral("POINT 1 1 1 255"));
    model.prepend(QString());

    QCOMPARE(model.rowCount(), 5);
    const QStringList expected { "", "POINT 1 1 1 255", "POINT 1 1 1 255", "CLEAR", "EXIT" };
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(model.data(model.index(row), Qt::DisplayRole).toString(), expected[row]);
        QCOMPARE(model.data(model.index(row), Qt::EditRole).toString(), expected[row]);
    }
    // One past the last row: index() gives an invalid index, and data() must answer it with an
    // invalid value.
    QVERIFY(!model.data(model.index(5), Qt::DisplayRole).isValid());
    // A row of a flat list has no children.
    QCOMPARE(model.rowCount(model.index(0)), 0);
}

void TestRecentLinesModel::insertsOneRowWithoutReset()
{
    RecentLinesModel model;
    for (int i = 0; i < 100; ++i)
        model.append(QString::number(i));
    // The spies come after the filling, so they count the one prepend alone.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.prepend(QStringLiteral("LINE 0 0 1 1 255"));
    QCOMPARE(inserted.size(), 1);
    // The signal carries parent, first and last row; 0 and 0 mean a single row on top.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 0);
    // A reset would make a view drop its current row.
    QCOMPARE(reset.size(), 0);
    QCOMPARE(layout.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.at(0), QStringLiteral("LINE 0 0 1 1 255"));
    QCOMPARE(model.at(100), QStringLiteral("99"));
}

// A line is kept up to what the entry holds; the bottom lines go once the lines hold more than the
// budget, announced as removed rows.
void TestRecentLinesModel::longLinesAndBudget()
{
    RecentLinesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.append(QStringLiteral("EXIT"));
    const QString megabyte(1024 * 1024, QLatin1Char('x'));
    model.prepend(megabyte);
    QCOMPARE(model.at(0), megabyte.left(RecentLinesModel::MaxLineCharacters));
    QCOMPARE(model.at(1), QStringLiteral("EXIT"));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // How many lines of full length the budget holds.
    const int fit = int(RecentLinesModel::MaxCharacters / RecentLinesModel::MaxLineCharacters);
    // Each line is cut to full length, and three times as many as fit force removals. The digit in
    // front tells them apart.
    for (int i = 0; i < 3 * fit; ++i)
        model.prepend(QString::number(i % 10) + megabyte);
    qsizetype held = 0;
    for (int row = 0; row < model.count(); ++row)
        held += model.at(row).size();
    QVERIFY(held <= RecentLinesModel::MaxCharacters);
    // Exactly the full lines that fit are left, so "EXIT" is gone too.
    QCOMPARE(model.count(), fit);
    QVERIFY(!removed.isEmpty());
    // With a fit of 8 the last i would be 23 and the digit 3.
    QCOMPARE(model.at(0).left(1), QString::number((3 * fit - 1) % 10)); // the newest stays
    model.prepend(QStringLiteral("POINT 1 1 1 255"));
    QCOMPARE(model.at(0), QStringLiteral("POINT 1 1 1 255"));
}

QTEST_GUILESS_MAIN(TestRecentLinesModel)
#include "tst_recentlinesmodel.moc"
