// Auto-hide as both backends use it: an auto-hide element hides while the pointer is over it and
// comes back once the pointer has left it, whether the backend tells of the pointer's moves or
// the pointer stands still while the elements change under it (the timer's looks); elements that
// are not auto-hide, or hidden by operation, never hide; nothing is looked at while no element is
// auto-hide, nor once the display is gone; the looks run through the lock given.
#include "autohide.h"

#include <QCoreApplication>
#include <QTest>

#include <map>

using kavelo::AutoHide;
using kavelo::Element;

namespace {

// Elements as rectangles; what the store would do with the facts is done here: the element's
// state changes and auto-hide is told of it, as the renderer tells it of every change.
class Scene : public AutoHide::Scene
{
public:
    std::optional<QPoint> pointerNow() override
    {
        ++looks;
        return pointer;
    }
    void listedAt(QPoint position, std::vector<ElementID> &ids) override
    {
        for (const auto &[id, area] : areas) {
            if (area.contains(position))
                ids.push_back(id);
        }
    }
    bool pointerIsOver(ElementID id, QPoint position) override
    {
        auto it = areas.find(id);
        return it != areas.end() && it->second.contains(position);
    }
    void pointerOver(ElementID id, bool over) override
    {
        told.push_back({ id, over });
        Element &e = elements.at(id);
        e.autoHidden = over;
        autoHide->track(e);
    }

    Element &add(ElementID id, const QRect &area, bool autoHideOn = true)
    {
        Element &e = elements[id];
        e.id = id;
        e.autoHide = autoHideOn;
        areas[id] = area;
        autoHide->track(e);
        return e;
    }

    AutoHide *autoHide = nullptr;
    std::optional<QPoint> pointer;
    int looks = 0;
    std::map<ElementID, Element> elements;
    std::map<ElementID, QRect> areas;
    std::vector<std::pair<ElementID, bool>> told;
};

using Told = std::vector<std::pair<ElementID, bool>>;

} // namespace

class TestAutoHide : public QObject
{
    Q_OBJECT

    Scene m_scene;
    int m_locked = 0;
    QObject m_parent;
    std::unique_ptr<AutoHide> m_autoHide;

private slots:
    void init()
    {
        m_scene = Scene();
        m_locked = 0;
        m_autoHide = std::make_unique<AutoHide>(
            m_scene,
            [this](const std::function<void()> &call) {
                ++m_locked;
                call();
            },
            &m_parent);
        m_scene.autoHide = m_autoHide.get();
        m_autoHide->start();
    }
    void cleanup() { m_autoHide.reset(); }

    void hidesWhileThePointerIsOverIt()
    {
        m_scene.add(1, QRect(10, 10, 20, 20));
        m_scene.add(2, QRect(100, 10, 20, 20));
        m_autoHide->pointerAt(QPoint(15, 15));
        QCOMPARE(m_scene.told, (Told { { 1, true } }));
        QCOMPARE(m_autoHide->hidden(), (std::set<ElementID> { 1 }));
        // Within it, nothing changes; onto the other, the first comes back and the other hides,
        // although the first is not listed where the pointer is now.
        m_autoHide->pointerAt(QPoint(20, 25));
        QCOMPARE(m_scene.told.size(), size_t(1));
        m_autoHide->pointerAt(QPoint(105, 12));
        QCOMPARE(m_scene.told, (Told { { 1, true }, { 1, false }, { 2, true } }));
        QCOMPARE(m_autoHide->hidden(), (std::set<ElementID> { 2 }));
    }

    void onlyAutoHideElementsShownByOperationHide()
    {
        m_scene.add(1, QRect(0, 0, 50, 50), false);
        Element &hiddenByOperation = m_scene.add(2, QRect(0, 0, 50, 50));
        hiddenByOperation.visible = false;
        m_autoHide->track(hiddenByOperation);
        Element &switchedOff = m_scene.add(3, QRect(0, 0, 50, 50));
        switchedOff.autoHide = false;
        m_autoHide->track(switchedOff);
        m_autoHide->pointerAt(QPoint(5, 5));
        QVERIFY(m_scene.told.empty());
        QVERIFY(m_autoHide->hidden().empty());
    }

    // The pointer stands still: an element changed under it hides at the timer's next look, and
    // comes back once it is moved away; the timer's looks run through the lock.
    void elementsChangingUnderAStillPointer()
    {
        m_scene.pointer = QPoint(200, 200);
        m_scene.add(1, QRect(10, 10, 20, 20));
        QTRY_VERIFY(m_scene.looks > 0);
        QVERIFY(m_scene.told.empty());
        m_scene.areas[1] = QRect(190, 190, 20, 20);
        m_autoHide->track(m_scene.elements[1]);
        QTRY_COMPARE(m_scene.told, (Told { { 1, true } }));
        m_scene.areas[1] = QRect(10, 10, 20, 20);
        m_autoHide->track(m_scene.elements[1]);
        QTRY_COMPARE(m_scene.told, (Told { { 1, true }, { 1, false } }));
        QVERIFY(m_locked >= m_scene.looks);
    }

    // Without auto-hide elements, or once the display is gone, the pointer is not looked at.
    void looksOnlyWhileNeeded()
    {
        m_scene.pointer = QPoint(5, 5);
        QTest::qWait(3 * AutoHide::PollMs);
        QCOMPARE(m_scene.looks, 0);
        m_scene.add(1, QRect(0, 0, 10, 10));
        QTRY_VERIFY(m_scene.looks > 0);
        m_autoHide->clear();
        QTest::qWait(AutoHide::PollMs);
        int looks = m_scene.looks;
        QTest::qWait(3 * AutoHide::PollMs);
        QCOMPARE(m_scene.looks, looks);

        m_scene.add(2, QRect(0, 0, 10, 10));
        QTRY_VERIFY(m_scene.looks > looks);
        m_autoHide->stop();
        looks = m_scene.looks;
        QTest::qWait(3 * AutoHide::PollMs);
        QCOMPARE(m_scene.looks, looks);
    }

    // An element told about from another thread (a host's call) starts the timer on the
    // renderer's thread, through the lock.
    void trackedFromAnotherThread()
    {
        m_scene.pointer = QPoint(5, 5);
        Element e;
        e.id = 7;
        e.autoHide = true;
        m_scene.elements[7] = e;
        m_scene.areas[7] = QRect(0, 0, 10, 10);
        std::thread host([&] { m_autoHide->track(m_scene.elements[7]); });
        host.join();
        QTRY_COMPARE(m_scene.told, (Told { { 7, true } }));
        QVERIFY(m_locked > 0);
    }
};

QTEST_MAIN(TestAutoHide)
#include "tst_autohide.moc"
