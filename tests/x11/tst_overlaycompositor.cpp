#include <QTest>
class T_tst_overlaycompositor : public QObject
{
    Q_OBJECT private slots : void none() { QSKIP("not written yet"); }
};
QTEST_MAIN(T_tst_overlaycompositor)
#include "tst_overlaycompositor.moc"
