#include "picturecheck.h"

#include "inputlimits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kavelo {

namespace {

using Bytes = std::string_view;

uint32_t be32(Bytes d, size_t at)
{
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16
        | uint32_t(uint8_t(d[at + 2])) << 8 | uint32_t(uint8_t(d[at + 3]));
}
uint32_t be16(Bytes d, size_t at)
{
    return uint32_t(uint8_t(d[at])) << 8 | uint32_t(uint8_t(d[at + 1]));
}
uint32_t le16(Bytes d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t le32(Bytes d, size_t at)
{
    return le16(d, at) | le16(d, at + 2) << 16;
}

bool withinLimits(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= limits::MaxPictureSide
        && height <= limits::MaxPictureSide && width * height <= limits::MaxPicturePixels;
}

// Deflate gives at most about 1032 bytes out per byte in; a little slack on top.
constexpr int64_t MaxDeflateRatio = 1100;
// GIF's LZW gives at most 4096 pixels per 12-bit code.
constexpr int64_t MaxLzwPixelsPerByte = 2731;
// A progressive JPEG keeps every coefficient of the picture while it decodes; its scans are
// passes over the whole picture.
constexpr int64_t MaxProgressiveJpegPixels = limits::MaxPicturePixels / 4;
constexpr int MaxJpegScans = 100;
// A JPEG decoded in several scans keeps 64 two-byte coefficients for every block meanwhile.
constexpr int64_t JpegCoefficientBytesPerBlock = 128;
// What Qt's XPM reader holds for each entry of the colour table, with room to spare (measured:
// about 64 bytes).
constexpr int64_t XpmColourBytes = 96;
// More colours than pixels are refused beyond this many.
constexpr int64_t MaxXpmSpareColours = 4096;

// ---- PNG ----

constexpr Bytes PngSignature("\x89PNG\r\n\x1a\n", 8);

// The chunks needed to show a picture; the others are dropped before reading.
bool pngChunkKept(Bytes type)
{
    static constexpr std::array<Bytes, 11> kept { "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA",
        "cHRM", "sRGB", "sBIT", "bKGD", "pHYs" };
    for (Bytes k : kept) {
        if (type == k)
            return true;
    }
    return false;
}

// allowDropping false: a chunk that would be dropped refuses the picture (PNG inside an icon).
std::optional<QSize> checkPng(Bytes d, bool allowDropping, QByteArray *stripped)
{
    if (d.size() < 8 + 25 || d.substr(0, 8) != PngSignature)
        return {};
    size_t at = 8;
    int64_t width = 0, height = 0, bitsPerPixel = 0, idatBytes = 0;
    bool dropped = false, ended = false;
    while (!ended && at < d.size()) {
        if (d.size() - at < 12)
            return {};
        const uint32_t length = be32(d, at);
        const Bytes type = d.substr(at + 4, 4);
        if (length > d.size() - at - 12)
            return {}; // a chunk that claims more than the file holds
        if (at == 8) {
            if (type != "IHDR" || length != 13)
                return {};
            width = be32(d, at + 8);
            height = be32(d, at + 12);
            const int depth = uint8_t(d[at + 16]);
            const int colourType = uint8_t(d[at + 17]);
            static constexpr int channels[7] = { 1, 0, 3, 1, 2, 0, 4 };
            if (colourType > 6 || channels[colourType] == 0 || depth < 1 || depth > 16)
                return {};
            bitsPerPixel = int64_t(depth) * channels[colourType];
        } else if (type == "IDAT") {
            idatBytes += length;
        } else if (type == "IEND") {
            ended = true;
        }
        if (!pngChunkKept(type)) {
            if (!allowDropping)
                return {};
            dropped = true;
        }
        at += 12 + size_t(length);
    }
    if (!withinLimits(width, height) || idatBytes == 0)
        return {};
    // The pixel rows, each with its filter byte, cannot be more than the compressed data allows.
    const int64_t rawBytes = height * (1 + (width * bitsPerPixel + 7) / 8);
    if (rawBytes > idatBytes * MaxDeflateRatio + 4096)
        return {};
    if (dropped && stripped) {
        QByteArray out;
        out.reserve(qsizetype(d.size()));
        out.append(d.data(), 8);
        for (size_t pos = 8; pos < d.size();) {
            const uint32_t length = be32(d, pos);
            const Bytes type = d.substr(pos + 4, 4);
            if (pngChunkKept(type))
                out.append(d.data() + pos, qsizetype(12 + length));
            pos += 12 + size_t(length);
            if (type == "IEND")
                break;
        }
        *stripped = std::move(out);
    }
    return QSize(int(width), int(height));
}

// ---- BMP, and the device-independent bitmap inside icons ----

// A bitmap's info header at 'at' whose pixels start at pixelsAt; heightFactor 2 for icons, whose
// height counts the mask too.
std::optional<QSize> checkDib(Bytes d, size_t at, size_t pixelsAt, int heightFactor)
{
    if (d.size() < at + 12)
        return {};
    const uint32_t headerSize = le32(d, at);
    int64_t width = 0, height = 0;
    int bitCount = 0;
    uint32_t compression = 0;
    if (headerSize == 12) {
        width = le16(d, at + 4);
        height = le16(d, at + 6);
        bitCount = int(le16(d, at + 10));
    } else if (headerSize >= 40 && d.size() >= at + 40) {
        width = int32_t(le32(d, at + 4));
        height = int32_t(le32(d, at + 8));
        bitCount = int(le16(d, at + 14));
        compression = le32(d, at + 16);
        height = height < 0 ? -height : height;
    } else {
        return {};
    }
    height /= heightFactor;
    if (!withinLimits(width, height))
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24
        && bitCount != 32)
        return {};
    if (pixelsAt > d.size())
        return {};
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (uncompressed) {
        int64_t needed = (width * bitCount + 31) / 32 * 4 * height;
        if (heightFactor == 2)
            needed += (width + 31) / 32 * 4 * height; // the mask
        if (needed > int64_t(d.size() - pixelsAt))
            return {};
    } else if (compression == 1 || compression == 2) {
        // Run-length data: two bytes give at most 255 pixels.
        if (width * height > int64_t(d.size() - pixelsAt) * 128 + 4096)
            return {};
    } else {
        return {};
    }
    return QSize(int(width), int(height));
}

std::optional<QSize> checkBmp(Bytes d)
{
    if (d.size() < 26 || d.substr(0, 2) != "BM")
        return {};
    return checkDib(d, 14, le32(d, 10), 1);
}

// ---- ICO and CUR ----

std::optional<QSize> checkIcon(Bytes d)
{
    if (d.size() < 6 || le16(d, 0) != 0 || (le16(d, 2) != 1 && le16(d, 2) != 2))
        return {};
    const uint32_t count = le16(d, 4);
    if (count == 0 || 6 + size_t(count) * 16 > d.size())
        return {};
    std::optional<QSize> first;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + size_t(i) * 16;
        const uint32_t size = le32(d, entry + 8);
        const uint32_t offset = le32(d, entry + 12);
        if (offset > d.size() || size > d.size() - offset || size < 12)
            return {};
        const Bytes image = d.substr(offset, size);
        const std::optional<QSize> found = image.substr(0, 8) == PngSignature
            ? checkPng(image, false, nullptr)
            : checkDib(image, 0, image.size() >= 4 ? le32(image, 0) : image.size() + 1, 2);
        if (!found)
            return {};
        if (!first)
            first = found;
    }
    return first;
}

