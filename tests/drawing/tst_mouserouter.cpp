// Pointer events to notifications and drags, with a stand-in hit test and no display.
#include "mouserouter.h"

#include "overlaycore.h"

#include <QTest>
#include <QWidget>

using kavelo::Element;
using kavelo::MouseRouter;
using kavelo::OverlayCore;

namespace {

// Stands in for the host's window: it turns each notification that reaches it into a word such as
// "down0", the name of the message followed by the element id from wParam, in order of arrival.
class Recorder : public QWidget
{
public:
    QStringList received;

protected:
    bool event(QEvent *event) override
    {
        if (!KaveloNotifyEvent::isNotification(event))
            return QWidget::event(event);
        // Indexed by the distance of the type from WM_OVERLAYELEMENT_CLICK, so the names must stay
        // in the order of the message numbers.
        static const char *names[] = { "click", "dbl", "down", "move", "up", "status" };
        const auto *n = static_cast<KaveloNotifyEvent *>(event);
        // Status changes are taken but not listed, so hiding an element in a test adds no word to
        // received.
        if (n->type() != WM_OVERLAYELEMENT_STATUSCHANGED)
            received
                << QString("%1%2").arg(names[n->type() - WM_OVERLAYELEMENT_CLICK]).arg(n->wParam);
        return true;
    }
};

// The topmost shown element, not click-through, whose corners enclose position.
ElementID hit(const OverlayCore &core, QPoint position)
{
    // Each match replaces the one before, so the last in the order of elements() wins; -1 stands
    // for no element.
    ElementID found = -1;
    for (const auto &[id, e] : core.elements()) {
        if (e->shown() && !e->clickThrough && e->pointBounds().contains(position))
            found = id;
    }
    return found;
}

} // namespace

// Each test plays a script of pointer steps into a router over a real core and compares the words
// the recorder collected, or where the elements ended up.
class TestMouseRouter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void events_data();
    void events();
    void hiddenElementGetsNothing();
    void dragMovesOnlyDraggable();

private:
    void run(const QString &script);

    std::unique_ptr<OverlayCore> m_core;
    std::unique_ptr<MouseRouter> m_router;
    std::unique_ptr<Recorder> m_recorder;
};

// Runs before every test function and every data row, so no press, time or moved element carries
// over from one script to the next.
void TestMouseRouter::init()
{
    m_core = std::make_unique<OverlayCore>();
    m_core->setRenderer(std::make_unique<kavelo::HeadlessRenderer>());
    m_recorder = std::make_unique<Recorder>();
    // The recorder must exist by now, as its window id is what the notifier is given.
    QCOMPARE(m_core->notifier().setWindow(m_recorder->winId()), KAVELO_OK);
    m_router = std::make_unique<MouseRouter>(
        *m_core, [this](ElementID id) { return m_core->find(id); },
        [this](QPoint p) { return hit(*m_core, p); });
    m_router->setDoubleClickInterval(400);
    // The scripts name elements by these ids: 0 and 1 overlap from (50,50) to (100,100), while 2
    // stands apart and is the only draggable one.
    QCOMPARE(m_core->addRectangle(0, 0, 100, 100, 255), 0);
    QCOMPARE(m_core->addRectangle(50, 50, 150, 150, 255), 1);
    QCOMPARE(m_core->addRectangle(200, 0, 260, 60, 255), 2);
    QCOMPARE(m_core->operation(KAVELO_OP_SETDRAGGABLE, 2, 1), KAVELO_OK);
}

void TestMouseRouter::cleanup()
{
    // The router goes first because it was given the core and its look-ups use m_core; the
    // recorder goes last, as the core's notifier was given its window.
    m_router.reset();
    m_core.reset();
    m_recorder.reset();
}

// Steps separated by ';': "p x y t" left press at time t, "r x y" left release, "m x y" move
// with the left button down, "M x y" move with no button, "P x y t" and "R x y" right button,
// "c x y" the press cancelled (a touch taken back).
void TestMouseRouter::run(const QString &script)
{
    for (const QString &step : script.split(';', Qt::SkipEmptyParts)) {
        const QStringList f = step.split(' ', Qt::SkipEmptyParts);
        const QPoint p(f[1].toInt(), f[2].toInt());
        const QString op = f[0];
        // Only a press reads a fourth field, so a "p" or "P" step must carry its time; the other
        // steps need just the position.
        if (op == "p" || op == "P")
            m_router->press(p, op == "p" ? Qt::LeftButton : Qt::RightButton, f[3].toULong());
        else if (op == "r" || op == "R")
            m_router->release(p, op == "r" ? Qt::LeftButton : Qt::RightButton);
        else if (op == "c")
            m_router->cancel(p);
        else
            m_router->move(p, op == "m" ? Qt::LeftButton : Qt::NoButton);
    }
    // Delivers what is still queued for the recorder, so received is complete when run returns and
    // a test can change the core between two scripts.
    QCoreApplication::sendPostedEvents();
}

