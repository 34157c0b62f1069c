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
    if (frame.size > size || frame.line.size() + ForwardedHeaderSize > frame.size
        || frame.line.find('\0') != std::string::npos)
        std::abort();
    const DecodedFrame again = DecodeForwardedFrame(EncodeForwardedFrame(frame.line));
    if (again.status != DecodedFrame::Status::Complete || again.line != frame.line)
        std::abort();
    return 0;
}
