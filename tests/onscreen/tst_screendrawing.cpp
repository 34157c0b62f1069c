// Frames of the overlay as the desktop shows them: every kind of element where it was asked for
// and in its colour, the window beneath showing around it, and nothing left of an element once
// it is hidden, deleted or cleared. Written once, run on every desktop (KAVELO_TEST_DESKTOP).
#include "onscreensupport.h"

#include "library.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

using namespace onscreen;

namespace {

// Where the tests draw: the primary screen of the smallest desktop, but for a margin at the
// bottom and the right, where the desktop may draw its cursor (startBackground puts it in the
// corner).
const QRect testArea(0, 0, 620, 460);

QString at(QPoint p)
{
    return QString("%1,%2").arg(p.x()).arg(p.y());
}

// Across a line of one colour over the window beneath, pixel by pixel: the run of pixels exactly
// of the colour, or why the pixels are not exactly that run and the window beneath.
struct Across
{
    int first = -1, count = 0;
    QString fault;
};

Across across(const std::vector<QRgb> &pixels, const QColor &colour)
{
    Across run;
    const QRgb background = BackgroundWindow::colour().rgb();
    for (int i = 0; i < int(pixels.size()); ++i) {
        const QRgb p = pixels[size_t(i)] | 0xFF000000u;
        if (p == colour.rgb()) {
            if (run.count > 0 && run.first + run.count != i)
                run.fault = QString("a second run of the colour at %1").arg(i);
            if (run.count++ == 0)
                run.first = i;
        } else if (p != background && run.fault.isEmpty()) {
            run.fault = QString("pixel %1 is neither the colour nor the window beneath").arg(i);
        }
    }
    if (run.count == 0 && run.fault.isEmpty())
        run.fault = "no pixel of the colour";
    if (!run.fault.isEmpty()) {
        run.fault += ", across:";
        for (QRgb p : pixels)
            run.fault += QString(" %1").arg(p & 0xFFFFFF, 6, 16, QChar('0'));
    }
    return run;
}

} // namespace

class TestScreenDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void drawsEachKind_data();
    void drawsEachKind();
    void hiddenDeletedClearedLeaveNothing_data();
    void hiddenDeletedClearedLeaveNothing();
    void fillAndLineWidth();
    void bitmapKeyColourIsTransparent();
    void oneUnitLinesAreWholeDevicePixels_data();
    void oneUnitLinesAreWholeDevicePixels();
    void liveBurstsEndAsMadeAgain_data();
    void liveBurstsEndAsMadeAgain();

private:
    // Settles first, as a change made through the library reaches the desktop's frame only after a
    // while.
    QImage drawn()
    {
        desktop().settle();
        return desktop().primaryFrame();
    }
    int background(const QImage &image, const QRect &rect)
    {
        return count(image, rect, BackgroundWindow::colour());
    }

    // Registered with the library as the receiver of notifications, so it lives as long as the
    // test object.
    BackgroundWindow m_background;
    // Deletes its directory, and the bitmap in it, when the test object goes.
    QTemporaryDir m_dir;
    QString m_bitmap;
};

void TestScreenDrawing::initTestCase()
{
    // A ruler-like picture: magenta left half, red right half.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    for (int y = 0; y < 20; ++y) {
        for (int x = 20; x < 40; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    }
    m_bitmap = m_dir.filePath("ruler.bmp");
    QVERIFY(image.save(m_bitmap, "BMP"));
    startBackground(m_background);
    const QRect primary = kavelo::store().renderer().primaryScreen();
    QVERIFY(primary.width() >= 640 && primary.height() >= 480);
}

void TestScreenDrawing::init()
{
    if (!desktop().framesShown())
        QSKIP(qPrintable(desktop().framesMissing()));
    Kavelo_Clear();
    desktop().settle();
}

