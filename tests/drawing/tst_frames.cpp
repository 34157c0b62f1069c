// Frames: what is told between two frames is drawn together in the next one, the first change
// after an idle spell at once and the next ones at most once a refresh; notes made on another
// thread while a frame paints end in the same pixels; moving and retexting elements in place
// draws exactly what making them again draws.
#include "elements.h"
#include "imagerenderer.h"
#include "pixelcounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using kavelo::Element;

using drawingtest::differingPixels;
using drawingtest::drawnPixels;

namespace {

const QRect Screen(0, 0, 640, 480);

Element filledBox(ElementID id, QPoint at, COLORREF colour)
{
    return elementtest::rectangle(
        at, at + QPoint(15, 15), { .id = id, .colour = colour, .filled = true });
}

// A tracker's box: an outline with a label under it, each a drawn element.
struct Box
{
    Element outline, label;
};

std::vector<Box> boxes(int count)
{
    std::vector<Box> made;
    for (int i = 0; i < count; ++i) {
        const QPoint at(10 + (i % 8) * 78, 10 + (i / 8) * 70);
        made.push_back({ elementtest::rectangle(
                             at, at + QPoint(60, 40), { .id = 2 * i + 1, .colour = 0x0000FF }),
            elementtest::text(at + QPoint(0, 42), QStringLiteral("box %1").arg(i),
                QStringLiteral("DejaVu Sans"), 12, { .id = 2 * i + 2, .colour = 0x00FF00 }) });
    }
    return made;
}

// Moves an element so that its first point is at to, the others with it.
void moveTo(Element &e, QPoint to)
{
    const QPoint by = to - e.points.front();
    for (QPoint &p : e.points)
        p += by;
}

// What a renderer told of elements at once, and painted whole, shows.
QImage madeAtOnce(const std::vector<Box> &scene, bool translucent)
{
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer fresh(facts, Screen);
    fresh.setTranslucent(translucent);
    for (const Box &box : scene) {
        fresh.added(box.outline);
        fresh.added(box.label);
    }
    fresh.repaintAll();
    return fresh.colour;
}

} // namespace

class TestFrames : public QObject
{
    Q_OBJECT

private slots:
    void aChangeAfterIdleIsDrawnAtOnce();
    void burstsEndAsMadeAtOnce_data();
    void burstsEndAsMadeAtOnce();
    void notesFromAnotherThreadWhileFramesPaint();
};

// The first change after an idle spell is drawn as soon as the renderer's event loop runs; what
// comes right after it waits for the next refresh and is then drawn as one frame.
void TestFrames::aChangeAfterIdleIsDrawnAtOnce()
{
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer renderer(facts, Screen);
    renderer.setRefreshRate(20); // 50 ms a frame: long beside one turn of the event loop
    QTest::qWait(120); // the first, empty frame, then an idle spell
    const uint64_t before = renderer.frames();
    Element e = filledBox(1, QPoint(100, 100), 0x0000FF);
    renderer.added(e);
    QCOMPARE(renderer.colour.pixel(105, 105), 0u); // only noted
    QCoreApplication::processEvents();
    QCOMPARE(renderer.frames(), before + 1);
    QCOMPARE(renderer.colour.pixel(105, 105), qRgb(255, 0, 0));

    // Many changes within the refresh: one frame, showing the last.
    for (int x = 0; x < 50; ++x) {
        moveTo(e, QPoint(200 + x, 100));
        renderer.changed(e);
    }
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents();
    if (waited.elapsed() < 40)
        QCOMPARE(renderer.frames(), before + 1); // waits for the refresh
    QTRY_COMPARE(renderer.frames(), before + 2);
    QCOMPARE(renderer.colour.pixel(105, 105), 0u);
    QCOMPARE(renderer.colour.pixel(255, 105), qRgb(255, 0, 0));
    QCOMPARE(drawnPixels(renderer.colour), 16 * 16);
    // Nothing more to draw: no more frames.
    QTest::qWait(120);
    QCOMPARE(renderer.frames(), before + 2);
}

