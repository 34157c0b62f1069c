/*
 * Placeholder test class whose single slot skips, so nothing is checked.
 */
#include <QTest>
class T_tst_shapescanner : public QObject
{
    Q_OBJECT private slots : void none() { QSKIP("not written yet"); }
};
QTEST_MAIN(T_tst_shapescanner)
#include "tst_shapescanner.moc"