void TestScreenDrawing::drawsEachKind_data()
{
    QTest::addColumn<QByteArray>("line");
    // Red is the lowest byte, then green, then blue: 255 is red, 65280 green, 16711680 blue, and
    // 65535 is red plus green, yellow.
    QTest::addColumn<COLORREF>("colour");
    QTest::addColumn<QList<QPoint>>("on"); // the colour within a pixel of each
    QTest::addColumn<QList<QPoint>>("off"); // the background exactly at each
    QTest::addColumn<QRect>("textArea"); // texts: many pixels of the colour inside, none outside

    QTest::newRow("dot") << QByteArray("POINT 300 300 0 255") << COLORREF(255)
                         << QList<QPoint> { { 300, 300 }, { 301, 301 }, { 299, 299 } }
                         << QList<QPoint> { { 310, 300 }, { 300, 310 } } << QRect();
    // The off points (343,303) and (337,297) lie between the arms, so a filled square of the same
    // size would fail; (350,300) lies past the end of an arm.
    QTest::newRow("cross") << QByteArray("POINT 340 300 1 65280") << COLORREF(65280)
                           << QList<QPoint> { { 340, 300 }, { 344, 300 }, { 340, 296 } }
                           << QList<QPoint> { { 343, 303 }, { 337, 297 }, { 350, 300 } } << QRect();
    // The centre must show the background, which tells the ring from a filled dot.
    QTest::newRow("ring") << QByteArray("POINT 380 300 2 16711680") << COLORREF(16711680)
                          << QList<QPoint> { { 385, 300 }, { 375, 300 }, { 380, 295 } }
                          << QList<QPoint> { { 380, 300 }, { 392, 300 } } << QRect();
    QTest::newRow("line") << QByteArray("LINE 100 400 300 400 255") << COLORREF(255)
                          << QList<QPoint> { { 100, 400 }, { 200, 400 }, { 300, 400 } }
                          << QList<QPoint> { { 200, 403 }, { 200, 397 }, { 305, 400 } } << QRect();
    // The line holds the points where y is x + 100. The off points lie on the other diagonal of
    // the same square.
    QTest::newRow("diagonal") << QByteArray("LINE 100 200 200 300 65535") << COLORREF(65535)
                              << QList<QPoint> { { 150, 250 }, { 120, 220 } }
                              << QList<QPoint> { { 180, 220 }, { 120, 280 } } << QRect();
    QTest::newRow("rectangle") << QByteArray("RECTANGLE 100 50 200 120 65535") << COLORREF(65535)
                               << QList<QPoint> { { 100, 80 }, { 150, 50 }, { 200, 80 },
                                      { 150, 120 } }
                               << QList<QPoint> { { 150, 80 }, { 95, 80 }, { 205, 80 } } << QRect();
    // Same points as the row above: the two corners may come in either order.
    QTest::newRow("rectangle corners reversed")
        << QByteArray("RECTANGLE 200 120 100 50 65535") << COLORREF(65535)
        << QList<QPoint> { { 100, 80 }, { 150, 50 }, { 200, 80 }, { 150, 120 } }
        << QList<QPoint> { { 150, 80 }, { 95, 80 }, { 205, 80 } } << QRect();
    // The off points (252,52) and (348,118) lie just inside the corners of the bounding box, where
    // a rectangle would have colour but an ellipse has none.
    QTest::newRow("ellipse") << QByteArray("ELLIPSE 350 120 250 50 65280") << COLORREF(65280)
                             << QList<QPoint> { { 250, 85 }, { 350, 85 }, { 300, 50 },
                                    { 300, 120 } }
                             << QList<QPoint> { { 300, 85 }, { 252, 52 }, { 348, 118 } } << QRect();
    // The 3 is the number of points that follow. (450,85) is the middle of the straight way from
    // the last point back to the first, so a shape closed by mistake would fail there.
    QTest::newRow("polyline") << QByteArray("POLYLINE 3 400 50 500 50 500 120 255") << COLORREF(255)
                              << QList<QPoint> { { 450, 50 }, { 500, 85 }, { 400, 50 } }
                              << QList<QPoint> { { 450, 85 }, { 420, 100 } } << QRect();
    QTest::newRow("text") << QByteArray("TEXT 400 350 ''WWWW'' ''Liberation Sans'' 40 1 0 16711680")
                          << COLORREF(16711680) << QList<QPoint>() << QList<QPoint>()
                          << QRect(400, 350, 200, 50);
    // The text holds a single apostrophe, while doubled ones mark where a string begins and ends.
    QTest::newRow("text italic") << QByteArray(
        "TEXT 400 420 ''Let's DANCE'' ''Liberation Serif'' 24 0 1 255")
                                 << COLORREF(255) << QList<QPoint>() << QList<QPoint>()
                                 << QRect(398, 420, 200, 32);
}

