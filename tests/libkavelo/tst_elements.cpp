// The element model behind the C functions: ids, refused input, operations, notifications.
#include "inputlimits.h"
#include "library.h"
#include "recordingrenderer.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace kavelo;

namespace {

// A window that keeps every notification posted to it as "message id lParam".
class NotificationWindow : public QWidget
{
public:
    // Filled by event() and emptied by take(), oldest notification first.
    QStringList received;

    // Notifications wait in Qt's event queue, so they are delivered to this window first; without
    // that the list would lag behind the calls just made. The swap leaves received empty, so the
    // next take() returns only what came after this one.
    QStringList take()
    {
        QCoreApplication::sendPostedEvents(this);
        QStringList taken;
        taken.swap(received);
        return taken;
    }

protected:
    // A notification is recorded and ends here; other events go on to QWidget, which the window
    // needs to work. The isNotification() test has to come before the cast, since static_cast does
    // not check the event's real type.
    bool event(QEvent *event) override
    {
        if (KaveloNotifyEvent::isNotification(event)) {
            auto *n = static_cast<KaveloNotifyEvent *>(event);
            received
                << QStringLiteral("%1 %2 %3").arg(int(event->type())).arg(n->wParam).arg(n->lParam);
            return true;
        }
        return QWidget::event(event);
    }
};

// A string of blanks one byte longer than the bound.
const char *tooLong(size_t bound)
{
    // The text is static so that the returned pointer outlives the call. The next call replaces
    // the text, so one result must be used up before another is asked for.
    static QByteArray text;
    text = QByteArray(qsizetype(bound) + 1, ' ');
    return text.constData();
}

// Builds the same text as NotificationWindow::event() records, so that expected and received lists
// compare directly. The parameters are code then id, but the text has the id before the code:
// status(code, 7) reads "message 7 code".
QString status(int code, ElementID id)
{
    return QStringLiteral("%1 %2 %3").arg(WM_OVERLAYELEMENT_STATUSCHANGED).arg(id).arg(code);
}

} // namespace

// The tests share one store, reached through kavelo::store(), and the ids it hands out keep
// counting from one test to the next. Expected ids are therefore worked out from ids returned
// earlier, not written as fixed numbers. A window or callback registered by a test is not reset by
// init(), so the test ends the registration itself.
class TestElements : public QObject
{
    Q_OBJECT

