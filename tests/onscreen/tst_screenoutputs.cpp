// The overlay on a desktop of several outputs side by side: the library's primary screen is the
// output at the origin of the desktop's layout, library coordinates run on across the others,
// and a click or a tap on an element of each output reaches the library at the element's place.
// Reads no frame; run on the desktops that have several outputs (KAVELO_TEST_DESKTOP).
#include "onscreensupport.h"

#include "library.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

#include <cstdlib>

using namespace onscreen;

namespace {

// The outputs as this program's own platform tells them, in the desktop's coordinates.
QList<QRect> outputs()
{
    QList<QRect> out;
    for (const QScreen *screen : QGuiApplication::screens())
        out << screen->geometry();
    return out;
}

// The output at the origin of the desktop's layout: the library's primary screen.
QRect outputAtOrigin()
{
    for (const QRect &output : outputs()) {
        if (output.topLeft() == QPoint(0, 0))
            return output;
    }
    return QRect();
}

} // namespace

class TestScreenOutputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void primaryScreenIsTheOutputAtTheOrigin();
    void everyOutputTakesThePointer_data();
    void everyOutputTakesThePointer();

private:
    BackgroundWindow m_background;
};

void TestScreenOutputs::initTestCase()
{
    startBackground(m_background);
    QVERIFY2(outputs().size() >= 2, "the desktop has a single output");
}

void TestScreenOutputs::init()
{
    Kavelo_Clear();
    desktop().movePointer(kavelo::store().renderer().primaryScreen().bottomRight());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    desktop().settle();
    m_background.notifications.clear();
}

// The library, the desktop's driver and the test's own platform agree on the outputs: the
// library's screen is the one at the layout's origin, and the layout is their union.
void TestScreenOutputs::primaryScreenIsTheOutputAtTheOrigin()
{
    const QRect primary = outputAtOrigin();
    QVERIFY2(!primary.isEmpty(), "no output at the origin of the layout");
    QCOMPARE(kavelo::store().renderer().primaryScreen(), QRect(QPoint(0, 0), primary.size()));
    QRect all;
    for (const QRect &output : outputs())
        all |= output;
    QCOMPARE(desktop().layout(), all);
}

void TestScreenOutputs::everyOutputTakesThePointer_data()
{
    QTest::addColumn<bool>("touch");
    QTest::newRow("click") << false;
    QTest::newRow("tap") << true;
}

// An element in the middle of each output, each of its own colour: the pointer or a finger there
// reaches that element, at that place in library coordinates.
void TestScreenOutputs::everyOutputTakesThePointer()
{
    QFETCH(bool, touch);
    if (touch && !desktop().touchMissing().isEmpty())
        QSKIP(qPrintable(desktop().touchMissing()));
    const QList<QRect> all = outputs();
    std::vector<ElementID> ids;
    for (int i = 0; i < all.size(); ++i) {
        const QPoint middle = all[i].center();
        const ElementID id = Kavelo_Rectangle(middle.x() - 20, middle.y() - 20, middle.x() + 20,
            middle.y() + 20, COLORREF(0x40 * (i + 1)));
        QVERIFY(id >= 0);
        QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0), KAVELO_OK);
        ids.push_back(id);
    }
    desktop().settle();
    for (int i = 0; i < all.size(); ++i) {
        const QPoint place = all[i].center() + QPoint(7, -5);
        if (touch)
            desktop().tap(place);
        else
            desktop().click(place);
        QTRY_VERIFY2(!m_background.mouse(ids[i]).empty()
                && m_background.mouse(ids[i]).back().message == WM_OVERLAYELEMENT_CLICK,
            qPrintable(QString("no click on the element of output %1").arg(i)));
        // Xwayland may put the pointer it makes of a touch a pixel beside it.
        const Notification click = m_background.mouse(ids[i]).back();
        const QPoint off = QPoint(click.x(), click.y()) - place;
        const int slack = touch && !libraryOnWayland() ? 1 : 0;
        QVERIFY2(std::abs(off.x()) <= slack && std::abs(off.y()) <= slack,
            qPrintable(QString("clicked at %1,%2").arg(click.x()).arg(click.y())));
        for (int other = 0; other < all.size(); ++other) {
            if (other != i)
                QVERIFY(m_background.mouse(ids[other]).empty());
        }
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        m_background.notifications.clear();
    }
    QCOMPARE(m_background.presses, 0);
}

QTEST_MAIN(TestScreenOutputs)
#include "tst_screenoutputs.moc"