// ---- GIF ----

// Skips data sub-blocks from 'at'; returns the position after the terminator, adding the data
// bytes to 'bytes'.
std::optional<size_t> skipSubBlocks(Bytes d, size_t at, int64_t *bytes)
{
    while (true) {
        if (at >= d.size())
            return {};
        const size_t length = uint8_t(d[at]);
        ++at;
        if (length == 0)
            return at;
        if (length > d.size() - at)
            return {};
        at += length;
        if (bytes)
            *bytes += int64_t(length);
    }
}

std::optional<QSize> checkGif(Bytes d)
{
    if (d.size() < 13 || (d.substr(0, 6) != "GIF87a" && d.substr(0, 6) != "GIF89a"))
        return {};
    const int64_t width = le16(d, 6), height = le16(d, 8);
    const uint8_t flags = uint8_t(d[10]);
    size_t at = 13;
    if (flags & 0x80)
        at += 3 * (size_t(2) << (flags & 7));
    int64_t frameWidth = 0, frameHeight = 0;
    bool anyFrame = false;
    while (at < d.size()) {
        const uint8_t block = uint8_t(d[at]);
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            if (at + 2 > d.size())
                return {};
            const auto next = skipSubBlocks(d, at + 2, nullptr);
            if (!next)
                return {};
            at = *next;
        } else if (block == 0x2C) {
            if (at + 11 > d.size())
                return {};
            const int64_t w = le16(d, at + 5), h = le16(d, at + 7);
            const uint8_t local = uint8_t(d[at + 9]);
            at += 10;
            if (local & 0x80)
                at += 3 * (size_t(2) << (local & 7));
            at += 1; // LZW minimum code size
            int64_t bytes = 0;
            const auto next = skipSubBlocks(d, at, &bytes);
            if (!next || !withinLimits(w, h))
                return {};
            // Compressed data can only describe so many pixels.
            if (w * h > bytes * MaxLzwPixelsPerByte + 4096)
                return {};
            if (!anyFrame) {
                frameWidth = w;
                frameHeight = h;
            }
            anyFrame = true;
            at = *next;
        } else {
            return {};
        }
    }
    if (!anyFrame)
        return {};
    // An empty logical screen takes the first frame's size.
    const int64_t w = width ? width : frameWidth, h = height ? height : frameHeight;
    if (!withinLimits(w, h))
        return {};
    return QSize(int(w), int(h));
}

