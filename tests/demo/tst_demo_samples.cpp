// The sample files the demo ships, run through the real library: every line of both scripts is
// accepted and the elements made before them stay, the ruler loads with its magenta background,
// and together the scripts use every drawing command, operation name, screen variable and keyword
// of the script language, but never CLEAR, which would remove what the user made with the demo.
#include "uKavelo.h"

#include <QtTest>

class TestDemoSamples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scriptRunsWithoutError_data();
    void scriptRunsWithoutError();
    void scriptsUseTheWholeLanguage();
    void rulerHasMagentaBackground();

private:
    static QString sampleText(const QString &name);
    QString m_startDir;
};

void TestDemoSamples::initTestCase()
{
    // The samples name ruler.bmp relative to the working directory, as the demo does.
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(KAVELO_DEMO_DIR)));
    QVERIFY(QFile::exists("ruler.bmp"));
}

void TestDemoSamples::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

QString TestDemoSamples::sampleText(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

void TestDemoSamples::scriptRunsWithoutError_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("TestScriptCommandFile.txt") << "TestScriptCommandFile.txt";
    QTest::newRow("Kavelo.script") << "Kavelo.script";
}

void TestDemoSamples::scriptRunsWithoutError()
{
    QFETCH(QString, file);
    Kavelo_Clear();
    const ElementID before = Kavelo_Point(1, 1, 0, 255);
    QVERIFY(before >= 0);
    QCOMPARE(Kavelo_ScriptCommandFile(file.toLatin1().constData()), KAVELO_OK);
    // The script made elements: the next id moved on by more than one.
    const ElementID after = Kavelo_Point(1, 1, 0, 255);
    QVERIFY2(after - before > 5, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
    // What was on the overlay before the script is still there.
    QCOMPARE(Kavelo_Operation(KAVELO_OP_SETVISIBLE, before, 1, 0, 0), KAVELO_OK);
}

void TestDemoSamples::scriptsUseTheWholeLanguage()
{
    const QString first = sampleText("TestScriptCommandFile.txt");
    const QString second = sampleText("Kavelo.script");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(second.contains("\r\n")); // one script with CR LF line ends

    QSet<QString> commands;
    QSet<QString> words;
    for (const QString &text : { first, second }) {
        for (QString line : text.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QStringList parts = line.toUpper().split(' ', Qt::SkipEmptyParts);
            commands.insert(parts.first());
            for (const QString &part : parts)
                words.insert(part);
        }
    }
    for (const char *command : { "POINT", "LINE", "RECTANGLE", "ELLIPSE", "POLYLINE", "TEXT",
             "BITMAPBYFILENAME", "OPERATION" })
        QVERIFY2(commands.contains(command), command);
    // CLEAR is the one command the samples leave out: the demo's "clear objects" runs it.
    QVERIFY(!commands.contains("CLEAR"));
    for (const char *word :
        { "OVERLAYELEMENT_OPERATION_ISFILLED", "OVERLAYELEMENT_OPERATION_SETTRANSPARENT",
            "OVERLAYELEMENT_OPERATION_SETCOLOR", "OVERLAYELEMENT_OPERATION_SETAUTOHIDE",
            "OVERLAYELEMENT_OPERATION_SETCLICKTHROUGH", "OVERLAYELEMENT_OPERATION_DELETE",
            "OVERLAYELEMENT_OPERATION_SETVISIBLE", "OVERLAYELEMENT_OPERATION_SETLINEWIDTH",
            "OVERLAYELEMENT_OPERATION_SETDRAGGABLE", "SCREENWIDTH", "SCREENHEIGHT", "SCREENCENTERX",
            "SCREENCENTERY", "PREVIOUSCREATEDELEMENT", "TRUE", "''RULER.BMP''" })
        QVERIFY2(words.contains(word), word);
}

void TestDemoSamples::rulerHasMagentaBackground()
{
    QImage ruler("ruler.bmp");
    QVERIFY(!ruler.isNull());
    QCOMPARE(ruler.pixel(0, 0), qRgb(255, 0, 255));
    QCOMPARE(ruler.pixel(ruler.width() - 1, ruler.height() - 1), qRgb(255, 0, 255));
    QVERIFY(ruler.pixel(ruler.width() / 2, ruler.height() / 2) != qRgb(255, 0, 255));
    const ElementID id = Kavelo_BitmapByFile(10, 10, "ruler.bmp", 16711935);
    QVERIFY(id >= 0);
}

QTEST_MAIN(TestDemoSamples)
#include "tst_demo_samples.moc"
