/*
 * Checks the frame that carries one command line as bytes: four magic bytes, a four-byte length,
 * then a payload ending in NUL. The decode table feeds hand-built bytes to the decoder, so it does
 * not depend on the encoder. The round-trip test then joins the two, and the last tests cover
 * cut-off frames and text over the limit.
 */
#include "forwardedframe.h"

#include <QTest>

#include <string>

using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(DecodedFrame::Status)

namespace {

// Writes the length lowest byte first, whatever the byte order of the machine: header(10) ends in
// 0A 00 00 00.
std::string header(uint32_t length)
{
    std::string bytes = "KVLF";
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

class TestForwardedFrame : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void roundTrip_data();
    void roundTrip();
    void everyPrefixIsIncomplete();
    void encodeRefusesOverLimit();
};

void TestForwardedFrame::decode_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<DecodedFrame::Status>("status");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("size");

    using S = DecodedFrame::Status;
    QTest::newRow("nothing yet") << ""s << S::Incomplete << ""s << 0;
    QTest::newRow("part of the magic") << "KV"s << S::Incomplete << ""s << 0;
    QTest::newRow("wrong magic") << "KVXF"s << S::Invalid << ""s << 0;
    QTest::newRow("wrong first byte") << "X"s << S::Invalid << ""s << 0;
    // The s suffix keeps the NUL inside the string, where a plain literal would end at it. The
    // size counts header and payload with the NUL, 8 + 4 = 12, while the line leaves the NUL out.
    QTest::newRow("text with NUL") << header(4) + "abc\0"s << S::Complete << "abc"s << 12;
    QTest::newRow("stops at first NUL") << header(6) + "ab\0cd\0"s << S::Complete << "ab"s << 14;
    QTest::newRow("no NUL: whole payload") << header(3) + "abc"s << S::Complete << "abc"s << 11;
    QTest::newRow("empty payload") << header(0) << S::Complete << ""s << 8;
    QTest::newRow("only NUL") << header(1) + "\0"s << S::Complete << ""s << 9;
    QTest::newRow("payload short") << header(10) + "abc"s << S::Incomplete << ""s << 0;
    // The size, 8 + 2 = 10, tells a caller where the next bytes begin, even if those look like
    // another frame.
    QTest::newRow("bytes after the frame unread")
        << header(2) + "a\0KVLFjunk"s << S::Complete << "a"s << 10;
    // A header alone decides: an allowed length waits for its payload, one byte more is refused
    // without waiting.
    QTest::newRow("at the limit, waiting") << header(1024 * 1024) << S::Incomplete << ""s << 0;
    QTest::newRow("over the limit") << header(1024 * 1024 + 1) << S::Invalid << ""s << 0;
    QTest::newRow("huge length") << header(0xFFFFFFFFu) << S::Invalid << ""s << 0;
}

void TestForwardedFrame::decode()
{
    QFETCH(std::string, bytes);
    QFETCH(DecodedFrame::Status, status);
    QFETCH(std::string, line);
    QFETCH(int, size);

    const DecodedFrame frame = DecodeForwardedFrame(bytes);
    QCOMPARE(frame.status, status);
    QCOMPARE(frame.line, line);
    // QCOMPARE wants both sides of one type, hence the cast.
    QCOMPARE(frame.size, std::size_t(size));
}

void TestForwardedFrame::roundTrip_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("joined arguments") << "POINT 50 50 1 255 "s;
    QTest::newRow("empty") << ""s;
    QTest::newRow("eight-bit") << "TEXT 1 1 ''\xC3\xA4\xFF'' ''Arial'' 9 0 0 255 "s;
    // One less than the maximum, because the closing NUL counts as payload.
    QTest::newRow("largest") << std::string(MaxForwardedPayload - 1, 'x');
}

void TestForwardedFrame::roundTrip()
{
    QFETCH(std::string, text);
    const std::string bytes = EncodeForwardedFrame(text);
    QCOMPARE(bytes.size(), ForwardedHeaderSize + text.size() + 1);
    QCOMPARE(bytes.back(), '\0');
    const DecodedFrame frame = DecodeForwardedFrame(bytes);
    QCOMPARE(frame.status, DecodedFrame::Status::Complete);
    QVERIFY(frame.line == text);
    QCOMPARE(frame.size, bytes.size());
}

void TestForwardedFrame::everyPrefixIsIncomplete()
{
    const std::string bytes = EncodeForwardedFrame("LINE 0 0 100 100 255 ");
    // Stops one short of the whole frame, so the longest prefix lacks just the closing NUL and
    // must still wait.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        QCOMPARE(DecodeForwardedFrame(std::string_view(bytes).substr(0, length)).status,
            DecodedFrame::Status::Incomplete);
}

void TestForwardedFrame::encodeRefusesOverLimit()
{
    QVERIFY(EncodeForwardedFrame(std::string(MaxForwardedPayload, 'x')).empty());
}

QTEST_GUILESS_MAIN(TestForwardedFrame)
#include "tst_forwardedframe.moc"
