// Arbitrary bytes as a message from a second shell start: the decoder never reads beyond them,
// and what it decodes survives a round trip.
#include "forwardedframe.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const DecodedFrame frame = DecodeForwardedFrame(bytes);
    if (frame.status != DecodedFrame::Status::Complete)
        return 0;
    if (frame.size > size
        || frame.line.size() + frame.folder.size() + ForwardedHeaderSize > frame.size
        || frame.line.find('\0') != std::string::npos
        || frame.folder.find('\0') != std::string::npos
        || (!frame.folder.empty() && frame.folder.front() != '/'))
        std::abort();
    const DecodedFrame again = DecodeForwardedFrame(EncodeForwardedFrame(frame.line, frame.folder));
    if (again.status != DecodedFrame::Status::Complete || again.line != frame.line
        || again.folder != frame.folder)
        std::abort();
    // A reply decodes only from what a shell writes.
    if (const auto reply = DecodeForwardedReply(bytes.substr(0, ForwardedReplySize)); reply
        && bytes.size() >= ForwardedReplySize
        && EncodeForwardedReply(*reply) != bytes.substr(0, ForwardedReplySize))
        std::abort();
    return 0;
}
