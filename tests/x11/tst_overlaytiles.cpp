// Elements across the borders of the overlay's tile windows: after every change the screen is
// exactly what a full repaint gives, the element shows on each side of a border, the pointer
// reaches it in every tile it covers, and once it is gone the screen is as before. Over the bare
// root window, whose own background would show through any gap in the shapes.
#include "onscreensupport.h"

#include "overlaywindow.h"
#include "rastercache.h"
#include "scenerenderer.h"
#include "x11display.h"

#include <QTest>

#include <functional>

using namespace onscreen;

namespace {

constexpr int Border = kavelo::OverlayWindow::TileSize; // a corner where four tiles meet

// The screen now, after checking that a full repaint would not change a pixel of it.
QImage checkedScreen()
{
    desktop().settle();
    const QImage partial = desktop().frame();
    x11Backend()->repaintAll();
    desktop().settle();
    const QImage full = desktop().frame();
    const int n = differingPixels(partial, full);
    if (n != 0)
        qWarning("%d pixels differ from a full repaint", n);
    return n == 0 ? partial : QImage();
}

} // namespace

class TestOverlayTiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changesAcrossBorders_data();
    void changesAcrossBorders();
    void pointerInEveryTile();
    void dragAcrossBorders();
    void pixelsBackAndForth();
    void keptPixelsUnderACap();
};

void TestOverlayTiles::initTestCase()
{
    QVERIFY2(x11Backend(), "the library does not use the X11 renderer");
    const QRect screen = x11Backend()->primaryScreen();
    if (screen.width() <= Border + 40 || screen.height() <= Border + 40)
        QSKIP("the screen has no tile border to cross");
    Kavelo_Clear();
    desktop().settle();
}

void TestOverlayTiles::changesAcrossBorders_data()
{
    QTest::addColumn<int>("operation"); // applied to the element, then undone in two steps
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("filled");
    QTest::newRow("filled, colour") << int(KAVELO_OP_SETCOLOR) << 0x00FF00 << true;
    QTest::newRow("outline, wider") << int(KAVELO_OP_SETLINEWIDTH) << 9 << false;
    QTest::newRow("outline, filled") << int(KAVELO_OP_ISFILLED) << 1 << false;
    QTest::newRow("filled, hidden") << int(KAVELO_OP_SETVISIBLE) << 0 << true;
    QTest::newRow("outline, click-through") << int(KAVELO_OP_SETCLICKTHROUGH) << 1 << false;
}

void TestOverlayTiles::changesAcrossBorders()
{
    QFETCH(int, operation);
    QFETCH(int, value);
    QFETCH(bool, filled);
    desktop().settle();
    const QImage before = desktop().frame();

    // A large thick outline around the others, beneath them, whose bands cross both borders; it
    // takes every change the box takes.
    const ElementID frame
        = Kavelo_Rectangle(Border - 200, Border - 150, Border + 180, Border + 160, 0xFFFF00);
    QVERIFY(frame >= 0);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, frame, 7, 0, 0);
    // A thick outline whose bands cross the border both ways, and an ellipse around the corner.
    const ElementID box = Kavelo_Rectangle(Border - 30, Border - 20, Border + 25, Border + 35, 255);
    QVERIFY(box >= 0);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, box, 5, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, box, filled ? 1 : 0, 0, 0);
    const ElementID ring
        = Kavelo_Ellipse(Border - 60, Border - 50, Border + 70, Border + 45, 0xFF0000);
    QVERIFY(ring >= 0);
    QImage image = checkedScreen();
    QVERIFY(!image.isNull());
    // The top band of the outline on both sides of the vertical border.
    QVERIFY(near(image.pixel(Border - 10, Border - 20), Qt::red));
    QVERIFY(near(image.pixel(Border + 10, Border - 20), Qt::red));
    QVERIFY(near(image.pixel(Border + 25, Border + 10), Qt::red));

    for (ElementID id : { box, frame })
        QCOMPARE(Kavelo_Operation(operation, id, value, 0, 0), KAVELO_OK);
    image = checkedScreen();
    QVERIFY(!image.isNull());
    if (operation == KAVELO_OP_SETCOLOR)
        QVERIFY(near(image.pixel(Border + 10, Border - 20), Qt::green));
    if (operation == KAVELO_OP_SETVISIBLE)
        QVERIFY(!near(image.pixel(Border + 10, Border - 20), Qt::red));
    if (operation == KAVELO_OP_ISFILLED)
        QVERIFY(near(image.pixel(Border + 5, Border + 5), Qt::red));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, box, 0, 0, 0), KAVELO_OK);
    QVERIFY(!checkedScreen().isNull());
    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, frame, 0, 0, 0), KAVELO_OK);
    QVERIFY(!checkedScreen().isNull());
    QCOMPARE(Kavelo_Operation(KAVELO_OP_DELETE, ring, 0, 0, 0), KAVELO_OK);
    image = checkedScreen();
    QVERIFY(!image.isNull());
    QCOMPARE(differingPixels(image, before), 0);
}

