// The shell's window under a real window manager: its outer size, frame included, is 803 x 359,
// and the frame is centred on the screen.
#include "framedwindow.h"
#include "uKaveloSDKShell.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace framedwindow;

class TestShellFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outerSizeAndCentred_data();
    void outerSizeAndCentred();
};

void TestShellFrame::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestShellFrame::outerSizeAndCentred_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    // Started with a line, the window starts minimised; restored, it has the same frame.
    QTest::newRow("started minimised") << QStringList { "POINT", "50", "50", "1", "255" };
}

void TestShellFrame::outerSizeAndCentred()
{
    QFETCH(QStringList, arguments);
    TSDKShellForm form(arguments, [] {});
    form.show();
    if (!arguments.isEmpty()) {
        QTRY_VERIFY(form.isMinimized());
        form.showNormal();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(!frameExtents(form).isNull());
    const QMargins frame = frameExtents(form);
    // The frame of this window manager differs from the one assumed before it is known.
    QVERIFY(frame.left() != 4 || frame.top() != 31);

    QTRY_COMPARE(outerArea(form).size(), QSize(803, 359));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_VERIFY2(centred(outerArea(form), screen),
        qPrintable(QStringLiteral("frame at %1,%2")
                       .arg(outerArea(form).left())
                       .arg(outerArea(form).top())));
    QCOMPARE(form.size(), QSize(803, 359).shrunkBy(frame));
    QCOMPARE(form.ScriptEditComboBox->width(), 795);
}

QTEST_MAIN(TestShellFrame)
#include "tst_shellframe.moc"
