// The notification log: the line of every notification, unknown status codes, unsigned
// positions, and the newest line on top.
#include "notificationlog.h"

#include <QtTest>

using kavelodemo::NotificationLog;

// Checks how notifications become log lines, using a fresh log in each test so that no state
// carries over. One table-driven test feeds a message, id and lParam through both the log and its
// formatter and expects the same text from each. The other tests cover row order across several
// additions, and reads past the last row.
class TestNotificationLog : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void newestLineOnTop();
    void outOfRangeRowIsEmpty();
};

// Qt Test pairs this with lines() by the _data suffix and runs lines() once per row. The << values
// must match the column types exactly, hence the u suffix on literal lParam values.
void TestNotificationLog::lines_data()
{
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("lParam");
    QTest::addColumn<QString>("line"); // empty: no line

    auto pos = [](uint x, uint y) { return Kavelo_MakePosition(x, y); };
    QTest::newRow("click") << WM_OVERLAYELEMENT_CLICK << 5 << pos(120, 40)
                           << "WM_OVERLAYELEMENT_CLICK  [ID = 5] [Position = (120/40)";
    QTest::newRow("double click") << WM_OVERLAYELEMENT_DBLCLK << 0 << pos(0, 0)
                                  << "WM_OVERLAYELEMENT_DBLCLK  [ID = 0] [Position = (0/0)";
    QTest::newRow("mouse down") << WM_OVERLAYELEMENT_MOUSEDOWN << 17 << pos(1, 2)
                                << "WM_OVERLAYELEMENT_MOUSEDOWN  [ID = 17] [Position = (1/2)";
    QTest::newRow("mouse move") << WM_OVERLAYELEMENT_MOUSEMOVE << 3 << pos(1919, 1079)
                                << "WM_OVERLAYELEMENT_MOUSEMOVE  [ID = 3] [Position = (1919/1079)";
    QTest::newRow("mouse up") << WM_OVERLAYELEMENT_MOUSEUP << 2147483647 << pos(9, 8)
                              << "WM_OVERLAYELEMENT_MOUSEUP  [ID = 2147483647] [Position = (9/8)";
    // Read as signed 16-bit numbers, these coordinates would print as -1 and -32768.
    QTest::newRow("positions above 32767")
        << WM_OVERLAYELEMENT_CLICK << 1 << pos(65535, 32768)
        << "WM_OVERLAYELEMENT_CLICK  [ID = 1] [Position = (65535/32768)";
    // The id keeps its sign while the position does not: 0xFFFFFFFF splits into two halves of
    // 65535.
    QTest::newRow("negative id")
        << WM_OVERLAYELEMENT_MOUSEMOVE << -12 << 0xFFFFFFFFu
        << "WM_OVERLAYELEMENT_MOUSEMOVE  [ID = -12] [Position = (65535/65535)";

    const struct
    {
        uint code;
        const char *name;
    } statuses[] = { { 16, "SET_VISIBLE_FALSE" }, { 17, "SET_VISIBLE_TRUE" }, { 32, "AUTOHIDE" },
        { 33, "AUTOSHOW" }, { 48, "SET_AUTOHIDE_FALSE" }, { 49, "SET_AUTOHIDE_TRUE" },
        { 64, "DELETE" }, { 65, "INSERT" } };
    for (const auto &status : statuses)
        QTest::addRow("status %s", status.name)
            << WM_OVERLAYELEMENT_STATUSCHANGED << 42 << status.code
            << QString("WM_OVERLAYELEMENT_STATUSCHANGED  %1 [ID = 42] ").arg(status.name);
    QTest::newRow("status, negative id") << WM_OVERLAYELEMENT_STATUSCHANGED << -1 << 65u
                                         << "WM_OVERLAYELEMENT_STATUSCHANGED  INSERT [ID = -1] ";

    // Codes 15, 18 and 66 sit just outside known ones. 0x10010 has 16 in its low 16 bits, so it
    // would pass as SET_VISIBLE_FALSE if the code were cut to 16 bits.
    for (uint code : { 0u, 18u, 15u, 66u, 0x10010u, 0xFFFFFFFFu })
        QTest::addRow("unknown status %u", code)
            << WM_OVERLAYELEMENT_STATUSCHANGED << 4 << code << QString();
    QTest::newRow("message below") << WM_OVERLAYELEMENT_CLICK - 1 << 4 << 0u << QString();
    QTest::newRow("message above") << WM_OVERLAYELEMENT_STATUSCHANGED + 1 << 4 << 0u << QString();
}

void TestNotificationLog::lines()
{
    QFETCH(int, message);
    QFETCH(int, id);
    QFETCH(uint, lParam);
    QFETCH(QString, line);

    NotificationLog log;
    const bool added = log.add(message, id, lParam);
    // An empty expected line means the notification is refused: add() returns false and the log
    // stays at size 0.
    QCOMPARE(added, !line.isEmpty());
    QCOMPARE(log.size(), line.isEmpty() ? 0u : 1u);
    if (!line.isEmpty())
        QCOMPARE(log.line(0), line);
    // format() needs no log and returns an optional; value_or turns "no line" into the empty
    // string the table uses.
    QCOMPARE(NotificationLog::format(message, id, lParam).value_or(QString()), line);
}

void TestNotificationLog::newestLineOnTop()
{
    NotificationLog log;
    log.add(WM_OVERLAYELEMENT_CLICK, 1, Kavelo_MakePosition(1, 1));
    log.add(WM_OVERLAYELEMENT_STATUSCHANGED, 2, 18); // no line
    log.add(WM_OVERLAYELEMENT_STATUSCHANGED, 3, KAVELO_STATUS_DELETE);
    log.add(WM_OVERLAYELEMENT_MOUSEUP, 4, Kavelo_MakePosition(2, 3));
    // Four calls leave three rows, because the refused status 18 takes up no row between its
    // neighbours.
    QCOMPARE(log.size(), 3u);
    QCOMPARE(log.line(0), "WM_OVERLAYELEMENT_MOUSEUP  [ID = 4] [Position = (2/3)");
    QCOMPARE(log.line(1), "WM_OVERLAYELEMENT_STATUSCHANGED  DELETE [ID = 3] ");
    QCOMPARE(log.line(2), "WM_OVERLAYELEMENT_CLICK  [ID = 1] [Position = (1/1)");
}

void TestNotificationLog::outOfRangeRowIsEmpty()
{
    NotificationLog log;
    QCOMPARE(log.line(0), QString());
    log.add(WM_OVERLAYELEMENT_CLICK, 1, 0);
    // With one line stored, row 1 is the first index past the end.
    QCOMPARE(log.line(1), QString());
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestNotificationLog)
#include "tst_notificationlog.moc"
