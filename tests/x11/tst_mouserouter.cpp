/*
 * Holds one Qt test slot, which skips and checks nothing.
 */
#include <QTest>
class T_tst_mouserouter : public QObject
{
    Q_OBJECT private slots : void none() { QSKIP("not written yet"); }
};
QTEST_MAIN(T_tst_mouserouter)
#include "tst_mouserouter.moc"