    QStringList m_log;
    // Owns the folder that m_bitmap lies in and removes it when this object is destroyed, so the
    // file is there for all tests.
    QTemporaryDir m_dir;
    QString m_bitmap;

private slots:
    // Runs once before the tests. The renderer gets a pointer to m_log, not a copy, so what the
    // store tells it can be read straight from the member. A failed QVERIFY here keeps the test
    // functions from running.
    void initTestCase()
    {
        kavelo::store().setRenderer(std::make_unique<RecordingRenderer>(&m_log));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::white);
        m_bitmap = m_dir.filePath("small.bmp");
        QVERIFY(image.save(m_bitmap, "BMP"));
    }

    // The renderer writes through a pointer to m_log, so it is taken out of the store while this
    // object still exists.
    void cleanupTestCase() { kavelo::store().setRenderer(nullptr); }

    // Runs before each test function and each data row. The store is cleared before the log,
    // because the clearing may itself be told to the renderer; the other way round a test could
    // start with entries that are not its own.
    void init()
    {
        Kavelo_Clear();
        m_log.clear();
    }

    // Every way of making an element draws from one counter, and Kavelo_Clear does not set it
    // back. If the first id is 40, the eight made before the clear are 40 to 47 and the two after
    // it are 48 and 49.
    void idsAreConsecutiveAcrossFunctionsAndClears()
    {
        const int32_t points[] = { 1, 2, 3, 4 };
        const QByteArray bitmap = QFile::encodeName(m_bitmap);
        std::vector<ElementID> ids;
        ids.push_back(Kavelo_Point(1, 2, 0, 255));
        ids.push_back(Kavelo_Line(1, 2, 3, 4, 255));
        ids.push_back(Kavelo_Rectangle(1, 2, 3, 4, 255));
        ids.push_back(Kavelo_Ellipse(1, 2, 3, 4, 255));
        ids.push_back(Kavelo_Polyline(points, 2, 255));
        ids.push_back(Kavelo_Text(1, 2, "Test", "Arial", 12, 1, 0, 255));
        ids.push_back(Kavelo_BitmapByFile(1, 2, bitmap.constData(), 16711935));
        ids.push_back(Kavelo_ScriptCommand("POINT 1 1 1 1"));
        QCOMPARE(Kavelo_Clear(), KAVELO_OK);
        ids.push_back(Kavelo_ScriptCommand("LINE 1 1 2 2 0"));
        ids.push_back(Kavelo_Point(1, 2, 2, 255));

        // Errors must not pass for ids: with the first one not negative and each later one exactly
        // i above it, all ten results are known to be ids.
        QVERIFY(ids.front() >= 0);
        for (size_t i = 1; i < ids.size(); ++i)
            QCOMPARE(ids[i], ids[0] + ElementID(i));
        // The clear removed the first eight; the two made after it remain, and the store names the
        // later one as the previous element.
        QCOMPARE(kavelo::store().elements().size(), size_t(2));
        QCOMPARE(*kavelo::store().previousElement(), ids.back());
    }

    // The call column picks a case of the switch in refusedInputMakesNothing(), so the numbers in
    // both places must stay in step. The result column is the error that case must return.
    void refusedInputMakesNothing_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("result");
        QTest::newRow("point symbol -1") << 0 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("point symbol 3") << 1 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("polyline null") << 2 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("polyline count 0") << 3 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("text null") << 4 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("font null") << 5 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("text size 0") << 6 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("text size huge") << 7 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("bitmap null") << 8 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("bitmap missing") << 9 << KAVELO_ERR_FILE;
        QTest::newRow("script null") << 10 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("script file null") << 11 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("text beyond its bound") << 12 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("font name beyond its bound") << 13 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("polyline count beyond its bound") << 14 << KAVELO_ERR_INVALID_ARGUMENT;
        QTest::newRow("script line beyond its bound") << 15 << KAVELO_ERR_INVALID_ARGUMENT;
    }

    void refusedInputMakesNothing()
    {
        QFETCH(int, call);
        QFETCH(int, result);
        const int32_t points[] = { 1, 2 };
        // Read before the call, so that the comparison afterwards shows that a refused call uses
        // up no id.
        const ElementID next = kavelo::store().nextId();
        int32_t actual = 0;
        switch (call) {
        case 0:
            actual = Kavelo_Point(1, 1, -1, 0);
            break;
        case 1:
            actual = Kavelo_Point(1, 1, 3, 0);
            break;
        case 2:
            actual = Kavelo_Polyline(nullptr, 3, 0);
            break;
        case 3:
            actual = Kavelo_Polyline(points, 0, 0);
            break;
        case 4:
            actual = Kavelo_Text(1, 1, nullptr, "Arial", 10, 0, 0, 0);
            break;
        case 5:
            actual = Kavelo_Text(1, 1, "a", nullptr, 10, 0, 0, 0);
            break;
        case 6:
            actual = Kavelo_Text(1, 1, "a", "Arial", 0, 0, 0, 0);
            break;
        case 7:
            // 1 << 30 is 1073741824, still a positive int, so this row is refused only if sizes
            // have an upper bound; the check for 0 would let it through.
            actual = Kavelo_Text(1, 1, "a", "Arial", 1 << 30, 0, 0, 0);
            break;
        case 8:
            actual = Kavelo_BitmapByFile(1, 1, nullptr, 0);
            break;
        case 9:
            // The arguments are well formed here and only the file is absent, hence a file error
            // where the null name above gives an argument error.
            actual = Kavelo_BitmapByFile(1, 1, "/nonexistent.bmp", 0);
            break;
        case 10:
            actual = Kavelo_ScriptCommand(nullptr);
            break;
        case 11:
            actual = Kavelo_ScriptCommandFile(nullptr);
            break;
        case 12:
            actual = Kavelo_Text(1, 1, tooLong(limits::MaxTextBytes), "Arial", 10, 0, 0, 0);
            break;
        case 13:
            actual = Kavelo_Text(1, 1, "a", tooLong(limits::MaxFontNameBytes), 10, 0, 0, 0);
            break;
        case 14:
            // Refused by the count alone: the array holds one point only.
            actual = Kavelo_Polyline(points, int32_t(limits::MaxPolylinePoints + 1), 0);
            break;
        case 15: {
            // The command in front is complete and only blanks follow it, so the length is what is
            // wrong: 13 bytes plus the bound plus 1 makes 14 bytes over the bound.
            const QByteArray line
                = "POINT 1 1 0 1" + QByteArray(tooLong(limits::MaxScriptLineBytes));
            actual = Kavelo_ScriptCommand(line.constData());
            break;
        }
        }
        QCOMPARE(actual, result);
        QCOMPARE(kavelo::store().nextId(), next);
        // Both checks rely on init() having emptied the store and the log: anything found now
        // would come from the refused call.
        QVERIFY(kavelo::store().elements().empty());
        QVERIFY(m_log.isEmpty());
    }

    // Rows for operationEffects(), which QtTest pairs with this function by the _data suffix. The
    // field column is a key of the map built there, and expected is that field's value after the
    // call. In refused rows it is the value a new rectangle starts with, such as line width 1 or
    // transparency 0.
    void operationEffects_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        QTest::newRow("hide") << 2 << 0 << 0 << "visible" << 0;
        QTest::newRow("show") << 2 << 1 << 0 << "visible" << 1;
        QTest::newRow("width 4") << 3 << 4 << 0 << "lineWidth" << 4;
        QTest::newRow("width 0 refused")
            << 3 << 0 << KAVELO_ERR_INVALID_ARGUMENT << "lineWidth" << 1;
        QTest::newRow("width huge refused")
            << 3 << 1000000 << KAVELO_ERR_INVALID_ARGUMENT << "lineWidth" << 1;
        QTest::newRow("filled") << 4 << 1 << 0 << "filled" << 1;
        QTest::newRow("colour") << 5 << 65280 << 0 << "colour" << 65280;
        QTest::newRow("click-through") << 6 << 1 << 0 << "clickThrough" << 1;
        QTest::newRow("auto-hide") << 7 << 1 << 0 << "autoHide" << 1;
        // A value other than 0 counts as on: -1 goes in and the field reads 1.
        QTest::newRow("draggable -1") << 8 << -1 << 0 << "draggable" << 1;
        QTest::newRow("transparent 79") << 9 << 79 << 0 << "transparency" << 79;
        // The upper limit belongs to the range: 100 is taken, while 101 in the next row is refused
        // and leaves 0.
        QTest::newRow("transparent 100") << 9 << 100 << 0 << "transparency" << 100;
        QTest::newRow("transparent 101 refused")
            << 9 << 101 << KAVELO_ERR_INVALID_ARGUMENT << "transparency" << 0;
        QTest::newRow("code 0 unknown") << 0 << 1 << KAVELO_ERR_UNKNOWN_OPERATION << "visible" << 1;
        QTest::newRow("code 11 unknown")
            << 11 << 0 << KAVELO_ERR_UNKNOWN_OPERATION << "visible" << 1;
    }

    // Moving keeps everything but the points, which all shift by what the first one moved, each
    // coordinate held within 32 bits; the element keeps its id and place, and no id is used up.
    void moveToShiftsEveryPoint_data()
    {
        using Points = std::vector<QPoint>;
        QTest::addColumn<QString>("line");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<Points>("expected");
        QTest::newRow("point") << "POINT 5 6 1 255" << QPoint(50, 60) << Points { { 50, 60 } };
        // The first end goes from (100, 100) to (0, 0), a shift of -100 both ways, which takes
        // (10, 20) to (-90, -80).
        QTest::newRow("line, first end")
            << "LINE 100 100 10 20 255" << QPoint(0, 0) << Points { { 0, 0 }, { -90, -80 } };
        // The corner given first is the one that lands on the target, even when it is the lower
        // right one: (30, 40) to (31, 41) is a shift of 1, so (10, 20) becomes (11, 21).
        QTest::newRow("rectangle, corners in either order")
            << "RECTANGLE 30 40 10 20 255" << QPoint(31, 41) << Points { { 31, 41 }, { 11, 21 } };
        QTest::newRow("ellipse") << "ELLIPSE 1 2 3 4 255" << QPoint(-5, 7)
                                 << Points { { -5, 7 }, { -3, 9 } };
        // The leading 3 counts the points and the last number is the colour. Moving (10, 11) to
        // (0, 1) shifts by -10, so (100, 50) becomes (90, 40) and (30, 200) becomes (20, 190).
        QTest::newRow("polyline") << "POLYLINE 3 10 11 100 50 30 200 400" << QPoint(0, 1)
                                  << Points { { 0, 1 }, { 90, 40 }, { 20, 190 } };
        QTest::newRow("text") << "TEXT 5 5 ''label'' ''Sans'' 12 0 0 0" << QPoint(8, 9)
                              << Points { { 8, 9 } };
        // The second end would be at x = INT_MAX + 90 and y = INT_MIN - 90. Each coordinate stops
        // at its own limit instead of wrapping round, so the line's shape is not kept here.
        QTest::newRow("held within 32 bits")
            << "LINE 0 0 100 -100 255" << QPoint(INT_MAX - 10, INT_MIN + 10)
            << Points { { INT_MAX - 10, INT_MIN + 10 }, { INT_MAX, INT_MIN } };
    }

    void moveToShiftsEveryPoint()
    {
        QFETCH(QString, line);
        QFETCH(QPoint, to);
        QFETCH(std::vector<QPoint>, expected);
        NotificationWindow window;
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
        // Neighbours made just before and just after the element give the order check at the end
        // something on both sides, so std::prev and std::next there point at real entries.
        const ElementID below = Kavelo_Point(0, 0, 0, 0);
        const ElementID id = Kavelo_ScriptCommand(line.toUtf8().constData());
        QVERIFY(id >= 0);
        const ElementID above = Kavelo_Point(0, 0, 0, 0);
        // Both flags are set away from their starting values, so a move that rebuilt the element
        // with defaults would be noticed.
        Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
        // Drops what the preparation caused, in the window and in the log, so that the later
        // comparisons see the move alone.
        window.take();
        m_log.clear();
        const ElementID next = store().nextId();
        // A copy on purpose: a reference would follow the stored element through the move and
        // compare it with itself.
        const Element before = *store().find(id);

        QCOMPARE(Kavelo_Operation(KAVELO_OP_MOVETO, id, to.x(), to.y(), 0), KAVELO_OK);
        const Element &after = *store().find(id);
        QCOMPARE(after.points, expected);
        QCOMPARE(after.kind, before.kind);
        QCOMPARE(after.text, before.text);
        QVERIFY(!after.visible);
        QVERIFY(after.draggable);
        QCOMPARE(store().nextId(), next);
        // The whole log is compared, so a move carried out as a removal and a new addition would
        // fail, as would a second change report.
        QCOMPARE(m_log, QStringList { QStringLiteral("changed %1").arg(id) });
        QCOMPARE(window.take(), QStringList {}); // a change of looks, as SETCOLOR: no notice
        // Its place in the drawing order: between the elements made before and after it.
        auto it = store().elements().find(id);
        QCOMPARE(std::prev(it)->first, below);
        QCOMPARE(std::next(it)->first, above);
        // The script's name does the same.
        QCOMPARE(Kavelo_ScriptCommand(QByteArray("OPERATION OVERLAYELEMENT_OPERATION_MOVETO ")
                                          .append(QByteArray::number(id))
                                          .append(" 0 0 0")
                                          .constData()),
            KAVELO_OK);
        QCOMPARE(store().find(id)->points.front(), QPoint(0, 0));
        Kavelo_SetCallBackWindowHandle(0);
    }

    // The colour is changed after creation, from 255 to 65280, so that the test also catches a new
    // text bringing back the colour the element was made with.
    void setTextReplacesTheStringOnly()
    {
        const ElementID id = Kavelo_Text(5, 6, "frame 1", "Sans", 12, 1, 0, 255);
        Kavelo_Operation(KAVELO_OP_SETCOLOR, id, 65280, 0, 0);
        const ElementID next = store().nextId();
        const int64_t memory = store().memoryUsed();
        m_log.clear();
        QCOMPARE(Kavelo_SetText(id, "frame 2 \xc3\xa9"), KAVELO_OK);
        const Element &e = *store().find(id);
        QCOMPARE(e.text, QStringLiteral("frame 2 \u00e9"));
        QCOMPARE(e.points, std::vector<QPoint> { QPoint(5, 6) });
        QCOMPARE(e.fontName, QStringLiteral("Sans"));
        QVERIFY(e.bold);
        QCOMPARE(e.colour, COLORREF(65280));
        QCOMPARE(store().nextId(), next);
        // The memory count follows the text's length: "frame 1" has 7 characters and the new text
        // 9, as the two bytes c3 a9 are UTF-8 for one character. The difference is 2 QChars, or 4
        // bytes.
        QCOMPARE(store().memoryUsed(), memory + 2 * int64_t(sizeof(QChar)));
        QCOMPARE(m_log, QStringList { QStringLiteral("changed %1").arg(id) });
        // In a script line two single quotes in a row open and close the text, so the lone
        // apostrophe in it's is kept as part of the text.
        QCOMPARE(Kavelo_ScriptCommand(QByteArray("SETTEXT ")
                                          .append(QByteArray::number(id))
                                          .append(" ''it's 3''")
                                          .constData()),
            KAVELO_OK);
        QCOMPARE(store().find(id)->text, QStringLiteral("it's 3"));
        // Changing a text creates nothing, so the name for the previously created element still
        // stands for this one.
        QCOMPARE(Kavelo_ScriptCommand("SETTEXT PREVIOUSCREATEDELEMENT ''4''"), KAVELO_OK);
        QCOMPARE(store().find(id)->text, QStringLiteral("4"));
    }

    // Refused, changing nothing and telling the renderer nothing.
    void moveAndRetextRefused()
    {
        const ElementID box = Kavelo_Rectangle(1, 2, 3, 4, 0);
        const ElementID label = Kavelo_Text(1, 2, "a", "Sans", 12, 0, 0, 0);
        m_log.clear();
        // The rectangle exists but has no text to replace, so the argument is refused instead of
        // the element being reported as missing.
        QCOMPARE(Kavelo_SetText(box, "b"), KAVELO_ERR_INVALID_ARGUMENT);
        QCOMPARE(Kavelo_SetText(label, nullptr), KAVELO_ERR_INVALID_ARGUMENT);
        QCOMPARE(Kavelo_SetText(label, tooLong(limits::MaxTextBytes)), KAVELO_ERR_INVALID_ARGUMENT);
        // The label is the newest element, so an id 100 above it has not been given out yet.
        QCOMPARE(Kavelo_SetText(label + 100, "b"), KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_MOVETO, label + 100, 0, 0, 0), KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(Kavelo_ScriptCommand("SETTEXT 0 unquoted"), KAVELO_ERR_INVALID_ARGUMENT);
        QCOMPARE(Kavelo_ScriptCommand("SETTEXT ''a''"), KAVELO_ERR_ARGUMENT_COUNT);
        QCOMPARE(store().find(label)->text, QStringLiteral("a"));
        QCOMPARE(store().find(box)->points.front(), QPoint(1, 2));
        QCOMPARE(m_log, QStringList {});
    }

    // Applies one operation to a fresh rectangle for each row, then checks the result, the named
    // field and what the renderer heard.
    void operationEffects()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, result);
        QFETCH(QString, field);
        QFETCH(int, expected);
        const ElementID id = Kavelo_Rectangle(10, 10, 20, 20, 255);
        m_log.clear();
        QCOMPARE(Kavelo_Operation(code, id, value, 0, 0), result);
        const Element &e = *kavelo::store().find(id);
        // Flags and numbers are all turned into int, true becoming 1, so that one expected column
        // serves every field. A field name missing from this map makes at() throw.
        const std::map<QString, int> fields {
            { "visible", e.visible },
            { "lineWidth", e.lineWidth },
            { "filled", e.filled },
            { "colour", int(e.colour) },
            { "clickThrough", e.clickThrough },
            { "autoHide", e.autoHide },
            { "draggable", e.draggable },
            { "transparency", e.transparency },
        };
        QCOMPARE(fields.at(field), expected);
        // An accepted operation is reported exactly once; a refused or unknown one is not reported
        // at all.
        QCOMPARE(m_log,
            result == KAVELO_OK ? QStringList { QStringLiteral("changed %1").arg(id) }
                                : QStringList {});
    }

    // An id stays unknown once its element is deleted, and ids never given out, above the newest
    // or negative, get the same error. The final log shows that the three failed calls told the
    // renderer nothing.
    void operationOnMissingElement()
    {
        const ElementID id = Kavelo_Point(1, 1, 0, 0);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0), KAVELO_OK);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0), KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id + 1000, 1, 0, 0), KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, -1, 1, 0, 0), KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(m_log,
            QStringList { QStringLiteral("added %1").arg(id) }
                << QStringLiteral("removed %1").arg(id));
    }

    // Calls are made first and the window is read once at the end, so the comparison covers the
    // order of the notifications as well as their content.
    void notificationsReachTheRegisteredWindow()
    {
        NotificationWindow window;
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);

        const ElementID a = Kavelo_Rectangle(1, 1, 5, 5, 0);
        Kavelo_Operation(KAVELO_OP_SETVISIBLE, a, 0, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETVISIBLE, a, 1, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, a, 1, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, a, 0, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, a, 3, 0, 0); // no notification
        Kavelo_Operation(KAVELO_OP_SETVISIBLE, a + 1000, 0, 0, 0); // no element, no notification
        Kavelo_Operation(KAVELO_OP_DELETE, a, 0, 0, 0);
        const ElementID b = Kavelo_ScriptCommand("POINT 1 1 0 0");
        const ElementID c = Kavelo_Line(1, 1, 2, 2, 0);
        Kavelo_Clear();
        // The list has no entry for the line width or for the missing element. Clearing sends one
        // deletion for each element still present, b before c; a is not named again, as it was
        // deleted earlier.
        QCOMPARE(window.take(),
            QStringList(
                { status(KAVELO_STATUS_INSERT, a), status(KAVELO_STATUS_SET_VISIBLE_FALSE, a),
                    status(KAVELO_STATUS_SET_VISIBLE_TRUE, a),
                    status(KAVELO_STATUS_SET_AUTOHIDE_TRUE, a),
                    status(KAVELO_STATUS_SET_AUTOHIDE_FALSE, a), status(KAVELO_STATUS_DELETE, a),
                    status(KAVELO_STATUS_INSERT, b), status(KAVELO_STATUS_INSERT, c),
                    status(KAVELO_STATUS_DELETE, b), status(KAVELO_STATUS_DELETE, c) }));

        // A handle that names no window keeps the registration; 0 ends it.
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId() + 12345), KAVELO_ERR_NO_WINDOW);
        // This insertion still arrives, which shows that the failed registration just above did
        // not replace or drop the earlier one.
        const ElementID d = Kavelo_Point(1, 1, 0, 0);
        QCOMPARE(window.take(), QStringList { status(KAVELO_STATUS_INSERT, d) });
        QCOMPARE(Kavelo_SetCallBackWindowHandle(0), KAVELO_OK);
        Kavelo_Point(1, 1, 0, 0);
        QCOMPARE(window.take(), QStringList {});
    }

    // The window is made with new so that it can be destroyed in the middle of the test, after a
    // notification was posted and before it is delivered.
    void notificationsStopWithTheWindow()
    {
        auto *window = new NotificationWindow;
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window->winId()), KAVELO_OK);
        Kavelo_Point(1, 1, 0, 0);
        delete window; // with an event still posted to it
        // The notifier must have let go of the window by itself, since the registration was not
        // ended by a call. Making another element then has to work with no window there.
        QVERIFY(!kavelo::store().notifier().window());
        QVERIFY(Kavelo_Point(2, 2, 0, 0) >= 0);
        // Runs the queue once more, where an event still aimed at the deleted window would show.
        QCoreApplication::sendPostedEvents();
    }

    // What the screen causes (auto-hide here, the pointer likewise) happens in a renderer's
    // handler, which runs under the call lock: it reaches the callback once the lock is released,
    // not from inside the library's handling, so the callback may change elements; the
    // registered window receives the same.
    void screenNotificationsReachTheCallbackOnceTheLockIsReleased()
    {
        // The callback is passed as a plain function pointer, which a lambda converts to only if
        // it captures nothing. A static list can be used without a capture, but keeps its content
        // between runs, hence the clear().
        static QStringList received;
        received.clear();
        auto onNotify = [](int32_t message, ElementID id, int32_t value, void *) {
            received << QStringLiteral("%1 %2 %3").arg(message).arg(id).arg(value);
            // Changes the store from within the notification. The deletion causes a notification
            // of its own, which is listed after the auto-hide one because that was appended before
            // this call.
            if (value == KAVELO_STATUS_AUTOHIDE)
                Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
        };
        NotificationWindow window;
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
        QCOMPARE(Kavelo_SetNotifyCallback(onNotify, nullptr), KAVELO_OK);
        const ElementID id = Kavelo_Rectangle(10, 20, 30, 40, 0);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0), KAVELO_OK);
        const QStringList made { status(KAVELO_STATUS_INSERT, id),
            status(KAVELO_STATUS_SET_AUTOHIDE_TRUE, id) };
        // Notifications caused by the host's own calls have already reached the callback when
        // those calls return.
        QCOMPARE(received, made);

        QStringList whileHeld;
        bool stillThere = false;
        // Runs the block with the call lock held, standing in for a renderer's handler. The block
        // only notes what it sees: QCOMPARE and QVERIFY return from the function they stand in,
        // which would be the lambda and not the test.
        kavelo::callLock()([&] {
            kavelo::store().setAutoHidden(id, true);
            whileHeld = received;
            stillThere = kavelo::store().find(id) != nullptr;
        });
        // With the lock held, nothing beyond the first two notifications had come in and the
        // element was still there, so the callback had not yet run for the auto-hide.
        QCOMPARE(whileHeld, made);
        QVERIFY(stillThere);
        const QStringList all = made
            + QStringList { status(KAVELO_STATUS_AUTOHIDE, id), status(KAVELO_STATUS_DELETE, id) };
        QCOMPARE(received, all);
        QVERIFY(!kavelo::store().find(id));
        QCoreApplication::processEvents();
        QCOMPARE(window.take(), all);
        // Left registered, the callback would go on deleting elements that later tests auto-hide.
        Kavelo_SetNotifyCallback(nullptr, nullptr);
        Kavelo_SetCallBackWindowHandle(0);
    }

    // Calls the store directly, as a renderer would, instead of going through the C functions.
    void dragAndAutoHideFromTheScreen()
    {
        NotificationWindow window;
        QCOMPARE(Kavelo_SetCallBackWindowHandle(window.winId()), KAVELO_OK);
        OverlayCore &core = kavelo::store();
        const ElementID id = Kavelo_Rectangle(10, 20, 30, 40, 0);
        window.take();
        m_log.clear();

        core.moveElement(id, 5, -7);
        // Both corners shift by (5, -7): (10, 20) becomes (15, 13) and (30, 40) becomes (35, 33).
        QCOMPARE(core.find(id)->points, (std::vector<QPoint> { { 15, 13 }, { 35, 33 } }));
        core.moveElement(id, INT_MAX, 0); // saturates instead of wrapping
        QCOMPARE(core.find(id)->points[0].x(), INT_MAX);

        core.setAutoHidden(id, true); // auto-hide is off: nothing happens
        QVERIFY(core.find(id)->shown());
        Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0);
        core.setAutoHidden(id, true);
        core.setAutoHidden(id, true); // no second notification for the same state
        QVERIFY(!core.find(id)->shown());
        core.setAutoHidden(id, false);
        QVERIFY(core.find(id)->shown());
        // Moves send the window nothing, and neither do the hide while auto-hide was off or the
        // repeated hide.
        QCOMPARE(window.take(),
            QStringList({ status(KAVELO_STATUS_SET_AUTOHIDE_TRUE, id),
                status(KAVELO_STATUS_AUTOHIDE, id), status(KAVELO_STATUS_AUTOSHOW, id) }));
        // The five are the two moves, switching auto-hide on, the hide and the show.
        QCOMPARE(m_log.count(QStringLiteral("changed %1").arg(id)), 5);
        Kavelo_SetCallBackWindowHandle(0);
    }

    // What the pointer did, told by a renderer: the store changes the element and tells its
    // renderer of the change as of any other (the renderer only notes it for its next frame), and
    // hands the element back; a fact that changes nothing tells nothing and hands back nothing.
    void pointerFactsChangeTheElementAndTellTheRenderer()
    {
        OverlayCore &core = kavelo::store();
        const ElementID id = Kavelo_Rectangle(10, 20, 30, 40, 0);
        QVERIFY(!core.dragged(id, QPoint(5, 5))); // not draggable
        QVERIFY(!core.pointerOver(id, true)); // auto-hide off
        Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
        Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 1, 0, 0);
        m_log.clear();

        const kavelo::Element *moved = core.dragged(id, QPoint(5, -7));
        // The pointers are compared, not the contents: what comes back is the stored element
        // itself, so it already has the new position.
        QCOMPARE(moved, core.find(id));
        QCOMPARE(moved->points, (std::vector<QPoint> { { 15, 13 }, { 35, 33 } }));
        const kavelo::Element *hidden = core.pointerOver(id, true);
        QCOMPARE(hidden, core.find(id));
        QVERIFY(core.find(id)->autoHidden);
        QVERIFY(!core.pointerOver(id, true)); // already hidden
        const kavelo::Element *shown = core.pointerOver(id, false);
        QCOMPARE(shown, core.find(id));
        QVERIFY(!core.dragged(id + 1000, QPoint(1, 1))); // no such element
        // The drag, the hide and the show are counted. The repeated hide and the drag of an
        // unknown id returned null and add nothing.
        QCOMPARE(m_log.count(QStringLiteral("changed %1").arg(id)), 3);
        Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
    }

    // A renderer that is set later is told of the elements as they stand, not of what happened
    // before: the deleted element is not mentioned, neither as added nor as removed.
    void newRendererGetsTheElementsPresent()
    {
        const ElementID a = Kavelo_Point(1, 1, 0, 0);
        const ElementID b = Kavelo_Point(2, 2, 0, 0);
        Kavelo_Operation(KAVELO_OP_DELETE, a, 0, 0, 0);
        QStringList second;
        kavelo::store().setRenderer(std::make_unique<RecordingRenderer>(&second));
        QCOMPARE(second, QStringList { QStringLiteral("added %1").arg(b) });
        // Puts the usual renderer back before second goes out of scope, since the one being
        // replaced writes to it through a pointer.
        kavelo::store().setRenderer(std::make_unique<RecordingRenderer>(&m_log));
    }

    void screenVariablesFollowTheRenderer()
    {
        QStringList log;
        kavelo::store().setRenderer(
            std::make_unique<RecordingRenderer>(&log, QRect(100, 50, 1000, 700)));
        const ElementID id
            = Kavelo_ScriptCommand("LINE SCREENCENTERX SCREENCENTERY SCREENWIDTH SCREENHEIGHT 0");
        // The centre is the left edge plus half the width, 100 + 500 = 600, and 50 + 350 = 400.
        // QRect::center() would give 599 and 399, as it works from the last pixel inside. Width
        // and height are sizes, 1000 and 700, without the screen's offset.
        QCOMPARE(kavelo::store().find(id)->points,
            (std::vector<QPoint> { { 600, 400 }, { 1000, 700 } }));
        kavelo::store().setRenderer(std::make_unique<RecordingRenderer>(&m_log));
    }
};

// NotificationWindow is a QWidget and needs an application object before it is made; the main
// function from this macro creates one before running the tests.
QTEST_MAIN(TestElements)
#include "tst_elements.moc"
