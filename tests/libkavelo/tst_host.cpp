// The library as a host without Qt sees it: the shared library's C functions called from several
// threads, notifications through the C callback (which calls back into the library), and the one
// line on standard error when nothing can be drawn. No Qt application exists in this process.
#include "uKavelo.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Notification = std::tuple<int32_t, ElementID, int32_t>;

// What the callback received, and from which thread.
struct Received
{
    std::mutex lock;
    std::vector<Notification> notifications;
    std::vector<std::thread::id> threads;
};

void record(int32_t message, ElementID id, int32_t value, void *user)
{
    auto *received = static_cast<Received *>(user);
    std::lock_guard guard(received->lock);
    received->notifications.emplace_back(message, id, value);
    received->threads.push_back(std::this_thread::get_id());
}

Notification status(ElementID id, int32_t code)
{
    return { WM_OVERLAYELEMENT_STATUSCHANGED, id, code };
}

// Makes an element that is present now and returns its id.
ElementID freshElement()
{
    return Kavelo_Line(0, 0, 10, 10, 255);
}

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Kavelo_SetNotifyCallback(nullptr, nullptr); }

    void twoThreadsGetDistinctConsecutiveIds()
    {
        constexpr int PerThread = 3000;
        Received received;
        QCOMPARE(Kavelo_SetNotifyCallback(record, &received), KAVELO_OK);
        const ElementID first = freshElement() + 1;
        std::vector<ElementID> ids[2];
        std::thread::id threadIds[2];
        auto work = [&](int which) {
            threadIds[which] = std::this_thread::get_id();
            for (int i = 0; i < PerThread; ++i)
                ids[which].push_back(which ? Kavelo_ScriptCommand("RECTANGLE 1 1 5 5 255")
                                           : Kavelo_Point(i % 100, 3, 1, 65280));
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();

        std::set<ElementID> all;
        for (const auto &mine : ids) {
            QVERIFY(std::is_sorted(mine.begin(), mine.end()));
            all.insert(mine.begin(), mine.end());
        }
        QCOMPARE(int(all.size()), 2 * PerThread);
        QCOMPARE(*all.begin(), first);
        QCOMPARE(*all.rbegin(), first + 2 * PerThread - 1);
        for (ElementID id : all)
            QCOMPARE(Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 1, 0, 0), KAVELO_OK);
        QCOMPARE(freshElement(), first + 2 * PerThread);

        // Every insert reached the callback once, on the thread whose call made the element.
        std::lock_guard guard(received.lock);
        for (int which = 0; which < 2; ++which) {
            for (ElementID id : ids[which]) {
                auto it = std::find(received.notifications.begin(), received.notifications.end(),
                    status(id, KAVELO_STATUS_INSERT));
                QVERIFY(it != received.notifications.end());
                QVERIFY(received.threads[size_t(it - received.notifications.begin())]
                    == threadIds[which]);
            }
        }
        // Besides them, the inserts of the first and the last element made here.
        QCOMPARE(int(received.notifications.size()), 2 * PerThread + 2);
    }

    void callbackValues_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected"); // the status code, or 0 for no notification

        QTest::newRow("hide") << KAVELO_OP_SETVISIBLE << 0 << KAVELO_STATUS_SET_VISIBLE_FALSE;
        QTest::newRow("show") << KAVELO_OP_SETVISIBLE << 5 << KAVELO_STATUS_SET_VISIBLE_TRUE;
        QTest::newRow("auto-hide on")
            << KAVELO_OP_SETAUTOHIDE << 1 << KAVELO_STATUS_SET_AUTOHIDE_TRUE;
        QTest::newRow("auto-hide off")
            << KAVELO_OP_SETAUTOHIDE << 0 << KAVELO_STATUS_SET_AUTOHIDE_FALSE;
        QTest::newRow("delete") << KAVELO_OP_DELETE << 0 << KAVELO_STATUS_DELETE;
        QTest::newRow("colour") << KAVELO_OP_SETCOLOR << 255 << 0;
        QTest::newRow("refused width") << KAVELO_OP_SETLINEWIDTH << 0 << 0;
    }

    void callbackValues()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, expected);
        const ElementID id = freshElement();
        Received received;
        int user = 0;
        QCOMPARE(Kavelo_SetNotifyCallback(record, &received), KAVELO_OK);
        Kavelo_Operation(code, id, value, 0, 0);
        QCOMPARE(Kavelo_SetNotifyCallback(nullptr, &user), KAVELO_OK);
        Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0); // after NULL: nothing more arrives

        std::vector<Notification> wanted;
        if (expected)
            wanted.push_back(status(id, expected));
        QCOMPARE(received.notifications, wanted);
    }

    // The callback deletes each element as it is made: the element is gone when the call returns,
    // and its DELETE follows its INSERT.
    void callbackDeletesOnInsert()
    {
        struct Deleter
        {
            std::vector<Notification> seen;
            int deleteResult = 1;
        } deleter;
        auto onNotify = [](int32_t message, ElementID id, int32_t value, void *user) {
            auto *d = static_cast<Deleter *>(user);
            d->seen.emplace_back(message, id, value);
            if (value == KAVELO_STATUS_INSERT)
                d->deleteResult = Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
        };
        QCOMPARE(Kavelo_SetNotifyCallback(onNotify, &deleter), KAVELO_OK);
        const ElementID id = Kavelo_Ellipse(0, 0, 20, 20, 255);
        QVERIFY(id >= 0);
        QCOMPARE(deleter.deleteResult, KAVELO_OK);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 1, 0, 0), KAVELO_ERR_NO_ELEMENT);
        const std::vector<Notification> wanted { status(id, KAVELO_STATUS_INSERT),
            status(id, KAVELO_STATUS_DELETE) };
        QCOMPARE(deleter.seen, wanted);
    }

    // During a clear the callback deletes another removed element and makes a new one: every
    // removed element gets one DELETE and the new element stays.
    void callbackCallsDuringClear()
    {
        struct State
        {
            std::vector<Notification> seen;
            ElementID other = -1;
            ElementID made = -1;
            int otherResult = 1;
        } state;
        Kavelo_Clear();
        const ElementID a = freshElement();
        state.other = freshElement();
        const ElementID c = freshElement();
        auto onNotify = [](int32_t message, ElementID id, int32_t value, void *user) {
            auto *s = static_cast<State *>(user);
            s->seen.emplace_back(message, id, value);
            if (value == KAVELO_STATUS_DELETE && s->made < 0) {
                s->otherResult = Kavelo_Operation(KAVELO_OP_DELETE, s->other, 0, 0, 0);
                s->made = Kavelo_Point(1, 2, 0, 255);
            }
        };
        QCOMPARE(Kavelo_SetNotifyCallback(onNotify, &state), KAVELO_OK);
        QCOMPARE(Kavelo_Clear(), KAVELO_OK);

        QCOMPARE(state.otherResult, KAVELO_ERR_NO_ELEMENT);
        QCOMPARE(state.made, c + 1);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, state.made, 1, 0, 0), KAVELO_OK);
        const std::vector<Notification> wanted { status(a, KAVELO_STATUS_DELETE),
            status(state.made, KAVELO_STATUS_INSERT), status(state.other, KAVELO_STATUS_DELETE),
            status(c, KAVELO_STATUS_DELETE), status(state.made, KAVELO_STATUS_SET_VISIBLE_TRUE) };
        QCOMPARE(state.seen, wanted);
    }

    // A host that cannot draw gets its results as always and one line on standard error saying why.
    // Without an X display to draw on, a host says so whatever its toolkit.
    void saysOnceWhyNothingIsDrawn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display"); // empty: DISPLAY removed from the environment
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("extraOutput");

        // No X server listens on this display number.
        const QString nobody = QStringLiteral(":99999");
        QTest::newRow("C host, no DISPLAY")
            << "plain" << QString() << QString() << QByteArray("no X display") << QByteArray();
        QTest::newRow("Qt host, offscreen, no DISPLAY")
            << "gui"
            << "offscreen" << QString() << QByteArray("no X display") << QByteArray("window 0\n");
        QTest::newRow("C host, DISPLAY unreachable")
            << "plain" << QString() << nobody << QByteArray("no X display") << QByteArray();
        QTest::newRow("Qt host, offscreen, DISPLAY unreachable")
            << "gui"
            << "offscreen" << nobody << QByteArray("no X display") << QByteArray("window 0\n");
    }

    void saysOnceWhyNothingIsDrawn()
    {
        QFETCH(QString, mode);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, extraOutput);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(KAVELO_HOSTPROBE), { mode });
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);

        const QByteArray expected = extraOutput
            + "line 0\nrectangle 1\nrefused -8\nfill 0\nscript 2\ncallback inserts 3\n"
            + (mode == QLatin1String("gui") ? "window inserts 3\n" : "");
        QCOMPARE(probe.readAllStandardOutput(), expected);

        const QList<QByteArray> lines = probe.readAllStandardError().split('\n');
        const auto said = std::count_if(lines.begin(), lines.end(),
            [](const QByteArray &line) { return line.startsWith("kavelo: nothing is drawn: "); });
        QCOMPARE(said, 1);
        const auto line = std::find_if(lines.begin(), lines.end(),
            [](const QByteArray &line) { return line.startsWith("kavelo: "); });
        QVERIFY2(line->contains(reason), line->constData());
    }
};

QTEST_APPLESS_MAIN(TestHost)
#include "tst_host.moc"