// ---- JPEG ----

struct JpegCheck
{
    QSize size;
    int64_t coefficientBytes = 0; // what decoding in several scans holds
};

// Blocks of eight by eight samples a component covers, and with its last MCU's padding.
struct ComponentBlocks
{
    int64_t covered;
    int64_t padded;
};

ComponentBlocks componentBlocks(int64_t width, int64_t height, int h, int v, int hMax, int vMax)
{
    const int64_t columns = ((width * h + hMax - 1) / hMax + 7) / 8;
    const int64_t rows = ((height * v + vMax - 1) / vMax + 7) / 8;
    return { columns * rows, (columns + h - 1) / h * h * ((rows + v - 1) / v * v) };
}

// Only Huffman-coded baseline, extended and progressive frames are read: each block then takes
// at least two bits of entropy-coded data in a sequential scan (its DC code and one AC code) and
// at least one in a progressive picture's first DC scan, so the data bounds the picture.
// Arithmetic coding bounds nothing (a block may take a small fraction of a bit).
std::optional<JpegCheck> checkJpeg(Bytes d)
{
    if (d.size() < 4 || uint8_t(d[0]) != 0xFF || uint8_t(d[1]) != 0xD8)
        return {};
    size_t at = 2;
    std::optional<JpegCheck> check;
    bool progressive = false;
    int scans = 0;
    int64_t coveredBlocks = 0, paddedBlocks = 0, entropyBytes = 0;
    while (at + 4 <= d.size()) {
        if (uint8_t(d[at]) != 0xFF)
            return {};
        const uint8_t marker = uint8_t(d[at + 1]);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const size_t length = be16(d, at + 2);
        if (length < 2 || length > d.size() - at - 2)
            return {};
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (frame) {
            if (marker > 0xC2 || length < 8 || check)
                return {};
            const int64_t height = be16(d, at + 5), width = be16(d, at + 7);
            if (!withinLimits(width, height))
                return {};
            progressive = marker == 0xC2;
            if (progressive && width * height > MaxProgressiveJpegPixels)
                return {};
            const int components = uint8_t(d[at + 9]);
            if (components < 1 || components > 4 || length < size_t(8 + 3 * components))
                return {};
            int hMax = 1, vMax = 1;
            std::array<int, 4> h {}, v {};
            for (int c = 0; c < components; ++c) {
                const uint8_t factors = uint8_t(d[at + 11 + 3 * c]);
                h[size_t(c)] = factors >> 4;
                v[size_t(c)] = factors & 15;
                if (h[size_t(c)] < 1 || h[size_t(c)] > 4 || v[size_t(c)] < 1 || v[size_t(c)] > 4)
                    return {};
                hMax = std::max(hMax, h[size_t(c)]);
                vMax = std::max(vMax, v[size_t(c)]);
            }
            for (int c = 0; c < components; ++c) {
                const ComponentBlocks blocks
                    = componentBlocks(width, height, h[size_t(c)], v[size_t(c)], hMax, vMax);
                coveredBlocks += blocks.covered;
                paddedBlocks += blocks.padded;
            }
            check = JpegCheck { QSize(int(width), int(height)) };
        }
        at += 2 + length;
        if (marker == 0xDA) {
            if (!check || ++scans > MaxJpegScans)
                return {};
            // Entropy-coded data runs to the next marker that is no stuffed byte or restart.
            const size_t data = at;
            while (at + 1 < d.size()) {
                if (uint8_t(d[at]) == 0xFF) {
                    const uint8_t next = uint8_t(d[at + 1]);
                    if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                        break;
                }
                ++at;
            }
            entropyBytes += int64_t(at - data);
        }
    }
    if (!check || entropyBytes * 8 < coveredBlocks * (progressive ? 1 : 2))
        return {};
    if (progressive || scans > 1)
        check->coefficientBytes = paddedBlocks * JpegCoefficientBytesPerBlock;
    return check;
}

