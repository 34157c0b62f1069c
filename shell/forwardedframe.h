// The message by which a second shell start hands its command line to the running shell:
// the four bytes "KVLF", the payload's length as 32-bit little-endian, then the payload, which is
// the text followed by one NUL byte. Payloads over MaxForwardedPayload bytes are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t ForwardedHeaderSize = 8;
constexpr std::size_t MaxForwardedPayload = 1024 * 1024;

struct DecodedFrame
{
    enum class Status {
        Incomplete, // a valid start; more bytes are needed
        Complete, // line holds the text, size the frame's length in bytes
        Invalid // not a frame, or a payload over the limit: drop the connection
    };
    Status status = Status::Incomplete;
    std::string line;
    std::size_t size = 0;
};

// Reads the frame at the start of bytes. The line is the payload up to its first NUL, or the
// whole payload when it holds none; nothing beyond the payload is read.
DecodedFrame DecodeForwardedFrame(std::string_view bytes);

// The frame for a text; empty when the text with its NUL would pass the limit.
std::string EncodeForwardedFrame(std::string_view text);
