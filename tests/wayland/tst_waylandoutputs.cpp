// The overlay on a headless sway of two outputs: HEADLESS-1, 320 x 240 at -320,0, and HEADLESS-2,
// 640 x 480 at 0,0. The primary one is the output at the layout's origin, HEADLESS-2, whichever
// the compositor announces first (sway 1.7 announces HEADLESS-1 first), so library coordinates
// run from -320 on the other output. The surfaces follow outputs that are rescaled or added.
#include "onscreensupport.h"

#include "layersurface.h"
#include "overlaycore.h"
#include "scenerenderer.h"
#include "waylanddisplay.h"

#include <QProcess>
#include <QTest>

#include <algorithm>

using namespace onscreen;

namespace {

bool swaymsg(const QStringList &arguments)
{
    QProcess process;
    process.start("swaymsg", arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The screenshot's pixel of a point in library coordinates.
QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(QPoint(x, y) - desktop().layout().topLeft());
}

const kavelo::LayerSurface &primary()
{
    return *waylandDisplay()->surfaces().front();
}

} // namespace

class TestWaylandOutputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneSurfacePerOutputPlacedFromPrimary();
    void drawsOnEveryOutput();
    void clickOnSecondOutput();
    void followsScale_data();
    void followsScale();
    void followsOutputAdded();

private:
    BackgroundWindow m_background;
};

void TestWaylandOutputs::initTestCase()
{
    QVERIFY2(waylandBackend(), "the library does not use the Wayland renderer");
    startBackground(m_background);
}

void TestWaylandOutputs::init()
{
    Kavelo_Clear();
    desktop().settle();
    m_background.notifications.clear();
}

void TestWaylandOutputs::cleanup()
{
    QVERIFY(swaymsg({ "output", "HEADLESS-2", "scale", "1" }));
    QTRY_COMPARE(waylandBackend()->primaryScreen(), QRect(0, 0, 640, 480));
}

void TestWaylandOutputs::oneSurfacePerOutputPlacedFromPrimary()
{
    const auto &surfaces = waylandDisplay()->surfaces();
    QCOMPARE(surfaces.size(), size_t(2));
    QCOMPARE(surfaces[0]->origin(), QPoint(0, 0));
    QCOMPARE(surfaces[0]->size(), QSize(640, 480));
    QCOMPARE(surfaces[1]->origin(), QPoint(-320, 0));
    QCOMPARE(surfaces[1]->size(), QSize(320, 240));
    QCOMPARE(waylandBackend()->primaryScreen(), QRect(0, 0, 640, 480));
    QCOMPARE(desktop().layout(), QRect(-320, 0, 960, 480));
}

void TestWaylandOutputs::drawsOnEveryOutput()
{
    const ElementID second = Kavelo_Rectangle(-300, 20, -200, 80, 255);
    const ElementID first = Kavelo_Rectangle(100, 100, 200, 200, 65280);
    const ElementID across = Kavelo_Rectangle(-50, 100, 50, 150, 16711680);
    for (ElementID id : { second, first, across })
        Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    const QImage image = desktop().frame();
    QCOMPARE(image.size(), QSize(960, 480));
    QVERIFY(near(at(image, -250, 50), Qt::red));
    QVERIFY(near(at(image, 150, 150), Qt::green));
    QVERIFY(near(at(image, -25, 125), Qt::blue));
    QVERIFY(near(at(image, 25, 125), Qt::blue));
    QVERIFY(!near(at(image, -250, 90), Qt::red));
}

void TestWaylandOutputs::clickOnSecondOutput()
{
    const ElementID id = Kavelo_Rectangle(-300, 20, -200, 80, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    desktop().click({ -250, 50 });
    QTRY_VERIFY(!m_background.mouse(id).empty()
        && m_background.mouse(id).back().message == WM_OVERLAYELEMENT_CLICK);
    QCOMPARE(int16_t(m_background.mouse(id).back().x()), int16_t(-250));
    QCOMPARE(m_background.mouse(id).back().y(), 50);
}

void TestWaylandOutputs::followsScale_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("bufferScale"); // fractional scales are drawn at the next whole one
    QTest::addColumn<QSize>("logical");
    QTest::newRow("2") << QString("2") << 2 << QSize(320, 240);
    QTest::newRow("1.5") << QString("1.5") << 2 << QSize(426, 320);
    QTest::newRow("3") << QString("3") << 3 << QSize(213, 160);
}

// The output keeps its pixels and gets fewer logical units: the primary screen shrinks, the
// buffers keep one pixel per output pixel or more, and elements are drawn at their place.
void TestWaylandOutputs::followsScale()
{
    QFETCH(QString, scale);
    QFETCH(int, bufferScale);
    QFETCH(QSize, logical);
    const ElementID id = Kavelo_Rectangle(10, 10, 60, 60, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    QVERIFY(swaymsg({ "output", "HEADLESS-2", "scale", scale }));
    QTRY_COMPARE(waylandBackend()->primaryScreen(), QRect(QPoint(0, 0), logical));
    QTRY_COMPARE(primary().scale(), bufferScale);
    desktop().settle();
    QVERIFY(primary().shown());
    const QImage &buffer = *primary().shown();
    QCOMPARE(buffer.size(), logical * bufferScale);
    // Within the element, at the buffer's scale; outside it, nothing.
    QCOMPARE(buffer.pixel(35 * bufferScale, 35 * bufferScale), qRgb(255, 0, 0));
    QCOMPARE(buffer.pixel(11 * bufferScale, 11 * bufferScale), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(buffer.pixel(70 * bufferScale, 35 * bufferScale)), 0);
    const QImage image = desktop().frame();
    QVERIFY(near(at(image, 35, 35), Qt::red));
    QVERIFY(!near(at(image, 80, 35), Qt::red));
}

// Last: the output stays. (Sway 1.7 can neither switch off nor remove a headless output.)
void TestWaylandOutputs::followsOutputAdded()
{
    const ElementID added = Kavelo_Rectangle(700, 100, 800, 200, 255);
    const ElementID first = Kavelo_Rectangle(100, 100, 200, 200, 65280);
    for (ElementID id : { added, first })
        Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    QVERIFY(!near(at(desktop().frame(), 150, 150), Qt::red));
    // A new output of 1920 x 1080 right of the others, at 640 in the layout.
    QVERIFY(swaymsg({ "create_output" }));
    QTRY_COMPARE(waylandDisplay()->surfaces().size(), size_t(3));
    const auto &surfaces = waylandDisplay()->surfaces();
    const auto addedSurface = std::find_if(surfaces.begin(), surfaces.end(),
        [](const auto &surface) { return surface->origin() == QPoint(640, 0); });
    QVERIFY(addedSurface != surfaces.end());
    QTRY_COMPARE((*addedSurface)->size(), QSize(1920, 1080));
    QCOMPARE(waylandBackend()->primaryScreen(), QRect(0, 0, 640, 480));
    desktop().settle();
    const QImage image = desktop().frame();
    QCOMPARE(image.size(), QSize(2880, 1080));
    QVERIFY(near(at(image, 750, 150), Qt::red));
    QVERIFY(near(at(image, 150, 150), Qt::green));
    // The pointer reaches elements on it.
    desktop().click({ 750, 150 });
    QTRY_VERIFY(!m_background.mouse(added).empty()
        && m_background.mouse(added).back().message == WM_OVERLAYELEMENT_CLICK);
}

QTEST_MAIN(TestWaylandOutputs)
#include "tst_waylandoutputs.moc"