// ---- Text-headed formats: PBM/PGM/PPM, XPM, XBM ----

// Reads an unsigned decimal of at most ten digits at 'at'.
std::optional<int64_t> decimal(Bytes d, size_t &at)
{
    int64_t value = 0;
    const size_t start = at;
    while (at < d.size() && d[at] >= '0' && d[at] <= '9' && at - start < 10)
        value = value * 10 + (d[at++] - '0');
    if (at == start)
        return {};
    return value;
}

// Reads an unsigned decimal at 'at', skipping blanks and # comments before it (netpbm).
std::optional<int64_t> netpbmNumber(Bytes d, size_t &at)
{
    while (at < d.size()) {
        const char c = d[at];
        if (c == '#') {
            while (at < d.size() && d[at] != '\n' && d[at] != '\r')
                ++at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
        } else {
            break;
        }
    }
    return decimal(d, at);
}

std::optional<QSize> checkNetpbm(Bytes d)
{
    if (d.size() < 3 || d[0] != 'P' || d[1] < '1' || d[1] > '6')
        return {};
    const int kind = d[1] - '0';
    size_t at = 2;
    const auto width = netpbmNumber(d, at);
    const auto height = netpbmNumber(d, at);
    if (!width || !height || !withinLimits(*width, *height))
        return {};
    int64_t maxValue = 1;
    if (kind != 1 && kind != 4) {
        const auto m = netpbmNumber(d, at);
        if (!m || *m < 1 || *m > 65535)
            return {};
        maxValue = *m;
    }
    const int64_t pixels = *width * *height;
    const int64_t rest = int64_t(d.size() - std::min(d.size(), at + 1));
    const int64_t sampleBytes = maxValue > 255 ? 2 : 1;
    int64_t needed = 0;
    switch (kind) {
    case 1:
        needed = pixels; // one digit a pixel
        break;
    case 2:
        needed = pixels * 2 - 1; // a digit and a blank a sample
        break;
    case 3:
        needed = pixels * 6 - 1;
        break;
    case 4:
        needed = (*width + 7) / 8 * *height;
        break;
    case 5:
        needed = pixels * sampleBytes;
        break;
    case 6:
        needed = pixels * 3 * sampleBytes;
        break;
    }
    if (needed > rest)
        return {};
    return QSize(int(*width), int(*height));
}

