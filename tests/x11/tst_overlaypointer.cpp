#include <QTest>
class T_tst_overlaypointer : public QObject
{
    Q_OBJECT private slots : void none() { QSKIP("not written yet"); }
};
QTEST_MAIN(T_tst_overlaypointer)
#include "tst_overlaypointer.moc"