// A click reaches the element in each of the four tiles it covers, and nowhere else.
void TestOverlayTiles::pointerInEveryTile()
{
    BackgroundWindow background;
    startBackground(background);
    const ElementID id = Kavelo_Rectangle(Border - 20, Border - 20, Border + 20, Border + 20, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    desktop().settle();
    const QPoint corners[] = { { Border - 10, Border - 10 }, { Border + 10, Border - 10 },
        { Border - 10, Border + 10 }, { Border + 10, Border + 10 } };
    for (const QPoint &p : corners) {
        desktop().click({ p.x(), p.y() });
        desktop().settle();
    }
    desktop().click({ Border + 40, Border + 40 }); // beside it: the window beneath takes it
    desktop().settle(100);
    const auto mouse = background.mouse(id);
    QCOMPARE(std::count_if(mouse.begin(), mouse.end(),
                 [](const Notification &n) { return n.message == WM_OVERLAYELEMENT_MOUSEDOWN; }),
        4);
    QCOMPARE(background.presses, 1);
    Kavelo_Clear();
    desktop().settle();
}

// A drag carries the element over the borders; what it leaves behind is repainted in each tile.
void TestOverlayTiles::dragAcrossBorders()
{
    BackgroundWindow background;
    startBackground(background);
    const QImage before = desktop().frame();
    const ElementID id = Kavelo_Rectangle(Border - 80, Border - 80, Border - 50, Border - 50, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, 1, 0, 0);
    desktop().settle();
    desktop().movePointer({ Border - 65, Border - 65 });
    desktop().setButton(1, true);
    for (int step = 1; step <= 8; ++step)
        desktop().movePointer({ Border - 65 + step * 15, Border - 65 + step * 15 });
    desktop().setButton(1, false);
    QImage image = checkedScreen();
    QVERIFY(!image.isNull());
    QVERIFY(near(image.pixel(Border + 55, Border + 55), Qt::red)); // moved by (120, 120)
    QVERIFY(near(image.pixel(Border - 65, Border - 65), BackgroundWindow::colour()));
    QCOMPARE(count(image, QRect(0, 0, image.width(), image.height()), Qt::red), 31 * 31);
    Kavelo_Clear();
    image = checkedScreen();
    QVERIFY(!image.isNull());
    QCOMPARE(differingPixels(image, before), 0);
}

// Only pixels that differ from what the windows were last sent are sent: pixels that change and
// change back, in one repaint or over several, show what they are in every tile of the corner.
void TestOverlayTiles::pixelsBackAndForth()
{
    BackgroundWindow background;
    startBackground(background);
    const QRect square(Border - 30, Border - 30, 61, 61);
    ElementID id = -1;
    auto make = [&](COLORREF c) {
        id = Kavelo_Rectangle(square.left(), square.top(), square.right(), square.bottom(), c);
        Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0);
    };
    auto colour = [&](COLORREF c) { Kavelo_Operation(KAVELO_OP_SETCOLOR, id, int(c), 0, 0); };
    auto visible = [&](int on) { Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, on, 0, 0); };
    const struct
    {
        const char *what;
        std::function<void()> change;
        QColor expected; // every pixel of the square
    } steps[] = {
        { "made", [&] { make(0x0000FF); }, Qt::red },
        { "green", [&] { colour(0x00FF00); }, Qt::green },
        { "red again", [&] { colour(0x0000FF); }, Qt::red },
        { "green and back in one repaint",
            [&] {
                colour(0x00FF00);
                colour(0x0000FF);
            },
            Qt::red },
        { "green again", [&] { colour(0x00FF00); }, Qt::green },
        { "hidden", [&] { visible(0); }, BackgroundWindow::colour() },
        { "shown", [&] { visible(1); }, Qt::green },
        { "hidden and shown in one repaint",
            [&] {
                visible(0);
                visible(1);
            },
            Qt::green },
        { "deleted", [&] { Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0); },
            BackgroundWindow::colour() },
        { "made again, green", [&] { make(0x00FF00); }, Qt::green },
        { "full repaint", [] { x11Backend()->repaintAll(); }, Qt::green },
    };
    for (const auto &step : steps) {
        step.change();
        desktop().settle();
        const int n = count(desktop().frame(), square, step.expected);
        if (n != square.width() * square.height())
            QFAIL(qPrintable(QString("%1: %2 pixels of %3")
                                 .arg(step.what)
                                 .arg(n)
                                 .arg(square.width() * square.height())));
    }
    Kavelo_Clear();
    desktop().settle();
}

