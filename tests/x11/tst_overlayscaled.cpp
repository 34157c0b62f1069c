// The overlay with a device pixel ratio of 2 (QT_SCALE_FACTOR=2, set by the test's environment):
// elements are placed in Qt's device-independent pixels, drawn and shaped in device pixels, and
// positions are reported in device-independent pixels.
#include "onscreensupport.h"

#include "scenerenderer.h"
#include "x11display.h"

#include <QScreen>
#include <QTest>

using namespace onscreen;

class TestOverlayScaled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawsAndShapesInDevicePixels();
    void clickReportsIndependentPixels();

private:
    BackgroundWindow m_background;
};

void TestOverlayScaled::initTestCase()
{
    QVERIFY(x11Backend());
    if (QGuiApplication::primaryScreen()->devicePixelRatio() != 2.0)
        QSKIP("needs QT_SCALE_FACTOR=2");
    startBackground(m_background);
}

void TestOverlayScaled::drawsAndShapesInDevicePixels()
{
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 150, 255);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0), KAVELO_OK);
    QVERIFY(Kavelo_Line(100, 300, 300, 300, 65280) >= 0);
    desktop().settle();
    const QImage image = desktop().frame(); // device pixels
    QCOMPARE(image.size(), QSize(1280, 1024));
    QVERIFY(near(image.pixel(300, 250), Qt::red));
    QVERIFY(near(image.pixel(202, 202), Qt::red));
    QVERIFY(near(image.pixel(398, 298), Qt::red));
    QVERIFY(near(image.pixel(190, 250), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(420, 250), BackgroundWindow::colour()));
    QVERIFY(nearby(image, 400, 600, 2, Qt::green));
    QCOMPARE(count(image, image.rect(), Qt::black), 0);
}

void TestOverlayScaled::clickReportsIndependentPixels()
{
    Kavelo_Clear();
    const ElementID id = Kavelo_Rectangle(100, 100, 200, 150, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    m_background.notifications.clear();
    desktop().click({ 300, 250 }); // device pixels
    QTRY_VERIFY(!m_background.mouse(id).empty()
        && m_background.mouse(id).back().message == WM_OVERLAYELEMENT_CLICK);
    QCOMPARE(m_background.mouse(id).back().x(), 150);
    QCOMPARE(m_background.mouse(id).back().y(), 125);
    desktop().click({ 190, 250 }); // beside it: the window beneath
    QTRY_COMPARE(m_background.presses, 1);
}

QTEST_MAIN(TestOverlayScaled)
#include "tst_overlayscaled.moc"
