/*
 * Checks the arithmetic and the platform rule behind window transparency without needing a
 * display, then checks that a refused request leaves a real window as it was. The first two tests
 * call plain functions with tables of values. The last one depends on the program being run with
 * Qt's offscreen platform, and fails at once on another.
 */
#include "windowtransparency.h"

#include <QTest>
#include <QWidget>

class TestWindowTransparency : public QObject
{
    Q_OBJECT
private slots:
    void alpha_data();
    void alpha();
    void platforms_data();
    void platforms();
    void offscreenChangesNothing();
};

// The expected values are (100 - percent) * 255 / 100 rounded down: 75 gives 63.75 and so 63.
void TestWindowTransparency::alpha_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("alpha");
    QTest::newRow("opaque") << 0 << 255;
    QTest::newRow("20") << 20 << 204;
    QTest::newRow("half") << 50 << 127;
    QTest::newRow("75") << 75 << 63;
    QTest::newRow("invisible") << 100 << 0;
    // Outside 0..100 the nearest end counts, instead of wrapping round in eight bits.
    QTest::newRow("101 stays invisible") << 101 << 0;
    QTest::newRow("150 stays invisible") << 150 << 0;
    QTest::newRow("-50 stays opaque") << -50 << 255;
    QTest::newRow("largest") << 2147483647 << 0;
    // Written as a subtraction because 2147483648 does not fit an int before the minus applies.
    QTest::newRow("smallest") << int(-2147483647 - 1) << 255;
}

void TestWindowTransparency::alpha()
{
    QFETCH(int, percent);
    QFETCH(int, alpha);
    QCOMPARE(TransparencyAlpha(percent), alpha);
}

// The compositor flag decides only for xcb: wayland is available without it, offscreen unavailable
// despite it.
void TestWindowTransparency::platforms_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("compositor");
    QTest::addColumn<bool>("available");
    QTest::newRow("x11 with compositor") << "xcb" << true << true;
    QTest::newRow("x11 without compositor") << "xcb" << false << false;
    QTest::newRow("wayland") << "wayland" << false << true;
    QTest::newRow("wayland-egl") << "wayland-egl" << false << true;
    QTest::newRow("offscreen") << "offscreen" << true << false;
    QTest::newRow("minimal") << "minimal" << false << false;
    QTest::newRow("vnc") << "vnc" << false << false;
}

void TestWindowTransparency::platforms()
{
    QFETCH(QString, platform);
    QFETCH(bool, compositor);
    QFETCH(bool, available);
    QCOMPARE(WindowOpacityAvailable(platform, compositor), available);
}

void TestWindowTransparency::offscreenChangesNothing()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!X11CompositorRunning(&window));
    QVERIFY(!SetWindowTransparency(&window, 50, true));
    QCOMPARE(window.windowOpacity(), 1.0);
    QVERIFY(!window.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    // A null window is refused with false.
    QVERIFY(!SetWindowTransparency(nullptr, 50, false));
}

QTEST_MAIN(TestWindowTransparency)
#include "tst_windowtransparency.moc"