// Small elements painted from their kept pixels, with a cap that holds only some of them, so that
// pixels are kept, dropped and made again as the elements change: after every change the screen
// is what a full repaint gives, and in the end what painting every element afresh gives.
void TestOverlayTiles::keptPixelsUnderACap()
{
    BackgroundWindow background;
    startBackground(background);
    const kavelo::RasterCache &cache = x11Backend()->rasterCache();
    const kavelo::SceneRenderer::Options options = x11Backend()->options();
    x11Backend()->setOptions({ .paintingThreads = options.paintingThreads, .keptPixelsCap = 4096 });
    std::vector<ElementID> ids;
    for (int i = 0; i < 36; ++i) {
        const int x = Border - 90 + (i % 6) * 30, y = Border - 90 + (i / 6) * 30;
        ElementID id = -1;
        switch (i % 4) {
        case 0:
            id = Kavelo_Ellipse(x, y, x + 24, y + 18, 0x0000FF);
            break;
        case 1:
            id = Kavelo_Line(x, y + 20, x + 25, y, 0x00FF00);
            break;
        case 2:
            id = Kavelo_Rectangle(x, y, x + 20, y + 20, 0xFF0000);
            break;
        default:
            id = Kavelo_Text(x, y, "Kv", "DejaVu Sans", 16, 1, 0, 0x00FFFF);
            break;
        }
        QVERIFY(id >= 0);
        Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 1 + i % 3, 0, 0);
        ids.push_back(id);
    }
    const ElementID dragged = ids[14];
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, dragged, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, dragged, 1, 0, 0);
    QVERIFY(!checkedScreen().isNull()); // painted twice: pixels kept of those that fit
    QVERIFY(cache.bytes() <= 4096);

    for (size_t i = 0; i < ids.size(); i += 5)
        Kavelo_Operation(KAVELO_OP_SETCOLOR, ids[i], 0xFF00FF, 0, 0);
    QVERIFY(!checkedScreen().isNull());
    Kavelo_Operation(KAVELO_OP_SETVISIBLE, ids[7], 0, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, ids[8], 4, 0, 0);
    Kavelo_Operation(KAVELO_OP_ISFILLED, ids[6], 1, 0, 0); // other pixels in the same bounds
    QVERIFY(!checkedScreen().isNull());
    const QImage beforeDrag = checkedScreen();
    QVERIFY(!beforeDrag.isNull());
    desktop().movePointer({ Border - 20, Border - 20 }); // the dragged square's middle
    desktop().setButton(1, true);
    for (int step = 1; step <= 6; ++step)
        desktop().movePointer({ Border - 20 + step * 11, Border - 20 + step * 13 });
    desktop().setButton(1, false);
    QImage kept = checkedScreen();
    QVERIFY(!kept.isNull());
    QVERIFY(differingPixels(kept, beforeDrag) > 0);
    Kavelo_Operation(KAVELO_OP_SETVISIBLE, ids[7], 1, 0, 0);
    kept = checkedScreen();
    QVERIFY(!kept.isNull());
    QVERIFY(cache.bytes() <= 4096);

    x11Backend()->setOptions({ .paintingThreads = options.paintingThreads, .keptPixelsCap = 0 });
    x11Backend()->repaintAll();
    desktop().settle();
    QCOMPARE(differingPixels(desktop().frame(), kept), 0);
    x11Backend()->setOptions(options);
    Kavelo_Clear();
    desktop().settle();
}

QTEST_MAIN(TestOverlayTiles)
#include "tst_overlaytiles.moc"
