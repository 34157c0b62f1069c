// Work handed from one thread to another: calls posted to an object's thread run there even when
// the object moves before they arrive, and a painting helper's failure reaches the thread that
// waits for it instead of ending the process.
#include "paintthread.h"
#include "postedcalls.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <new>
#include <stdexcept>

using namespace kavelo;

class TestThreadHandoff : public QObject
{
    Q_OBJECT

private slots:
    // A move to another thread sends the object ThreadChange on the old thread, before its
    // posted events follow it: what was posted runs on the new thread, once.
    void postedCallsFollowAMove()
    {
        // Made before the thread starts, which the race detector sees: Qt hands objects and
        // events over under locks of its own, which it does not.
        QThread other;
        QObject owner;
        auto *calls = new PostedCalls(&owner);
        std::atomic<QThread *> ranOn { nullptr };
        std::atomic<int> runs { 0 };
        other.start();
        calls->post([&] {
            ranOn = QThread::currentThread();
            ++runs;
        });
        owner.moveToThread(&other);
        QTRY_COMPARE(runs.load(), 1);
        QCOMPARE(ranOn.load(), &other);
        // Posted on the new thread too, and only once for each post.
        calls->post([&] { ++runs; });
        QTRY_COMPARE(runs.load(), 2);
        // The owner goes once its thread has ended.
        other.quit();
        other.wait();
        QCOMPARE(runs.load(), 2);
    }

    // What a painting job throws comes out of wait(), on the waiting thread; the helper takes
    // the next job as before.
    void helperFailureReachesTheWaiter_data()
    {
        QTest::addColumn<bool>("outOfMemory");
        QTest::newRow("out of memory") << true;
        QTest::newRow("another exception") << false;
    }

    void helperFailureReachesTheWaiter()
    {
        QFETCH(bool, outOfMemory);
        PaintThread helper;
        helper.start([outOfMemory] {
            if (outOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("painting failed");
        });
        bool caught = false;
        try {
            helper.wait();
        } catch (const std::bad_alloc &) {
            caught = outOfMemory;
        } catch (const std::runtime_error &) {
            caught = !outOfMemory;
        }
        QVERIFY(caught);
        int ran = 0;
        helper.start([&ran] { ++ran; });
        helper.wait(); // the failure was handed over once
        QCOMPARE(ran, 1);
    }
};

QTEST_MAIN(TestThreadHandoff)
#include "tst_threadhandoff.moc"
