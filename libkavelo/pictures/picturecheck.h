// Checks a picture file's bytes before an image reader sees them: what the headers, chunks and
// frames claim must fit in the bytes present and in the picture bounds (inputlimits.h). Only the
// formats checked here are handed on; every other file is refused.
#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>

namespace kavelo {

class PictureCheck
{
public:
    struct Result
    {
        bool ok = false;
        QByteArray format; // the reader format to use: "png", "bmp", "gif", "jpeg", ...
        QSize size; // the picture's size as its header gives it
        // Bytes a pixel takes while decoded, before it becomes 32-bit (0: decoded as 32-bit and
        // converted in place), as an upper bound.
        int transientBytesPerPixel = 4;
        // Bytes the reader holds on the way beyond those: a JPEG's coefficients when it comes in
        // several scans, an XPM's colour table.
        int64_t transientBytes = 0;
        // For PNG: the file without the chunks that are not needed to show it (texts, profiles:
        // they decompress to sizes the file does not bound); empty when nothing was dropped.
        QByteArray stripped;
    };

    static Result check(const QByteArray &data);
};

} // namespace kavelo
