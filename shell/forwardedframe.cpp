/*
 * Converts command lines and replies to and from their bytes, without doing any I/O.
 * DecodeForwardedFrame keeps no state, so a reader can call it again on the same growing buffer
 * until the status is no longer Incomplete. Both directions build their numbers byte by byte
 * through readLength and appendLength, which makes the format independent of the machine's byte
 * order.
 */
#include "forwardedframe.h"

#include <algorithm>

namespace {

constexpr std::string_view LineMagic("KVLF", 4);
constexpr std::string_view FolderMagic("KVLD", 4);

uint32_t readLength(std::string_view bytes)
{
    uint32_t length = 0;
    // Goes from the highest byte down: the bytes 01 02 00 00 give 0x0201, which is 513. The caller
    // must have checked that four bytes are there.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length;
}

void appendLength(std::string &bytes, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
}

std::string_view upToNul(std::string_view part)
{
    return part.substr(0, part.find('\0'));
}

} // namespace

DecodedFrame DecodeForwardedFrame(std::string_view bytes)
{
    DecodedFrame frame;
    // Just the bytes that have arrived are compared: "KV" fits both magics and waits for more,
    // while "KX" is refused at once.
    const std::size_t known = std::min(bytes.size(), LineMagic.size());
    const bool line = bytes.substr(0, known) == LineMagic.substr(0, known);
    const bool folder = bytes.substr(0, known) == FolderMagic.substr(0, known);
    if (!line && !folder) {
        frame.status = DecodedFrame::Status::Invalid;
        return frame;
    }
    const std::size_t headerSize = folder ? ForwardedFolderHeaderSize : ForwardedHeaderSize;
    if (bytes.size() < headerSize)
        return frame;

    const uint32_t lineLength = readLength(bytes.substr(4));
    const uint32_t folderLength = folder ? readLength(bytes.substr(8)) : 0;
    // Checked before the body has arrived, so an oversized length is not buffered for, and the sum
    // below cannot overflow.
    if (lineLength > MaxForwardedPayload || folderLength > MaxForwardedFolder) {
        frame.status = DecodedFrame::Status::Invalid;
        return frame;
    }
    const std::size_t size = headerSize + lineLength + folderLength;
    if (bytes.size() < size)
        return frame;

    if (folder) {
        frame.folder = std::string(upToNul(bytes.substr(headerSize + lineLength, folderLength)));
        if (frame.folder.empty() || frame.folder.front() != '/') {
            frame.folder.clear();
            frame.status = DecodedFrame::Status::Invalid;
            return frame;
        }
    }
    frame.line = std::string(upToNul(bytes.substr(headerSize, lineLength)));
    frame.size = size;
    frame.status = DecodedFrame::Status::Complete;
    return frame;
}

std::string EncodeForwardedFrame(std::string_view text, std::string_view folder)
{
    // An empty result is unambiguous, because even an empty text makes a frame of nine bytes:
    // eight of header and the NUL.
    if (text.size() + 1 > MaxForwardedPayload || folder.size() + 1 > MaxForwardedFolder
        || (!folder.empty() && folder.front() != '/'))
        return std::string();
    std::string frame(folder.empty() ? LineMagic : FolderMagic);
    appendLength(frame, static_cast<uint32_t>(text.size() + 1));
    if (!folder.empty())
        appendLength(frame, static_cast<uint32_t>(folder.size() + 1));
    frame.append(text);
    frame.push_back('\0');
    if (!folder.empty()) {
        frame.append(folder);
        frame.push_back('\0');
    }
    return frame;
}

std::string EncodeForwardedReply(const ForwardedReply &reply)
{
    std::string bytes;
    bytes.push_back(reply.ran ? 'K' : 'D');
    bytes.push_back(reply.answer ? 1 : 0);
    appendLength(bytes, static_cast<uint32_t>(reply.answer.value_or(0)));
    return bytes;
}

std::optional<ForwardedReply> DecodeForwardedReply(std::string_view bytes)
{
    if (bytes == "K")
        return ForwardedReply { true, std::nullopt };
    if (bytes.size() != ForwardedReplySize || (bytes[0] != 'K' && bytes[0] != 'D')
        || (bytes[1] != 0 && bytes[1] != 1))
        return std::nullopt;
    const auto answer = static_cast<int32_t>(readLength(bytes.substr(2)));
    // Without an answer the number must be zero, as the encoder writes it; a real answer of 0
    // differs by its flag.
    if (bytes[1] == 0 && answer != 0)
        return std::nullopt;
    ForwardedReply reply;
    reply.ran = bytes[0] == 'K';
    if (bytes[1] == 1)
        reply.answer = answer;
    return reply;
}
