/*
 * Fixes which texts ParseInteger32 takes as a 32-bit number: decimal with an optional sign, or hex
 * after $, x or 0x. Everything else in the table, blanks included, must give an empty result
 * rather than a part of the number.
 */
#include "integerparser.h"

#include <QTest>

class TestIntegerParser : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestIntegerParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("decimal") << "50" << true << 50;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("minus") << "-50" << true << -50;
    QTest::newRow("plus") << "+30" << true << 30;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit into an int before the minus is
    // applied.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("past largest") << "2147483648" << false << 0;
    QTest::newRow("past smallest") << "-2147483649" << false << 0;
    // Too long even for a 64-bit sum, so a parser that checks the range only at the end could wrap
    // around and miss it.
    QTest::newRow("far past 64 bits") << "99999999999999999999999" << false << 0;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x1f" << true << 31;
    QTest::newRow("X hex") << "X1F" << true << 31;
    QTest::newRow("0x hex") << "0x32" << true << 50;
    QTest::newRow("0X hex") << "0X32" << true << 50;
    // Hex digits are read as a bit pattern: 32 set bits give -1, although the same amount in
    // decimal is past the largest value.
    QTest::newRow("hex all bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex past 32 bits") << "$100000000" << false << 0;
    // A sign goes with decimal digits only.
    QTest::newRow("hex with sign") << "-$10" << false << 0;
    QTest::newRow("hex without digits") << "$" << false << 0;
    QTest::newRow("0x without digits") << "0x" << false << 0;
    QTest::newRow("bad hex digit") << "$1G" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("inner blank") << "5 0" << false << 0;
    QTest::newRow("leading blank") << " 5" << false << 0;
    QTest::newRow("word") << "fifty" << false << 0;
    QTest::newRow("decimal point") << "5.0" << false << 0;
    QTest::newRow("two signs") << "--5" << false << 0;
}

void TestIntegerParser::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);

    const auto parsed = ParseInteger32(text);
    QCOMPARE(parsed.has_value(), valid);
    // Invalid rows carry 0 as a filler, and an empty optional must not be dereferenced.
    if (valid)
        QCOMPARE(*parsed, value);
}

QTEST_GUILESS_MAIN(TestIntegerParser)
#include "tst_integerparser.moc"
