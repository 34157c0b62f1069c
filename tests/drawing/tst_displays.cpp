// The scene and the display it draws on: a display put under a scene that drew on another gets
// every element in its next frame, changes told while the scene has no display are all drawn on
// the next one, and the areas a frame hands to the display cover every pixel that changed.
#include "imagerenderer.h"
#include "pixelcounts.h"

#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using drawingtest::differingPixels;
using drawingtest::drawnPixels;
using drawingtest::ImageDisplay;
using drawingtest::NoPointer;
using kavelo::Element;
using kavelo::ElementKind;
using kavelo::SceneRenderer;

namespace {

// Runs a scene renderer over in-memory images and compares their pixels. Each test builds a
// renderer on an image display, tells it of elements, changes them or swaps the display, and calls
// flush before looking at the result. The expected pixels come from another display: the one drawn
// on before, or a new one whose renderer was told of the final elements at once. A test that
// changes elements keeps its own vector in step with what it tells the renderer, since that vector
// is what the reference is drawn from.
const QRect Screen(0, 0, 320, 240);

void noLock(const std::function<void()> &call)
{
    // Runs the work at once on the calling thread; the tests take no lock around it.
    call();
}

// A few elements of every kind, overlapping, one of them click-through (so that what takes the
// pointer is painted apart from the colour).
std::vector<Element> elements()
{
    // Ids follow the order of adding, from 1: the ellipse is 2, the polyline 4, the text 6. The
    // tests look elements up by these numbers and erase by index id - 1, so a new element belongs
    // at the end.
    std::vector<Element> made;
    auto add = [&](ElementKind kind, std::vector<QPoint> points, COLORREF colour) -> Element & {
        Element e;
        e.id = ElementID(made.size() + 1);
        e.kind = kind;
        e.points = std::move(points);
        e.colour = colour;
        made.push_back(e);
        // The reference holds only until the next add, which may move the vector's storage; each
        // caller finishes setting its element before adding another.
        return made.back();
    };
    add(ElementKind::Rectangle, { { 10, 10 }, { 120, 90 } }, 0x0000FF).filled = true;
    add(ElementKind::Ellipse, { { 60, 40 }, { 200, 150 } }, 0x00FF00).lineWidth = 3;
    add(ElementKind::Line, { { 0, 230 }, { 310, 5 } }, 0xFF0000).lineWidth = 2;
    add(ElementKind::Polyline, { { 150, 20 }, { 250, 60 }, { 180, 120 }, { 300, 200 } }, 0xFFFF00);
    add(ElementKind::Point, { { 100, 180 } }, 0xFF00FF).lineWidth = 6;
    Element &text = add(ElementKind::Text, { { 30, 150 } }, 0x00FFFF);
    text.text = QStringLiteral("display");
    text.fontName = QStringLiteral("DejaVu Sans");
    text.fontSize = 14;
    add(ElementKind::Rectangle, { { 200, 100 }, { 290, 220 } }, 0x808080).clickThrough = true;
    return made;
}

// Colour and pointer input are separate images, as a change can show in one and not the other.
struct Drawn
{
    QImage colour, input;
};

// What a scene told of the elements at once, on a display of its own, shows.
Drawn drawnAtOnce(const std::vector<Element> &scene)
{
    NoPointer facts;
    auto display = std::make_unique<ImageDisplay>(Screen);
    // Taken before the move empties the pointer; the renderer then owns the display, and the
    // reference stays good while it keeps that display.
    ImageDisplay &shown = *display;
    SceneRenderer renderer(facts, noLock, std::move(display));
    for (const Element &e : scene)
        renderer.added(e);
    renderer.flush();
    // The images are returned by value, so they outlive the renderer and its display.
    return { shown.colour, shown.input };
}

// Gives null for an unknown id, which the callers don't check: they must ask for ids in the scene.
// The pointer is into the vector, so erasing or adding elements can invalidate it.
Element *find(std::vector<Element> &scene, ElementID id)
{
    for (Element &e : scene) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

} // namespace

class TestDisplays : public QObject
{
    Q_OBJECT

private slots:
    void anotherDisplayGetsEveryElement();
    void changesWithoutDisplayAreDrawnOnTheNext();
    void framesCoverWhatChanged_data();
    void framesCoverWhatChanged();
};

void TestDisplays::anotherDisplayGetsEveryElement()
{
    NoPointer facts;
    SceneRenderer renderer(facts, noLock, std::make_unique<ImageDisplay>(Screen));
    const std::vector<Element> scene = elements();
    for (const Element &e : scene)
        renderer.added(e);
    renderer.flush();
    auto *first = static_cast<ImageDisplay *>(renderer.display());
    // Copies, so that the comparison below doesn't need the first display once it is replaced.
    const QImage colour = first->colour, input = first->input;
    // Two blank images would compare equal too. The filled rectangle alone, about 110 by 80
    // pixels, gives some 8800.
    QVERIFY(drawnPixels(colour) > 5000);
    QVERIFY(drawnPixels(input) > 5000);

    auto next = std::make_unique<ImageDisplay>(Screen);
    ImageDisplay &shown = *next;
    renderer.setDisplay(std::move(next));
    QVERIFY(!renderer.stopped());
    QCOMPARE(drawnPixels(shown.colour), 0); // drawn with the next frame, not before
    // No element is told again after the swap, so these pixels must come from what the renderer
    // itself kept.
    renderer.flush();
    QCOMPARE(differingPixels(shown.colour, colour), 0);
    QCOMPARE(differingPixels(shown.input, input), 0);
    // A frame drawn from nothing, however little was noted since.
    QCOMPARE(shown.lastAreas, std::vector<QRect> { Screen });
}

void TestDisplays::changesWithoutDisplayAreDrawnOnTheNext()
{
    NoPointer facts;
    SceneRenderer renderer(facts, noLock, std::make_unique<ImageDisplay>(Screen));
    std::vector<Element> scene = elements();
    for (const Element &e : scene)
        renderer.added(e);
    renderer.flush();

    renderer.setDisplay(nullptr);
    QVERIFY(renderer.stopped());
    QCOMPARE(renderer.primaryScreen(), Screen); // the last display's, until the next one's
    // The host goes on: moved, recoloured, retexted, removed and new elements.
    Element *rectangle = find(scene, 1);
    for (QPoint &p : rectangle->points)
        p += QPoint(40, 30);
    renderer.changed(*rectangle);
    Element *line = find(scene, 3);
    line->colour = 0x123456;
    renderer.changed(*line);
    Element *text = find(scene, 6);
    text->text = QStringLiteral("another text");
    renderer.changed(*text);
    // Told before the erase, while the element still exists in the vector.
    renderer.removed(*find(scene, 2));
    // Index 1 is id 2, the ellipse; later elements move down one place, so the pointers found
    // above must not be used from here on.
    scene.erase(scene.begin() + 1);
    Element added;
    added.id = 100;
    added.kind = ElementKind::Ellipse;
    added.points = { { 220, 10 }, { 300, 90 } };
    added.filled = true;
    added.colour = 0x4080C0;
    renderer.added(added);
    scene.push_back(added);
    renderer.flush();
    // The point is the centre of the new filled ellipse, (220 + 300) / 2 and (10 + 90) / 2, and
    // that ellipse was added last.
    QCOMPARE(renderer.hitTest(QPoint(260, 50)), ElementID(100)); // the scene knows it

    auto next = std::make_unique<ImageDisplay>(Screen);
    ImageDisplay &shown = *next;
    renderer.setDisplay(std::move(next));
    renderer.flush();
    // The new ellipse is last in this vector as it was in the telling, so overlaps stack alike.
    const Drawn expected = drawnAtOnce(scene);
    QCOMPARE(differingPixels(shown.colour, expected.colour), 0);
    QCOMPARE(differingPixels(shown.input, expected.input), 0);
}

void TestDisplays::framesCoverWhatChanged_data()
{
    QTest::addColumn<std::function<void(std::vector<Element> &, SceneRenderer &)>>("change");
    using Change = std::function<void(std::vector<Element> &, SceneRenderer &)>;
    auto each = [](ElementID id, std::function<void(Element &)> how) -> Change {
        // Captures id and how by value: the row runs after the function that made it has returned.
        return [id, how](std::vector<Element> &scene, SceneRenderer &renderer) {
            Element &e = *find(scene, id);
            how(e);
            renderer.changed(e);
        };
    };
    // The ellipse's corners go from (60, 40) and (200, 150) to (35, 57) and (175, 167); the areas
    // must cover the pixels it leaves as well as those it reaches.
    QTest::newRow("move") << each(2, [](Element &e) {
        for (QPoint &p : e.points)
            p += QPoint(-25, 17);
    });
    QTest::newRow("recolour") << each(1, [](Element &e) { e.colour = 0x0080FF; });
    // The last rectangle's outline crosses the polyline, so repainting the polyline must leave
    // what lies above it intact.
    QTest::newRow("recolour beneath others") << each(4, [](Element &e) { e.colour = 0x000080; });
    QTest::newRow("wider line") << each(3, [](Element &e) { e.lineWidth = 7; });
    QTest::newRow("hide") << each(2, [](Element &e) { e.visible = false; });
    QTest::newRow("fill") << each(2, [](Element &e) { e.filled = true; });
    QTest::newRow("retext") << each(6, [](Element &e) { e.text = QStringLiteral("wider text"); });
    QTest::newRow("let the pointer through") << each(1, [](Element &e) { e.clickThrough = true; });
    QTest::newRow("remove") << Change([](std::vector<Element> &scene, SceneRenderer &renderer) {
        renderer.removed(*find(scene, 5));
        // Index 4 is id 5, the point element.
        scene.erase(scene.begin() + 4);
    });
    QTest::newRow("add") << Change([](std::vector<Element> &scene, SceneRenderer &renderer) {
        Element e;
        e.id = 50;
        e.kind = ElementKind::Rectangle;
        e.points = { { 5, 5 }, { 300, 235 } };
        e.colour = 0x20A020;
        scene.push_back(e);
        renderer.added(scene.back());
    });
}

// Whatever a change paints differently lies within the areas of the frames it gave the display.
void TestDisplays::framesCoverWhatChanged()
{
    QFETCH(std::function<void(std::vector<Element> &, SceneRenderer &)>, change);
    NoPointer facts;
    auto display = std::make_unique<ImageDisplay>(Screen);
    ImageDisplay &shown = *display;
    SceneRenderer renderer(facts, noLock, std::move(display));
    std::vector<Element> scene = elements();
    // Room for the eighth element that the "add" row pushes, so that the push doesn't move the
    // seven already there.
    scene.reserve(scene.size() + 1);
    for (const Element &e : scene)
        renderer.added(e);
    renderer.flush();
    const Drawn before = drawnAtOnce(scene);
    // Forgets the first frame, which draws the whole screen: with it counted, no changed pixel
    // could fall outside.
    shown.painted = QRegion();

    change(scene, renderer);
    renderer.flush();
    const Drawn after = drawnAtOnce(scene);
    QVERIFY(!shown.painted.isEmpty());
    int changed = 0, outside = 0;
    for (int y = 0; y < Screen.height(); ++y) {
        for (int x = 0; x < Screen.width(); ++x) {
            // A pixel is passed over only if both images agree, so a change in pointer input alone
            // still counts.
            if (before.colour.pixel(x, y) == after.colour.pixel(x, y)
                && before.input.pixel(x, y) == after.input.pixel(x, y))
                continue;
            ++changed;
            outside += !shown.painted.contains(QPoint(x, y));
        }
    }
    // A row that changed no pixel would pass the next check without testing anything.
    QVERIFY(changed > 0);
    QCOMPARE(outside, 0);
    // Covering the right areas doesn't prove they were painted right, so the colours are compared
    // with the reference too.
    QCOMPARE(differingPixels(shown.colour, after.colour), 0);
}

QTEST_MAIN(TestDisplays)
#include "tst_displays.moc"
