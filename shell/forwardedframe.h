// The messages by which a second shell start hands its command line to the running shell, and
// the running shell's reply.
//
// A line with the sender's folder: the four bytes "KVLD", the line's part's length and the
// folder's part's length, each 32-bit little-endian, then the line followed by one NUL byte and
// the folder followed by one NUL byte. The line's part is at most MaxForwardedPayload bytes, the
// folder's at most MaxForwardedFolder; the folder is an absolute path. A relative file name in
// the line means that folder, as for a line typed in a terminal there.
//
// A line alone (what starts sent before the folder went with the line, and what a start sends
// when it cannot name its own folder): the four bytes "KVLF", the payload's length as 32-bit
// little-endian, then the payload, which is the text followed by one NUL byte, at most
// MaxForwardedPayload bytes. Its relative file names mean the running shell's own folder.
//
// Messages over a bound are refused as soon as their header is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t ForwardedHeaderSize = 8;
constexpr std::size_t ForwardedFolderHeaderSize = 12;
constexpr std::size_t MaxForwardedPayload = 1024 * 1024;
// A Linux path with its NUL (PATH_MAX).
constexpr std::size_t MaxForwardedFolder = 4096;

struct DecodedFrame
{
    enum class Status {
        Incomplete, // a valid start; more bytes are needed
        Complete, // line holds the text, size the frame's length in bytes
        Invalid // not a frame, a part over its bound, or a folder that is not absolute: drop
    };
    Status status = Status::Incomplete;
    std::string line;
    std::string folder; // empty for a line alone
    std::size_t size = 0;
};

// Reads the frame at the start of bytes. The line is its part up to its first NUL, or the whole
// part when it holds none; the folder likewise. Nothing beyond the frame is read.
DecodedFrame DecodeForwardedFrame(std::string_view bytes);

// The frame for a text, with the folder when one is given; empty when the text with its NUL, or
// the folder with its, would pass its bound, or the folder is not absolute.
std::string EncodeForwardedFrame(std::string_view text, std::string_view folder = {});

// What the running shell tells the sender once its line was dealt with: six bytes, the first 'K'
// when the line ran ('D' when the shell could not enter the sender's folder and did not run it),
// the second 1 when the library answered the line (0 for a line the shell handled itself), then
// the answer as 32-bit little-endian. A shell from before answers were sent writes only the 'K'.
constexpr std::size_t ForwardedReplySize = 6;

struct ForwardedReply
{
    bool ran = false;
    std::optional<int32_t> answer; // the library's answer, as the "OUT: " line shows it
};

std::string EncodeForwardedReply(const ForwardedReply &reply);
// The reply in the bytes the sender received before the shell closed the connection; nothing
// when they are no reply.
std::optional<ForwardedReply> DecodeForwardedReply(std::string_view bytes);