void TestFrames::burstsEndAsMadeAtOnce_data()
{
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("opaque, replaced") << false << false;
    QTest::newRow("opaque, moved and retexted") << false << true;
    QTest::newRow("smoothed, replaced") << true << false;
    QTest::newRow("smoothed, moved and retexted") << true << true;
}

// Boxes with labels changed every frame, in two bursts between frames: replaced (removed and made
// again, new ids on top) or moved and retexted in place. After each frame the screen is what a
// renderer shows that was told of the boxes as they stand at once.
void TestFrames::burstsEndAsMadeAtOnce()
{
    QFETCH(bool, translucent);
    QFETCH(bool, inPlace);
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer renderer(facts, Screen);
    renderer.setTranslucent(translucent);
    std::vector<Box> scene = boxes(48);
    for (const Box &box : scene) {
        renderer.added(box.outline);
        renderer.added(box.label);
    }
    renderer.flush();
    ElementID nextId = ElementID(2 * scene.size()) + 1;
    for (int frame = 1; frame <= 12; ++frame) {
        for (int burst = 0; burst < 2; ++burst) {
            for (size_t i = 0; i < scene.size(); ++i) {
                Box &box = scene[i];
                const QPoint at = box.outline.points.front() + QPoint((frame + burst) % 3 - 1, 1);
                if (inPlace) {
                    // Every other frame the label alone changes, to a text of the same width.
                    if (frame % 2) {
                        moveTo(box.outline, at);
                        moveTo(box.label, at + QPoint(0, 42));
                    }
                    box.label.text = QStringLiteral("box %1 frame %2").arg(i).arg(frame % 10);
                    renderer.changed(box.outline);
                    renderer.changed(box.label);
                } else {
                    renderer.removed(box.outline);
                    renderer.removed(box.label);
                    moveTo(box.outline, at);
                    moveTo(box.label, at + QPoint(0, 42));
                    box.label.text = QStringLiteral("box %1 frame %2").arg(i).arg(frame % 10);
                    box.outline.id = nextId++;
                    box.label.id = nextId++;
                    renderer.added(box.outline);
                    renderer.added(box.label);
                }
            }
        }
        renderer.flush();
        const QImage expected = madeAtOnce(scene, translucent);
        QVERIFY(drawnPixels(expected) > 48 * 150);
        const int n = differingPixels(renderer.colour, expected);
        QVERIFY2(
            n == 0, qPrintable(QStringLiteral("frame %1: %2 pixels differ").arg(frame).arg(n)));
    }
}

// A host on another thread notes its changes under the call lock while the renderer's thread
// draws frames; once it stops, the last frame shows exactly its last state.
void TestFrames::notesFromAnotherThreadWhileFramesPaint()
{
    std::recursive_mutex callLock;
    drawingtest::NoPointer facts;
    drawingtest::ImageRenderer renderer(facts, Screen, [&](const std::function<void()> &call) {
        std::lock_guard lock(callLock);
        call();
    });
    std::vector<Box> scene = boxes(40);
    {
        std::lock_guard lock(callLock);
        for (const Box &box : scene) {
            renderer.added(box.outline);
            renderer.added(box.label);
        }
    }
    std::atomic<bool> done = false;
    std::thread host([&] {
        for (int frame = 0; frame < 40; ++frame) {
            {
                std::lock_guard lock(callLock);
                for (size_t i = 0; i < scene.size(); ++i) {
                    Box &box = scene[i];
                    moveTo(box.outline, box.outline.points.front() + QPoint(1, frame % 2));
                    moveTo(box.label, box.outline.points.front() + QPoint(0, 42));
                    box.label.text = QStringLiteral("%1:%2").arg(i).arg(frame);
                    renderer.changed(box.outline);
                    renderer.changed(box.label);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    host.join();
    QVERIFY(renderer.frames() > 1);
    renderer.flush();
    QCOMPARE(differingPixels(renderer.colour, madeAtOnce(scene, false)), 0);
}

QTEST_MAIN(TestFrames)
#include "tst_frames.moc"
