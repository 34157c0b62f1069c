/*
 * Converts between a text and its framed bytes without doing any input or output. The decoder
 * keeps no state: a caller passes everything received so far and calls again with more bytes while
 * the status is Incomplete.
 */
#include "forwardedframe.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view Magic("KVLF", 4);

} // namespace

DecodedFrame DecodeForwardedFrame(std::string_view bytes)
{
    DecodedFrame frame;
    // Compares only the bytes present, so "KV" is Incomplete while "KX" is Invalid at once.
    const std::size_t known = std::min(bytes.size(), Magic.size());
    if (bytes.substr(0, known) != Magic.substr(0, known)) {
        frame.status = DecodedFrame::Status::Invalid;
        return frame;
    }
    if (bytes.size() < ForwardedHeaderSize)
        return frame;

    uint32_t length = 0;
    // Starts at the highest byte: 05 01 00 00 gives 0x0105, or 261.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(bytes[Magic.size() + i]);
    if (length > MaxForwardedPayload) {
        frame.status = DecodedFrame::Status::Invalid;
        return frame;
    }
    // The header check above keeps this subtraction from wrapping.
    if (bytes.size() - ForwardedHeaderSize < length)
        return frame;

    std::string_view payload = bytes.substr(ForwardedHeaderSize, length);
    // Without a NUL, end is npos and substr takes the whole payload.
    const std::size_t end = payload.find('\0');
    frame.line = std::string(payload.substr(0, end));
    frame.size = ForwardedHeaderSize + length;
    frame.status = DecodedFrame::Status::Complete;
    return frame;
}

std::string EncodeForwardedFrame(std::string_view text)
{
    if (text.size() + 1 > MaxForwardedPayload)
        return std::string();
    const auto length = static_cast<uint32_t>(text.size() + 1);
    std::string frame(Magic);
    for (int i = 0; i < 4; ++i)
        frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame.append(text);
    frame.push_back('\0');
    return frame;
}
