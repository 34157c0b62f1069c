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

// The header of a line with its sender's folder.
std::string folderHeader(uint32_t lineLength, uint32_t folderLength)
{
    std::string bytes = "KVLD";
    for (const uint32_t length : { lineLength, folderLength })
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<ForwardedReply>)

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
    void decodeWithFolder_data();
    void decodeWithFolder();
    void encodeWithFolder_data();
    void encodeWithFolder();
    void reply_data();
    void reply();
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

void TestForwardedFrame::decodeWithFolder_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<DecodedFrame::Status>("status");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<std::string>("folder");

    using S = DecodedFrame::Status;
    const std::string limit(MaxForwardedFolder - 1, '/');
    QTest::newRow("line and folder")
        << folderHeader(4, 6) + "abc\0/home\0"s << S::Complete << "abc"s
        << "/home"s;
    QTest::newRow("root folder") << folderHeader(1, 2) + "\0/\0"s << S::Complete << ""s
                                 << "/"s;
    QTest::newRow("each part up to its NUL")
        << folderHeader(4, 6) + "a\0bc/x\0yzw"s << S::Complete << "a"s
        << "/x"s;
    QTest::newRow("folder at its bound") << folderHeader(1, MaxForwardedFolder) + "\0"s + limit
            + "\0"s << S::Complete << ""s << limit;
    QTest::newRow("header incomplete") << "KVLD\1\0\0\0\1\0"s << S::Incomplete << ""s
                                       << ""s;
    QTest::newRow("folder short") << folderHeader(2, 6) + "a\0/ho"s << S::Incomplete << ""s
                                  << ""s;
    QTest::newRow("folder over its bound")
        << folderHeader(1, MaxForwardedFolder + 1) << S::Invalid << ""s
        << ""s;
    QTest::newRow("line over its bound")
        << folderHeader(MaxForwardedPayload + 1, 2) << S::Invalid << ""s
        << ""s;
    QTest::newRow("relative folder") << folderHeader(2, 7) + "a\0slides\0"s << S::Invalid << ""s
                                     << ""s;
    QTest::newRow("empty folder") << folderHeader(2, 1) + "a\0\0"s << S::Invalid << ""s
                                  << ""s;
    QTest::newRow("no folder part") << folderHeader(2, 0) + "a\0"s << S::Invalid << ""s
                                    << ""s;
}

void TestForwardedFrame::decodeWithFolder()
{
    QFETCH(std::string, bytes);
    QFETCH(DecodedFrame::Status, status);
    QFETCH(std::string, line);
    QFETCH(std::string, folder);

    const DecodedFrame frame = DecodeForwardedFrame(bytes);
    QCOMPARE(frame.status, status);
    QVERIFY(frame.line == line);
    QVERIFY(frame.folder == folder);
    if (status == DecodedFrame::Status::Complete)
        QCOMPARE(frame.size, bytes.size());
}

void TestForwardedFrame::encodeWithFolder_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("folder");
    QTest::addColumn<bool>("encoded");
    QTest::newRow("a picture in the sender's folder") << "BITMAPBYFILENAME 1 1 ''logo.png'' 0 "s
                                                      << "/home/ann/slides"s << true;
    QTest::newRow("largest line and folder")
        << std::string(MaxForwardedPayload - 1, 'x')
        << "/" + std::string(MaxForwardedFolder - 2, 'f') << true;
    QTest::newRow("folder over its bound")
        << "CLEAR "s
        << "/" + std::string(MaxForwardedFolder - 1, 'f') << false;
    QTest::newRow("relative folder") << "CLEAR "s
                                     << "slides"s << false;
    QTest::newRow("line over its bound") << std::string(MaxForwardedPayload, 'x') << "/"s << false;
}

void TestForwardedFrame::encodeWithFolder()
{
    QFETCH(std::string, text);
    QFETCH(std::string, folder);
    QFETCH(bool, encoded);
    const std::string bytes = EncodeForwardedFrame(text, folder);
    QCOMPARE(!bytes.empty(), encoded);
    if (!encoded)
        return;
    QCOMPARE(bytes.size(), ForwardedFolderHeaderSize + text.size() + 1 + folder.size() + 1);
    // Every part of the message is needed before it counts.
    for (const std::size_t cut : { std::size_t(0), std::size_t(11), bytes.size() - 1 })
        QCOMPARE(DecodeForwardedFrame(std::string_view(bytes).substr(0, cut)).status,
            DecodedFrame::Status::Incomplete);
    const DecodedFrame frame = DecodeForwardedFrame(bytes + "KVLF");
    QCOMPARE(frame.status, DecodedFrame::Status::Complete);
    QVERIFY(frame.line == text);
    QVERIFY(frame.folder == folder);
    QCOMPARE(frame.size, bytes.size());
}

void TestForwardedFrame::reply_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::optional<ForwardedReply>>("reply");
    const auto answered = [](int32_t answer) {
        return std::optional<ForwardedReply>(ForwardedReply { true, answer });
    };
    QTest::newRow("an id") << "K\1\x2a\0\0\0"s << answered(42);
    QTest::newRow("zero") << "K\1\0\0\0\0"s << answered(0);
    QTest::newRow("an error code") << "K\1\xfa\xff\xff\xff"s << answered(-6);
    QTest::newRow("largest id") << "K\1\xff\xff\xff\x7f"s << answered(2147483647);
    QTest::newRow("run without an answer")
        << "K\0\0\0\0\0"s << std::optional<ForwardedReply>(ForwardedReply { true, {} });
    QTest::newRow("from a shell before answers")
        << "K"s << std::optional<ForwardedReply>(ForwardedReply { true, {} });
    QTest::newRow("folder not entered")
        << "D\0\0\0\0\0"s << std::optional<ForwardedReply>(ForwardedReply { false, {} });
    QTest::newRow("nothing") << ""s << std::optional<ForwardedReply>();
    QTest::newRow("cut short") << "K\1\x2a"s << std::optional<ForwardedReply>();
    QTest::newRow("unknown status") << "X\1\0\0\0\0"s << std::optional<ForwardedReply>();
    QTest::newRow("an answer without its flag")
        << "K\0\1\0\0\0"s << std::optional<ForwardedReply>();
    QTest::newRow("unknown flag") << "K\2\0\0\0\0"s << std::optional<ForwardedReply>();
}

void TestForwardedFrame::reply()
{
    QFETCH(std::string, bytes);
    QFETCH(std::optional<ForwardedReply>, reply);
    const std::optional<ForwardedReply> decoded = DecodeForwardedReply(bytes);
    QCOMPARE(decoded.has_value(), reply.has_value());
    if (!reply)
        return;
    QCOMPARE(decoded->ran, reply->ran);
    QCOMPARE(decoded->answer, reply->answer);
    if (bytes.size() == ForwardedReplySize)
        QVERIFY(EncodeForwardedReply(*reply) == bytes);
}

QTEST_GUILESS_MAIN(TestForwardedFrame)
#include "tst_forwardedframe.moc"
