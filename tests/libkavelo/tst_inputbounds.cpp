// The bounds on what enters the library: pictures checked before decoding and their memory, files
// that are no regular files, the memory budget, the element count, the end of the id range, and
// calls that run out of memory.
#include "inputlimits.h"
#include "overlaycore.h"
#include "picturecheck.h"
#include "scriptinterpreter.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace kavelo;

namespace {

constexpr COLORREF Magenta = 16711935;

struct ProbeRun
{
    bool finished = false;
    int result = 0;
    long riseKiB = 0;
};

// Runs the memory probe with the arguments given.
ProbeRun probe(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(KAVELO_MEMORYPROBE, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 2)
        return {};
    return { true, words[0].toInt(), words[1].toLong() };
}

// A one-bit picture of the given side, black but for one white pixel at 'white'.
QByteArray monoPng(int side, QPoint white)
{
    QImage image(side, side, QImage::Format_Mono);
    image.fill(0);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    image.setPixel(white, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray jpegSegment(uint8_t marker, const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    return QByteArray("\xFF") + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
}

// A grey Huffman-coded baseline JPEG of components at full resolution, its entropy-coded data as
// short as it may be (each block's DC and AC codes one bit each), in one interleaved scan or in a
// scan per component.
QByteArray greyJpeg(int width, int height, int components, bool scanPerComponent)
{
    QByteArray out("\xFF\xD8");
    out += jpegSegment(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
    QByteArray frame;
    frame += char(8);
    frame += char(height >> 8) + QByteArray(1, char(height & 0xFF));
    frame += char(width >> 8) + QByteArray(1, char(width & 0xFF));
    frame += char(components);
    for (int c = 0; c < components; ++c)
        frame += QByteArray(1, char(c + 1)) + char(0x11) + char(0);
    out += jpegSegment(0xC0, frame);
    // One code of one bit in each table: DC difference 0, and end of block.
    const QByteArray oneCode = QByteArray(1, 1) + QByteArray(15, 0) + QByteArray(1, 0);
    out += jpegSegment(0xC4, QByteArray(1, 0x00) + oneCode + QByteArray(1, 0x10) + oneCode);
    const int64_t blocks = int64_t((width + 7) / 8) * ((height + 7) / 8);
    const int scans = scanPerComponent ? components : 1;
    const int perScan = scanPerComponent ? 1 : components;
    for (int scan = 0; scan < scans; ++scan) {
        QByteArray header(1, char(perScan));
        for (int c = 0; c < perScan; ++c)
            header += QByteArray(1, char(scan + c + 1)) + char(0);
        header += QByteArray("\x00\x3F\x00", 3);
        out += jpegSegment(0xDA, header);
        out += QByteArray(qsizetype((blocks * 2 * perScan + 7) / 8 + 1), 0);
    }
    return out + "\xFF\xD9";
}

// An XPM of the given size with colours entries, four characters a pixel.
QByteArray manyColourXpm(int width, int height, int colours)
{
    const auto code = [](int i) {
        QByteArray chars(4, ' ');
        for (char &c : chars) {
            c = char('#' + i % 90); // '#' .. '|' : no quote or backslash is reached
            if (c >= '"')
                c += c >= '\\' - 1 ? 2 : 0;
            i /= 90;
        }
        return chars;
    };
    QByteArray out = "/* XPM */\nstatic char *x[] = {\n\"" + QByteArray::number(width) + ' '
        + QByteArray::number(height) + ' ' + QByteArray::number(colours) + " 4\",\n";
    for (int i = 0; i < colours; ++i)
        out += '"' + code(i) + " c #" + QByteArray::number(0x100000 + i % 0xEFFFFF, 16) + "\",\n";
    QByteArray row;
    for (int x = 0; x < width; ++x)
        row += code(x * 7 % colours);
    for (int y = 0; y < height; ++y)
        out += '"' + row + "\",\n";
    return out + "};\n";
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestInputBounds : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<OverlayCore> m_core;

private slots:
    void init()
    {
        m_core = std::make_unique<OverlayCore>();
        m_core->setRenderer(std::make_unique<HeadlessRenderer>());
    }

    void cleanup() { m_core.reset(); }

    // Every kept malformed picture is refused before the reader allocates for what it claims.
    void malformedPicturesAreRefusedCheaply_data()
    {
        QTest::addColumn<QString>("file");
        const QDir dir(KAVELO_BITMAP_REGRESSIONS);
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 20);
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void malformedPicturesAreRefusedCheaply()
    {
        QFETCH(QString, file);
        const ProbeRun run = probe({ "bitmap", file });
        QVERIFY2(run.finished, "the probe did not finish");
        QCOMPARE(run.result, KAVELO_ERR_FILE);
        // Reading the file and loading an image plugin, nothing of what the file claims.
        QVERIFY2(run.riseKiB < 32 * 1024, qPrintable(QString::number(run.riseKiB)));
    }

    void legalPictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exactColours");
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        image.setPixel(3, 2, qRgb(0, 0, 0));
        for (const char *format : { "png", "bmp", "jpeg", "ico", "xpm", "ppm" }) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, format));
            QTest::newRow(format) << bytes << (QByteArray(format) != "jpeg");
        }
        for (const char *format : { "pbm", "pgm", "xbm" }) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.convertToFormat(QImage::Format_Mono).save(&buffer, format));
            QTest::newRow(format) << bytes << false;
        }
        QImage withText = image;
        withText.setText("Comment", QString(5000, 'x'));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(withText.save(&buffer, "PNG"));
        QTest::newRow("png with text chunks") << bytes << true;
        static const char gif[] = "GIF89a\x07\0\x05\0\x80\0\0\xff\0\xff\0\0\0,\0\0\0\0\x07"
                                  "\0\x05\0\0\x02\x07\x84\x8f\xa9\xcb\x0d\x63\x0a\0;";
        QTest::newRow("gif") << QByteArray(gif, sizeof gif - 1) << false;
    }

    // The formats read here, each with a small well-formed file.
    void legalPictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exactColours);
        const QString name = m_dir.filePath("legal");
        QVERIFY(writeFile(name, bytes));
        const ElementID id = m_core->addBitmap(1, 2, name, Magenta);
        QVERIFY2(id >= 0, qPrintable(QString::number(id)));
        const QImage &picture = m_core->find(id)->image;
        QCOMPARE(picture.size(), QSize(7, 5));
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
        if (exactColours) {
            QCOMPARE(picture.pixel(0, 0), 0u); // the key colour is transparent
            QCOMPARE(picture.pixel(3, 2), qRgb(0, 0, 0));
        }
    }

    // Pictures whose decoding takes more than their pixels: the budget counts what the reader
    // holds on the way (a JPEG's coefficients over several scans, an XPM's colour table), so
    // that one it cannot take is refused before decoding and one it takes stays within it.
    void heavyPicturesKeepToTheBudget_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::newRow("jpeg 5000 square in one scan") << greyJpeg(5000, 5000, 3, false) << 0;
        QTest::newRow("jpeg 5000 square, a scan per colour")
            << greyJpeg(5000, 5000, 3, true) << int(KAVELO_ERR_NO_ROOM);
        QTest::newRow("jpeg 3000 square, a scan per colour") << greyJpeg(3000, 3000, 3, true) << 0;
        QByteArray claiming = greyJpeg(5000, 5000, 1, false);
        claiming
            = claiming.left(claiming.indexOf("\xFF\xDA") + 10) + QByteArray(100, 0) + "\xFF\xD9";
        QTest::newRow("jpeg claiming 5000 square in 300 bytes") << claiming << int(KAVELO_ERR_FILE);
        QTest::newRow("xpm 1000 square with a million colours")
            << manyColourXpm(1000, 1000, 1000000) << 0;
        QTest::newRow("xpm 1 square with 1.8 million colours")
            << manyColourXpm(1, 1, 1800000) << int(KAVELO_ERR_FILE);
    }

    void heavyPicturesKeepToTheBudget()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        const QString name = m_dir.filePath("heavy");
        QVERIFY(writeFile(name, bytes));
        QVERIFY(bytes.size() <= limits::MaxPictureFileBytes);
        const ProbeRun run = probe({ "bitmap", name });
        QVERIFY2(run.finished, "the probe did not finish");
        QCOMPARE(run.result < 0 ? run.result : 0, result);
        const PictureCheck::Result checked = PictureCheck::check(bytes);
        const int64_t counted = int64_t(checked.size.width()) * checked.size.height()
                * (4 + checked.transientBytesPerPixel)
            + bytes.size() + checked.transientBytes;
        qInfo("%s: result %d, peak rise %ld KiB, counted %lld KiB", QTest::currentDataTag(),
            run.result, run.riseKiB, qlonglong(counted / 1024));
        if (result == 0) {
#if !defined(__SANITIZE_ADDRESS__)
            // (AddressSanitizer's zones around each allocation are no part of the picture's.)
            QVERIFY(run.riseKiB * 1024 <= counted);
#endif
        } else
            QVERIFY2(run.riseKiB < 32 * 1024 + bytes.size() / 1024,
                qPrintable(QString::number(run.riseKiB)));
    }

    void identicalPicturesAreShared()
    {
        const QString name = m_dir.filePath("shared.png");
        QVERIFY(writeFile(name, monoPng(512, QPoint(1, 1))));
        constexpr int64_t Picture = 512 * 512 * 4;
        const int64_t empty = m_core->memoryUsed();
        const ElementID first = m_core->addBitmap(0, 0, name, Magenta);
        const int64_t share = m_core->memoryUsed() - empty - Picture; // the element itself
        QVERIFY(share > 0 && share < 1024);
        const ElementID second = m_core->addBitmap(9, 9, name, Magenta);
        QCOMPARE(m_core->memoryUsed(), empty + Picture + 2 * share);
        const ElementID otherKey = m_core->addBitmap(9, 9, name, 0);
        QCOMPARE(m_core->memoryUsed(), empty + 2 * Picture + 3 * share);
        QVERIFY(first >= 0 && second >= 0 && otherKey >= 0);
        QCOMPARE(m_core->find(first)->image.constBits(), m_core->find(second)->image.constBits());
        QVERIFY(
            m_core->find(first)->image.constBits() != m_core->find(otherKey)->image.constBits());
        QCOMPARE(m_core->operation(KAVELO_OP_DELETE, first, 0), KAVELO_OK);
        QCOMPARE(m_core->memoryUsed(), empty + 2 * Picture + 2 * share);
        QCOMPARE(m_core->operation(KAVELO_OP_DELETE, second, 0), KAVELO_OK);
        QCOMPARE(m_core->operation(KAVELO_OP_DELETE, otherKey, 0), KAVELO_OK);
        QCOMPARE(m_core->memoryUsed(), empty);
    }

    // A 4 KB file that holds a picture of 128 MiB: allowed once, shared when repeated, and a
    // second such picture waits until memory is given back.
    void pictureMemoryBudget()
    {
        const QString big = m_dir.filePath("big.png");
        const QString other = m_dir.filePath("other.png");
        QVERIFY(writeFile(big, monoPng(5792, QPoint(0, 0))));
        QVERIFY(writeFile(other, monoPng(5792, QPoint(1, 0))));
        QVERIFY(QFileInfo(big).size() < 64 * 1024);
        const ElementID first = m_core->addBitmap(0, 0, big, Magenta);
        QVERIFY(first >= 0);
        QVERIFY(m_core->addBitmap(5, 5, big, Magenta) >= 0);
        QCOMPARE(m_core->addBitmap(0, 0, other, Magenta), KAVELO_ERR_NO_ROOM);
        QVERIFY(m_core->memoryUsed() <= limits::MemoryBudgetBytes);
        QCOMPARE(m_core->clear(), KAVELO_OK);
        QCOMPARE(m_core->memoryUsed(), 0);
        QVERIFY(m_core->addBitmap(0, 0, other, Magenta) >= 0);
    }

    // What the largest legal picture costs in a process of its own.
    void largestPictureStaysUnderTheCap()
    {
        const QString big = m_dir.filePath("largest.png");
        QVERIFY(writeFile(big, monoPng(5792, QPoint(3, 3))));
        const ProbeRun run = probe({ "bitmap", big });
        QVERIFY2(run.finished, "the probe did not finish");
        QVERIFY(run.result >= 0);
        qInfo(
            "a 5792 x 5792 one-bit picture raised the peak resident size by %ld KiB", run.riseKiB);
        QVERIFY(run.riseKiB < 256 * 1024);
    }

    void callsOutOfMemoryReturnACode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<long>("maxRiseKiB");
        // The points cannot be copied under the limit: a code, not an abort.
        QTest::newRow("polyline") << "polyline-lowmem" << int(KAVELO_ERR_NO_ROOM) << 4096L;
        // The argument count is known without collecting the words.
        QTest::newRow("long line") << "line-lowmem" << int(KAVELO_ERR_ARGUMENT_COUNT) << 4096L;
    }

    void callsOutOfMemoryReturnACode()
    {
        QFETCH(QString, mode);
        QFETCH(int, result);
        QFETCH(long, maxRiseKiB);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves its shadow memory beyond any address-space cap");
#endif
        const ProbeRun run = probe({ mode });
        QVERIFY2(run.finished, "the probe did not finish");
        QCOMPARE(run.result, result);
        QVERIFY2(run.riseKiB < maxRiseKiB, qPrintable(QString::number(run.riseKiB)));
    }

    // Names swapped for something that is no regular file are refused at once, for pictures and
    // script files alike.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("readable");
        const QString fifo = m_dir.filePath("fifo");
        QVERIFY(QFile::exists(fifo) || mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString regular = m_dir.filePath("regular");
        QImage image(3, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(regular, "PNG"));
        QTest::newRow("fifo") << fifo << false;
        QTest::newRow("link to a fifo") << fifo + "@" << false;
        QTest::newRow("character device") << "/dev/zero" << false;
        QTest::newRow("folder") << m_dir.path() << false;
        QTest::newRow("link to a regular file") << regular + "@" << true;
    }

    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, target);
        QFETCH(bool, readable);
        QString name = target;
        if (target.endsWith('@')) {
            name = m_dir.filePath("link");
            QFile::remove(name);
            QVERIFY(QFile::link(target.chopped(1), name));
        }
        const ElementID id = m_core->addBitmap(0, 0, name, Magenta);
        QCOMPARE(id >= 0, readable);
        if (!readable)
            QCOMPARE(id, KAVELO_ERR_FILE);
        // The picture is no script: its lines fail, but the file is read.
        const int script = ScriptInterpreter(*m_core).runFile(name);
        QCOMPARE(script == KAVELO_ERR_FILE, !readable);
    }

    void scriptFileBounds()
    {
        const QString big = m_dir.filePath("big.script");
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(limits::MaxScriptFileBytes + 1)); // sparse: no disk used
        file.close();
        QCOMPARE(ScriptInterpreter(*m_core).runFile(big), KAVELO_ERR_FILE);

        // A line beyond the line bound is skipped unread; the lines around it run.
        const QString lines = m_dir.filePath("lines.script");
        QVERIFY(writeFile(lines,
            "POINT 1 1 0 255\nPOINT " + QByteArray(qsizetype(limits::MaxScriptLineBytes), '1')
                + " 1 0 255\nPOINT 2 2 0 255"));
        QCOMPARE(ScriptInterpreter(*m_core).runFile(lines), KAVELO_ERR_INVALID_ARGUMENT);
        QCOMPARE(m_core->elements().size(), size_t(2));
    }

    // A script file that grows to 4 GiB once its first line ran is read only as long as it was
    // when opened: the lines within it run, a line that its size cut does not.
    void growingScriptFile_data()
    {
        QTest::addColumn<QByteArray>("opened");
        QTest::addColumn<QByteArray>("appended");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("elements");
        QTest::newRow("ending with its last line")
            << QByteArray("POINT 1 1 0 255\nPOINT 2 2 0 255\n") << QByteArray("POINT 3 3 0 255\n")
            << int(KAVELO_OK) << 2;
        QTest::newRow("within a line") << QByteArray("POINT 1 1 0 255\nPOINT 2 2 0 2")
                                       << QByteArray("55\n") << int(KAVELO_ERR_FILE) << 1;
    }

    void growingScriptFile()
    {
        QFETCH(QByteArray, opened);
        QFETCH(QByteArray, appended);
        QFETCH(int, result);
        QFETCH(int, elements);
        const QString name = m_dir.filePath("growing.script");
        QVERIFY(writeFile(name, opened));
        // The first element made grows the file: it is open by then.
        class Growing : public HeadlessRenderer
        {
        public:
            Growing(const QString &name, const QByteArray &appended)
                : m_name(name)
                , m_appended(appended)
            { }
            void added(const Element &) override
            {
                if (m_grown)
                    return;
                m_grown = true;
                QFile file(m_name);
                if (file.open(QIODevice::Append))
                    file.write(m_appended);
                file.close();
                file.resize(qint64(4) << 30); // sparse: no disk used
            }

        private:
            QString m_name;
            QByteArray m_appended;
            bool m_grown = false;
        };
        m_core->setRenderer(std::make_unique<Growing>(name, appended));
        QCOMPARE(ScriptInterpreter(*m_core).runFile(name), result);
        QCOMPARE(m_core->elements().size(), size_t(elements));
        QCOMPARE(QFileInfo(name).size(), qint64(4) << 30);
        QFile::remove(name);
    }

    // The memory budget counts points and texts: a stream of the largest polylines is refused
    // once the budget is spent, and a clear gives it all back.
    void memoryBudgetOfPointsAndTexts()
    {
        const size_t count = size_t(limits::MaxPolylinePoints);
        ElementID last = 0;
        int made = 0;
        while ((last = m_core->addPolyline(std::vector<QPoint>(count), 1)) >= 0)
            ++made;
        QCOMPARE(last, KAVELO_ERR_NO_ROOM);
        const int64_t each = int64_t(count * sizeof(QPoint));
        // The grid's pool is kept aside from what the elements may hold.
        QCOMPARE(made, int((limits::MemoryBudgetBytes - limits::GridPoolBytes) / each));
        QVERIFY(m_core->memoryUsed() <= limits::MemoryBudgetBytes);
        QCOMPARE(m_core->addText(0, 0, QString(1000, 'x'), "Sans", 10, false, false, 0) < 0,
            m_core->memoryUsed() + 2000 > limits::MemoryBudgetBytes);
        QCOMPARE(m_core->clear(), KAVELO_OK);
        QCOMPARE(m_core->memoryUsed(), 0);
        QVERIFY(m_core->addPolyline(std::vector<QPoint>(count), 1) >= 0);
    }

    void elementCountBound()
    {
        for (size_t i = 0; i < limits::MaxElements; ++i)
            QVERIFY(m_core->addPoint(int(i), 0, 0, 0) == ElementID(i));
        const ElementID next = m_core->nextId();
        QCOMPARE(m_core->addLine(0, 0, 1, 1, 0), KAVELO_ERR_NO_ROOM);
        QCOMPARE(m_core->nextId(), next); // a refused element uses up no id
        QCOMPARE(m_core->operation(KAVELO_OP_DELETE, 17, 0), KAVELO_OK);
        QCOMPARE(m_core->addLine(0, 0, 1, 1, 0), next);
    }

    void lastIdIsHandedOut()
    {
        m_core->setNextId(INT32_MAX - 1);
        QCOMPARE(m_core->addPoint(0, 0, 0, 0), INT32_MAX - 1);
        QCOMPARE(m_core->addPoint(0, 0, 0, 0), INT32_MAX);
        QCOMPARE(m_core->previousElement(), std::optional<ElementID>(INT32_MAX));
        QCOMPARE(m_core->addPoint(0, 0, 0, 0), KAVELO_ERR_OUT_OF_IDS);
        QCOMPARE(m_core->addRectangle(0, 0, 1, 1, 0), KAVELO_ERR_OUT_OF_IDS);
        QCOMPARE(m_core->previousElement(), std::nullopt);
        QCOMPARE(m_core->elements().size(), size_t(2));
    }
};

QTEST_MAIN(TestInputBounds)
#include "tst_inputbounds.moc"