void TestScreenDrawing::drawsEachKind()
{
    QFETCH(QByteArray, line);
    QFETCH(COLORREF, colour);
    QFETCH(QList<QPoint>, on);
    QFETCH(QList<QPoint>, off);
    QFETCH(QRect, textArea);
    const QColor c = colorOf(colour);

    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    QImage image = drawn();
    // Smoothed edges may put a thin stroke's colour one pixel aside, hence the radius of 1. The
    // off points below get no such leeway.
    for (QPoint p : on)
        QVERIFY2(coveredNearby(image, p, 1, c), qPrintable("no colour at " + at(p)));
    for (QPoint p : off)
        QVERIFY2(near(image.pixel(p), BackgroundWindow::colour()),
            qPrintable("no background at " + at(p)));
    if (!textArea.isNull()) {
        // Glyph shapes depend on the font, so only a lower bound is asked. The second count widens
        // the 200 by 50 area of the first text row to 260 by 110; equal counts mean that no glyph
        // spills over.
        QVERIFY(count(image, textArea, c) > 60);
        QCOMPARE(count(image, textArea.adjusted(-30, -30, 30, 30), c), count(image, textArea, c));
    }
    // Everything else is the window beneath, not black nor the desktop's empty background.
    QCOMPARE(count(image, testArea, Qt::black), 0);

    Kavelo_Clear();
    image = drawn();
    // An exact count: one leftover pixel among the 620 * 460 would fail it.
    QCOMPARE(background(image, testArea), testArea.width() * testArea.height());
}

// Each way of taking an element off the screen, for a filled rectangle, a wide line and an
// ellipse, alone in their tiles or beside an element that stays: the frame keeps no pixel of
// them, and the element that stays keeps all of its.
void TestScreenDrawing::hiddenDeletedClearedLeaveNothing_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : { "hide", "delete", "clear" })
        QTest::newRow(how) << QString(how);
}

void TestScreenDrawing::hiddenDeletedClearedLeaveNothing()
{
    QFETCH(QString, how);
    const ElementID rect = Kavelo_Rectangle(300, 100, 400, 180, 255);
    Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 1, 0, 0);
    const ElementID line = Kavelo_Line(60, 300, 260, 360, 16711680);
    Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 5, 0, 0);
    const ElementID ellipse = Kavelo_Ellipse(420, 250, 560, 330, 65280);
    Kavelo_Operation(KAVELO_OP_ISFILLED, ellipse, 1, 0, 0);
    // Its edges on even units: at a scale of 1.5 they lie on whole device pixels, where the frame's
    // logical pixels show it whole.
    const ElementID stays = Kavelo_Rectangle(450, 100, 549, 179, 65535);
    Kavelo_Operation(KAVELO_OP_ISFILLED, stays, 1, 0, 0);
    const QRect drawnArea(40, 80, 540, 300); // every element's pixels lie within
    QImage image = drawn();
    QCOMPARE(count(image, QRect(301, 101, 99, 79), Qt::red), 99 * 79);
    QVERIFY(count(image, QRect(60, 300, 201, 61), Qt::blue) > 400);
    QVERIFY(count(image, QRect(420, 250, 141, 81), Qt::green) > 7000);

    QVERIFY(takeOff(how, { rect, line, ellipse }));
    image = drawn();
    const int kept = how == "clear" ? 0 : 100 * 80;
    QCOMPARE(background(image, drawnArea), drawnArea.width() * drawnArea.height() - kept);
    QCOMPARE(count(image, QRect(450, 100, 100, 80), Qt::yellow), kept);

    if (how == "hide") {
        for (ElementID id : { rect, line, ellipse })
            QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 1, 0, 0), KAVELO_OK);
        image = drawn();
        QCOMPARE(count(image, QRect(301, 101, 99, 79), Qt::red), 99 * 79);
        QVERIFY(count(image, QRect(420, 250, 141, 81), Qt::green) > 7000);
    }
    if (how == "clear")
        QVERIFY(!kavelo::store().find(stays));
}