// colourTable: what the reader holds for the colour table.
std::optional<QSize> checkXpm(Bytes d, int64_t &colourTable)
{
    const size_t tag = d.find("/* XPM */");
    if (tag == Bytes::npos || d.find_first_not_of(" \t\r\n") != tag)
        return {};
    const size_t brace = d.find('{', tag);
    const size_t quote = brace == Bytes::npos ? Bytes::npos : d.find('"', brace);
    if (quote == Bytes::npos)
        return {};
    size_t at = quote + 1;
    std::array<int64_t, 4> values {};
    for (int64_t &value : values) {
        while (at < d.size() && (d[at] == ' ' || d[at] == '\t'))
            ++at;
        const std::optional<int64_t> number = decimal(d, at);
        if (!number)
            return {};
        value = *number;
    }
    const auto [width, height, colours, perPixel] = values;
    if (!withinLimits(width, height) || colours < 1 || perPixel < 1 || perPixel > 8
        || colours > std::max(width * height, MaxXpmSpareColours))
        return {};
    // Every colour and every row is a quoted string of its own.
    const int64_t needed = colours * (perPixel + 6) + height * (width * perPixel + 3);
    if (needed > int64_t(d.size() - at))
        return {};
    colourTable = colours * XpmColourBytes;
    return QSize(int(width), int(height));
}

std::optional<QSize> checkXbm(Bytes d)
{
    if (!d.starts_with("#define "))
        return {};
    int64_t width = 0, height = 0;
    size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        const size_t define = d.find("#define ", at);
        if (define == Bytes::npos)
            return {};
        const size_t name = define + 8;
        const size_t blank = d.find_first_of(" \t", name);
        if (blank == Bytes::npos)
            return {};
        const Bytes word = d.substr(name, blank - name);
        at = blank;
        while (at < d.size() && (d[at] == ' ' || d[at] == '\t'))
            ++at;
        const std::optional<int64_t> number = decimal(d, at);
        if (!number)
            return {};
        const int64_t value = *number;
        if (word.ends_with("_width"))
            width = value;
        else if (word.ends_with("_height"))
            height = value;
    }
    if (!withinLimits(width, height))
        return {};
    // Each byte of bits is written as 0xN and a separator at the least.
    const int64_t needed = (width + 7) / 8 * height * 4 - 1;
    if (needed > int64_t(d.size() - at))
        return {};
    return QSize(int(width), int(height));
}

} // namespace

PictureCheck::Result PictureCheck::check(const QByteArray &data)
{
    const Bytes d(data.constData(), size_t(data.size()));
    Result result;
    std::optional<QSize> size;
    if (d.starts_with(PngSignature)) {
        result.format = "png";
        size = checkPng(d, true, &result.stripped);
        if (size) {
            const int depth = uint8_t(d[24]), colourType = uint8_t(d[25]);
            result.transientBytesPerPixel = depth == 16 ? 8
                : colourType == 0 || colourType == 3    ? 1
                : colourType == 4                       ? 4
                                                        : 0;
        }
    } else if (d.starts_with("BM")) {
        result.format = "bmp";
        size = checkBmp(d);
        if (size) {
            const int bits = le32(d, 14) == 12 ? int(le16(d, 24)) : int(le16(d, 28));
            result.transientBytesPerPixel = bits <= 8 ? 1 : 0;
        }
    } else if (d.starts_with("GIF8")) {
        result.format = "gif";
        size = checkGif(d);
    } else if (d.starts_with("\xFF\xD8\xFF")) {
        result.format = "jpeg";
        if (const std::optional<JpegCheck> jpeg = checkJpeg(d)) {
            size = jpeg->size;
            result.transientBytes = jpeg->coefficientBytes;
        }
    } else if (d.starts_with(Bytes("\0\0\1\0", 4)) || d.starts_with(Bytes("\0\0\2\0", 4))) {
        result.format = d[2] == 1 ? "ico" : "cur";
        size = checkIcon(d);
    } else if (d.size() >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6') {
        static constexpr std::array<const char *, 6> names { "pbm", "pgm", "ppm", "pbm", "pgm",
            "ppm" };
        result.format = names[size_t(d[1] - '1')];
        size = checkNetpbm(d);
        // Wide samples may decode to 16 bits a channel.
        result.transientBytesPerPixel = d[1] == '3' || d[1] == '6' ? 8 : 2;
    } else if (d.starts_with("#define ")) {
        result.format = "xbm";
        size = checkXbm(d);
        result.transientBytesPerPixel = 1;
    } else if (d.find("/* XPM */") != Bytes::npos) {
        result.format = "xpm";
        size = checkXpm(d, result.transientBytes);
    }
    if (!size)
        return {};
    result.ok = true;
    result.size = *size;
    return result;
}

} // namespace kavelo
