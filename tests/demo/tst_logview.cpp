// The log pane: its scroll range follows the log, the rows in view stay put when the user has
// scrolled away from the top, the selected row follows its line, and it paints the newest line
// on top.
#include "logview.h"

#include <QScrollBar>
#include <QtTest>

using kavelodemo::LogView;
using kavelodemo::NotificationLog;

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scrollRangeFollowsTheLog();
    void insertsKeepScrolledRowsInView();
    void selectionFollowsItsLine();
    void paintsTheNewestLineOnTop();

private:
    void add(int count);

    NotificationLog m_log;
    std::unique_ptr<LogView> m_view;
};

void TestLogView::init()
{
    m_log = NotificationLog();
    m_view = std::make_unique<LogView>(m_log);
    m_view->setRowHeight(13);
    m_view->resize(300, 13 * 10 + 2 * m_view->frameWidth());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestLogView::cleanup()
{
    m_view.reset();
}

void TestLogView::add(int count)
{
    for (int i = 0; i < count; ++i)
        m_log.add(WM_OVERLAYELEMENT_CLICK, static_cast<int>(m_log.size()), 0);
    m_view->rowsInsertedAtTop(count);
}

void TestLogView::scrollRangeFollowsTheLog()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    add(4);
    QCOMPARE(bar->maximum(), 0);
    add(20);
    QCOMPARE(m_view->viewport()->height() / 13, 10);
    QCOMPARE(bar->maximum(), 24 - 10);
    QCOMPARE(bar->pageStep(), 10);
    QCOMPARE(m_view->topRow(), 0);
}

void TestLogView::insertsKeepScrolledRowsInView()
{
    add(30);
    m_view->verticalScrollBar()->setValue(5);
    add(3);
    QCOMPARE(m_view->topRow(), 8);
    m_view->verticalScrollBar()->setValue(0);
    add(3);
    QCOMPARE(m_view->topRow(), 0);
}

void TestLogView::selectionFollowsItsLine()
{
    add(5);
    QCOMPARE(m_view->currentRow(), -1);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(10, 2 * 13 + 6));
    QCOMPARE(m_view->currentRow(), 2);
    const QString selected = m_log.line(2);
    add(4);
    QCOMPARE(m_view->currentRow(), 6);
    QCOMPARE(m_log.line(6), selected);
    // Below the last of the nine lines nothing is selected.
    QCOMPARE(m_log.size(), 9u);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(10, 9 * 13 + 6));
    QCOMPARE(m_view->currentRow(), -1);
}

// The top row shows the newest line: its pixels differ from an empty pane's.
void TestLogView::paintsTheNewestLineOnTop()
{
    const QImage empty = m_view->viewport()->grab().toImage();
    m_log.add(WM_OVERLAYELEMENT_CLICK, 1, 0);
    m_view->rowsInsertedAtTop(1);
    const QImage one = m_view->viewport()->grab().toImage();
    QVERIFY(one != empty);
    QCOMPARE(one.copy(0, 13, one.width(), 13), empty.copy(0, 13, empty.width(), 13));
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