void TestScreenDrawing::fillAndLineWidth()
{
    const ElementID rect = Kavelo_Rectangle(100, 100, 200, 160, 255);
    const ElementID ellipse = Kavelo_Ellipse(300, 100, 400, 160, 65280);
    const ElementID line = Kavelo_Line(420, 130, 620, 130, 16711680);
    QImage image = drawn();
    // Before any change the shapes are outlines, and the line is thin enough to leave the pixel 3
    // below it free.
    QVERIFY(near(image.pixel(150, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(350, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(520, 133), BackgroundWindow::colour()));

    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 1, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, ellipse, 1, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 7, 0, 0), KAVELO_OK);
    image = drawn();
    QCOMPARE(count(image, QRect(101, 101, 99, 59), Qt::red), 99 * 59);
    QVERIFY(near(image.pixel(350, 130), Qt::green));
    QVERIFY(near(image.pixel(302, 102), BackgroundWindow::colour())); // outside the ellipse
    // Width 7 spreads evenly around y = 130, to about 127 and 133, so 128 and 132 are covered and
    // 137 is not.
    QVERIFY(near(image.pixel(520, 132), Qt::blue));
    QVERIFY(near(image.pixel(520, 128), Qt::blue));
    QVERIFY(near(image.pixel(520, 137), BackgroundWindow::colour()));

    // The way back matters too: the pixels that the fill and the wide line gave up must show the
    // window beneath again.
    QCOMPARE(Kavelo_Operation(KAVELO_OP_ISFILLED, rect, 0, 0, 0), KAVELO_OK);
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, line, 1, 0, 0), KAVELO_OK);
    image = drawn();
    QVERIFY(near(image.pixel(150, 130), BackgroundWindow::colour()));
    QVERIFY(near(image.pixel(520, 133), BackgroundWindow::colour()));
    // Radius 0 looks at this pixel alone, but covers accepts partial opacity, which a smoothed
    // thin line may have.
    QVERIFY(coveredNearby(image, QPoint(520, 130), 0, Qt::blue));
}

void TestScreenDrawing::bitmapKeyColourIsTransparent()
{
    // The last number is the key colour: 16711935 is 255 * 65536 + 255, the magenta of the
    // picture's left half.
    const QByteArray line = "BITMAPBYFILENAME 500 400 ''" + m_bitmap.toLocal8Bit() + "'' 16711935";
    QVERIFY(Kavelo_ScriptCommand(line.constData()) >= 0);
    const QImage image = drawn();
    // The picture's right half starts 20 pixels in, at x = 520, and must be drawn whole, while the
    // left half shows the window beneath.
    QCOMPARE(count(image, QRect(520, 400, 20, 20), Qt::red), 400);
    QCOMPARE(background(image, QRect(500, 400, 20, 20)), 400);
    // Reaches 10 pixels beyond the picture on each side, so magenta drawn outside its place would
    // show up too.
    QCOMPARE(count(image, QRect(490, 390, 60, 40), Qt::magenta), 0);
}

