// The X11 overlay's windows and the drawing tests' image display hold the same pixels for the same
// elements, after they were made and after partial repaints: one scene paints both, and what the
// drawing tests check of the image holds for the screen.
#include "onscreensupport.h"

#include "../drawing/imagerenderer.h"
#include "library.h"
#include "overlaycore.h"
#include "overlaywindow.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QTest>

using namespace onscreen;

namespace {

// The primary monitor's pixels as the overlay painted them, beside those the image display
// shows for the elements the library holds, all told at once.
int differingFromImage()
{
    desktop().settle();
    const kavelo::OverlayWindow &window = *x11Display()->windows().front();
    if (window.devicePixelRatio() != 1.0)
        return -1;
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer image(facts, x11Backend()->primaryScreen());
    image.setTranslucent(x11Backend()->translucent());
    for (const auto &[id, element] : kavelo::store().elements())
        image.added(*element);
    image.flush();
    if (image.colour.size() != window.canvas().size())
        return -1;
    return differingPixels(image.colour, window.canvas());
}

} // namespace

class TestOverlayScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void samePixelsAsTheImage();
};

void TestOverlayScene::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    Kavelo_Clear();
    desktop().settle();
}

void TestOverlayScene::samePixelsAsTheImage()
{
    const ElementID box = Kavelo_Rectangle(40, 30, 260, 180, 0xFF0000);
    QVERIFY(box >= 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, box, 1, 0, 0);
    const ElementID ring = Kavelo_Ellipse(120, 90, 420, 330, 0x00FF00);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, ring, 4, 0, 0);
    QVERIFY(Kavelo_Line(10, 400, 600, 20, 0x0000FF) >= 0);
    const int32_t points[] = { 300, 40, 500, 120, 350, 260, 560, 380 };
    QVERIFY(Kavelo_Polyline(points, 4, 0xFFFF00) >= 0);
    QVERIFY(Kavelo_Point(200, 300, 2, 0xFF00FF) >= 0);
    const ElementID label = Kavelo_Text(60, 220, "same pixels", "DejaVu Sans", 18, 1, 0, 0x00FFFF);
    QVERIFY(label >= 0);
    QCOMPARE(differingFromImage(), 0);

    // Painted again in parts: moved, painted over in a new colour, retexted, gone.
    QCOMPARE(Kavelo_Operation(KAVELO_OP_MOVETO, ring, 155, 70, 0), KAVELO_OK);
    QCOMPARE(differingFromImage(), 0);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETCOLOR, box, 0x808000, 0, 0), KAVELO_OK);
    QCOMPARE(differingFromImage(), 0);
    QCOMPARE(Kavelo_SetText(label, "other pixels, wider"), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, label, 1, 0, 0), KAVELO_OK);
    QCOMPARE(differingFromImage(), 0);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, box, 0, 0, 0), KAVELO_OK);
    QCOMPARE(differingFromImage(), 0);
    Kavelo_Clear();
}

QTEST_MAIN(TestOverlayScene)
#include "tst_overlayscene.moc"