void TestMouseRouter::events_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("click") << "p 10 10 0; r 10 10"
                           << "down0 up0 click0";
    QTest::newRow("released elsewhere") << "p 10 10 0; r 400 400"
                                        << "down0 up0";
    // The release lies on element 1 alone, yet the up goes to 0, where the press began, and
    // neither gets a click.
    QTest::newRow("released on another") << "p 10 10 0; r 120 120"
                                         << "down0 up0";
    // The presses are 300 ms apart, within the interval of 400, and need not be on the same pixel;
    // the second gives dbl, and its release then gives no click.
    QTest::newRow("double click") << "p 10 10 0; r 10 10; p 12 12 300; r 12 12"
                                  << "down0 up0 click0 down0 dbl0 up0";
    QTest::newRow("too slow for double") << "p 10 10 0; r 10 10; p 10 10 500; r 10 10"
                                         << "down0 up0 click0 down0 up0 click0";
    // The third press comes 100 ms after the second but starts a new click, since the double click
    // used up the first two.
    QTest::newRow("triple click")
        << "p 10 10 0; r 10 10; p 10 10 100; r 10 10; p 10 10 200; r 10 10"
        << "down0 up0 click0 down0 dbl0 up0 down0 up0 click0";
    QTest::newRow("two elements no double") << "p 10 10 0; r 10 10; p 120 120 100; r 120 120"
                                            << "down0 up0 click0 down1 up1 click1";
    QTest::newRow("overlap goes to topmost") << "p 75 75 0; r 75 75"
                                             << "down1 up1 click1";
    QTest::newRow("move") << "M 10 10; M 500 500; M 75 75"
                          << "move0 move1";
    QTest::newRow("right button") << "P 10 10 0; R 10 10"
                                  << "down0 up0";
    QTest::newRow("right then left no double") << "P 10 10 0; R 10 10; p 10 10 50; r 10 10"
                                               << "down0 up0 down0 up0 click0";
    QTest::newRow("nothing under pointer") << "p 400 400 0; r 400 400; M 300 300"
                                           << "";
    // The dragged element is still under the pointer at the release, so it is the drag and not the
    // position that rules out the click.
    QTest::newRow("drag is no click") << "p 210 10 0; m 230 20; r 230 20"
                                      << "down2 move2 up2";
    QTest::newRow("press and move on fixed element") << "p 10 10 0; m 20 20; r 20 20"
                                                     << "down0 move0 up0 click0";
    QTest::newRow("cancelled is no click") << "p 10 10 0; c 10 10"
                                           << "down0 up0";
    // The release after the cancel still tells the element under it of an up, but makes no click,
    // and the press at 100 ms is no double click.
    QTest::newRow("cancelled ends the press") << "p 10 10 0; c 10 10; r 10 10; p 10 10 100; r 10 10"
                                              << "down0 up0 up0 down0 up0 click0";
    QTest::newRow("cancelled drag") << "p 210 10 0; m 230 20; c 230 20; M 240 30"
                                    << "down2 move2 up2 move2";
    QTest::newRow("cancel without press") << "c 10 10"
                                          << "";
}

void TestMouseRouter::events()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    run(script);
    QCOMPARE(m_recorder->received.join(' '), expected);
}

void TestMouseRouter::hiddenElementGetsNothing()
{
    run("p 10 10 0");
    // Hidden between press and release: the element that got the down gets neither the up nor a
    // click, and the later move finds nothing at (20,20).
    QCOMPARE(m_core->operation(KAVELO_OP_SETVISIBLE, 0, 0), KAVELO_OK);
    run("r 10 10; M 20 20");
    QCOMPARE(m_recorder->received.join(' '), "down0");
}

void TestMouseRouter::dragMovesOnlyDraggable()
{
    // The pointer goes from (210,10) to (240,40) in two moves, 30 each way in all, so the corner
    // (200,0) ends at (230,30) and (260,60) at (290,90).
    run("p 210 10 0; m 230 20; m 240 40; r 240 40");
    QCOMPARE(m_core->find(2)->points[0], QPoint(230, 30));
    QCOMPARE(m_core->find(2)->points[1], QPoint(290, 90));
    run("p 10 10 1000; m 30 30; r 30 30");
    QCOMPARE(m_core->find(0)->points[0], QPoint(0, 0));
}

QTEST_MAIN(TestMouseRouter)
#include "tst_mouserouter.moc"
