// The demo's window under a real window manager: a client area of 558 x 398, the frame centred on
// the screen, and no resizing by dragging the frame.
#include "fixedscreen.h"
#include "framedwindow.h"
#include "scriptedrandom.h"
#include "uKaveloDemo.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace framedwindow;

namespace {

std::unique_ptr<TKaveloDemoForm> demoForm()
{
    return std::make_unique<TKaveloDemoForm>(
        std::make_unique<ScriptedRandom>(), std::make_unique<FixedScreen>(800, 600));
}

} // namespace

class TestDemoFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientAreaAndCentred();
    void dragOnFrameCorner_data();
    void dragOnFrameCorner();
};

void TestDemoFrame::initTestCase()
{
    // Frames exist only where a window manager decorates the windows, so on any other Qt platform
    // the run stops here: a failure in initTestCase keeps the tests below from running.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestDemoFrame::clientAreaAndCentred()
{
    auto form = demoForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The window manager adds its frame some time after the window is exposed, so frame, size and
    // position are polled. Each QTRY macro evaluates its expression again until it holds or the
    // time is up.
    QTRY_VERIFY(!frameExtents(*form).isNull());
    QTRY_COMPARE(clientArea(*form).size(), QSize(558, 398));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_VERIFY2(centred(outerArea(*form), screen),
        qPrintable(QStringLiteral("frame at %1,%2")
                       .arg(outerArea(*form).left())
                       .arg(outerArea(*form).top())));
}

void TestDemoFrame::dragOnFrameCorner_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("resizes");
    QTest::newRow("demo window") << true << false;
    // The same drag on an ordinary window shows that the drag reaches the window manager.
    QTest::newRow("ordinary window") << false << true;
}

void TestDemoFrame::dragOnFrameCorner()
{
    QFETCH(bool, demo);
    QFETCH(bool, resizes);
    std::unique_ptr<QWidget> window;
    if (demo) {
        window = demoForm();
    } else {
        window = std::make_unique<QWidget>();
        window->resize(558, 398);
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY(!outerArea(*window).isNull());
    // Gives the window manager time to finish placing the window, so that before and outer
    // describe the same settled state.
    QTest::qWait(200);
    const QRect before = clientArea(*window);
    const QRect outer = outerArea(*window);

    drag(outer.bottomRight(), outer.bottomRight() + QPoint(120, 90));
    // That a size stays as it was cannot be polled for, so both rows wait the same fixed time.
    QTest::qWait(300);
    const QSize after = clientArea(*window).size();
    // The demo window's size step is 16384 pixels, so a drag of 120 x 90 falls short of one step
    // and the size must stay. The ordinary window has no such step and must grow both ways.
    if (resizes)
        QVERIFY2(after.width() > before.width() && after.height() > before.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(after.width()).arg(after.height())));
    else
        QCOMPARE(after, before.size());
}

QTEST_MAIN(TestDemoFrame)
#include "tst_demoframe.moc"
