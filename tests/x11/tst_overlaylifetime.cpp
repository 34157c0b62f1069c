// The overlay's windows never keep a program alive: closing its last window ends the event loop
// while elements are shown, and the program then ends cleanly.
#include "x11testsupport.h"

#include "x11/overlaywindow.h"
#include "x11/x11renderer.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace x11test;

class TestOverlayLifetime : public QObject
{
    Q_OBJECT

private slots:
    void closingLastWindowQuits();
};

void TestOverlayLifetime::closingLastWindowQuits()
{
    QVERIFY(renderer());
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Kavelo_Rectangle(100, 100, 300, 300, 255) >= 0);
    settle();
    QVERIFY(!renderer()->windows().empty());
    QVERIFY(renderer()->windows().front()->isVisible());

    bool timedOut = false;
    QTimer::singleShot(100, &window, &QWidget::close);
    QTimer::singleShot(5000, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    QApplication::setQuitOnLastWindowClosed(true);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
}

QTEST_MAIN(TestOverlayLifetime)
#include "tst_overlaylifetime.moc"
