/*
 * Runs a single Qt test slot that skips without checking anything.
 */
#include <QTest>
class T_tst_hitgrid : public QObject
{
    Q_OBJECT private slots : void none() { QSKIP("not written yet"); }
};
QTEST_MAIN(T_tst_hitgrid)
#include "tst_hitgrid.moc"