// At a fractional scale the overlay is drawn at the output's own device pixels: a level and an
// upright line one unit wide, at even and odd units (whose edges fall inside a device pixel at
// 1.5), cover whole device rows and columns fully in their colour, as many all along (the scale
// rounded: 2 at 1.5, as at 2), with the window beneath untouched beside them.
void TestScreenDrawing::oneUnitLinesAreWholeDevicePixels_data()
{
    QTest::addColumn<double>("changedTo"); // the scale the output is set to first; 0: none
    QTest::newRow("as the desktop started") << 0.0;
    // Set while the overlay is shown: it follows with buffers of the new size (one unit 1 device
    // pixel wide at 1.2, 2 at 1.6).
    QTest::newRow("changed to 1.2") << 1.2;
    QTest::newRow("changed to 1.6") << 1.6;
}

// The scale an output started with, set again when the test ends.
class ScaleChange
{
public:
    ScaleChange(double scale, double started)
        : m_started(started)
    {
        m_why = desktop().setScale(scale);
    }
    ~ScaleChange()
    {
        if (m_why.isEmpty() && !desktop().setScale(m_started).isEmpty())
            qWarning("the output's scale of %g could not be set again", m_started);
    }
    ScaleChange(const ScaleChange &) = delete;
    ScaleChange &operator=(const ScaleChange &) = delete;
    // Why the scale could not be changed, or an empty text.
    const QString &why() const { return m_why; }

private:
    double m_started;
    QString m_why;
};

void TestScreenDrawing::oneUnitLinesAreWholeDevicePixels()
{
    QFETCH(double, changedTo);
    if (const QString missing = desktop().fractionalScaleMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    std::optional<ScaleChange> change;
    if (changedTo > 0) {
        const QImage corner = desktop().nativeFrame(QRect(0, 0, 10, 10));
        QVERIFY(!corner.isNull());
        change.emplace(changedTo, corner.width() / 10.0);
        if (!change->why().isEmpty())
            QSKIP(qPrintable(change->why()));
    }
    const QRect area(100, 100, 200, 200);
    const QColor blue = colorOf(16711680), red = colorOf(255);
    const int levels[] = { 140, 161 }, uprights[] = { 180, 221 };
    for (int y : levels)
        QVERIFY(Kavelo_Line(110, y, 290, y, 16711680) >= 0);
    for (int x : uprights)
        QVERIFY(Kavelo_Line(x, 110, x, 290, 255) >= 0);
    desktop().settle();
    const QImage native = desktop().nativeFrame(area);
    QVERIFY(!native.isNull());
    const double scale = double(native.width()) / area.width();
    QCOMPARE(native.height(), native.width());
    if (changedTo > 0)
        QCOMPARE(native.width(), qRound(area.width() * changedTo));
    if (scale == std::floor(scale) && int(scale) % 2 == 1)
        QSKIP(qPrintable(QString("the output's scale is %1: at an odd whole scale a one-unit "
                                 "line's edges fall half-way into device pixels, smoothed (the "
                                 "kwin-scale1.5 desktop has a fractional scale)")
                             .arg(scale)));
    const int width = int(std::floor(scale + 0.5));
    // Each line is looked at across, over the eight units either side, all along a stretch
    // between its ends that no other line crosses: the level lines in columns, the upright ones
    // in rows (device pixels of the frame, whose top-left is the area's).
    auto check = [&](bool level, int at, const QColor &colour, int alongFrom, int alongTo) {
        const int origin = level ? area.top() : area.left();
        const int alongOrigin = level ? area.left() : area.top();
        const int from = int(std::ceil((at - 8 - origin) * scale));
        const int to = int(std::floor((at + 8 - origin) * scale));
        std::optional<Across> before;
        for (int along = int((alongFrom - alongOrigin) * scale);
             along < int((alongTo - alongOrigin) * scale); ++along) {
            std::vector<QRgb> pixels;
            for (int i = from; i < to; ++i)
                pixels.push_back(level ? native.pixel(along, i) : native.pixel(i, along));
            const Across run = across(pixels, colour);
            const QString where = QString("%1 line at %2, device %3 %4: ")
                                      .arg(level ? "level" : "upright")
                                      .arg(at)
                                      .arg(level ? "column" : "row")
                                      .arg(along);
            if (!run.fault.isEmpty())
                QFAIL(qPrintable(where + run.fault));
            if (run.count != width)
                QFAIL(qPrintable(
                    where + QString("%1 device pixels across, not %2").arg(run.count).arg(width)));
            if (before && before->first != run.first)
                QFAIL(qPrintable(where + "not in line with the pixels before"));
            before = run;
        }
    };
    for (int y : levels)
        check(true, y, blue, 120, 170);
    for (int x : uprights)
        check(false, x, red, 170, 280);
}

void TestScreenDrawing::liveBurstsEndAsMadeAgain_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("moved and retexted in place") << true;
    QTest::newRow("deleted and made again") << false;
}

// Boxes with labels changed in bursts of calls with no pause for the screen, as a live overlay
// changes them: once the calls end, the frame is exactly what making the boxes as they ended
// shows.
void TestScreenDrawing::liveBurstsEndAsMadeAgain()
{
    QFETCH(bool, inPlace);
    constexpr int Boxes = 12;
    auto position = [](int box, int burst) {
        return QPoint(20 + (box % 4) * 140 + burst % 7, 30 + (box / 4) * 130 + burst / 7);
    };
    auto label = [](int box, int burst) {
        return QByteArray("box ") + QByteArray::number(box) + " frame " + QByteArray::number(burst);
    };
    auto makeBox = [&](int box, int burst, ElementID &outline, ElementID &text) {
        const QPoint p = position(box, burst);
        outline = Kavelo_Rectangle(p.x(), p.y(), p.x() + 60, p.y() + 40, 255);
        text = Kavelo_Text(
            p.x(), p.y() + 42, label(box, burst).constData(), "Liberation Sans", 12, 0, 0, 65280);
    };
    ElementID outlines[Boxes], texts[Boxes];
    for (int box = 0; box < Boxes; ++box)
        makeBox(box, 0, outlines[box], texts[box]);
    constexpr int Bursts = 40;
    for (int burst = 1; burst <= Bursts; ++burst) {
        for (int box = 0; box < Boxes; ++box) {
            if (inPlace) {
                const QPoint p = position(box, burst);
                QCOMPARE(
                    Kavelo_Operation(KAVELO_OP_MOVETO, outlines[box], p.x(), p.y(), 0), KAVELO_OK);
                QCOMPARE(Kavelo_Operation(KAVELO_OP_MOVETO, texts[box], p.x(), p.y() + 42, 0),
                    KAVELO_OK);
                QCOMPARE(Kavelo_SetText(texts[box], label(box, burst).constData()), KAVELO_OK);
            } else {
                Kavelo_Operation(KAVELO_OP_DELETE, outlines[box], 0, 0, 0);
                Kavelo_Operation(KAVELO_OP_DELETE, texts[box], 0, 0, 0);
                makeBox(box, burst, outlines[box], texts[box]);
            }
        }
        if (burst % 10 == 0)
            QTest::qWait(3); // now and then a frame comes in the middle of the bursts
    }
    const QImage live = drawn().copy(testArea);

    Kavelo_Clear();
    QCOMPARE(background(drawn(), testArea), testArea.width() * testArea.height());
    for (int box = 0; box < Boxes; ++box)
        makeBox(box, Bursts, outlines[box], texts[box]);
    const QImage madeAgain = drawn().copy(testArea);
    // Outlines and labels drawn: many pixels show no window beneath.
    QVERIFY(madeAgain.width() * madeAgain.height() - background(madeAgain, madeAgain.rect())
        > Boxes * 300);
    int differing = 0;
    for (int y = 0; y < live.height(); ++y) {
        for (int x = 0; x < live.width(); ++x)
            differing += live.pixel(x, y) != madeAgain.pixel(x, y);
    }
    QCOMPARE(differing, 0);
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestScreenDrawing)
#include "tst_screendrawing.moc"
