#include "picturestore.h"

#include "colour.h"
#include "inputlimits.h"
#include "picturecheck.h"
#include "regularfile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

namespace kavelo {

namespace {

// The reader's own allocation limit, in megabytes, for the one read: the largest picture allowed
// as 32-bit pixels, with room for the reader's rounding. A lower limit the host set stays.
constexpr int ReaderAllocationLimit = int(limits::MaxPicturePixels * 4 / (1024 * 1024)) + 1;

class AllocationLimit
{
public:
    AllocationLimit()
        : m_previous(QImageReader::allocationLimit())
    {
        if (m_previous <= 0 || m_previous > ReaderAllocationLimit)
            QImageReader::setAllocationLimit(ReaderAllocationLimit);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_previous); }

private:
    int m_previous;
};

bool matchesKey(QRgb premultiplied, QRgb key)
{
    const int alpha = qAlpha(premultiplied);
    if (alpha == 255)
        return premultiplied == key;
    return alpha != 0 && (qUnpremultiply(premultiplied) | 0xFF000000u) == key;
}

// One conversion to premultiplied ARGB; the key colour made transparent on the way: in the colour
// table when there is one, else in place afterwards.
QImage toOverlayPicture(QImage image, QRgb key)
{
    if (image.colorCount() > 0) {
        QList<QRgb> table = image.colorTable();
        for (QRgb &entry : table) {
            if ((entry | 0xFF000000u) == key)
                entry = 0;
        }
        image.setColorTable(table);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < image.height(); ++row) {
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int column = 0; column < image.width(); ++column) {
            if (matchesKey(pixel[column], key))
                pixel[column] = 0;
        }
    }
    return image;
}

} // namespace

PictureStore::Loaded PictureStore::load(
    const QString &fileName, COLORREF keyColour, int64_t bytesLeft)
{
    Loaded loaded;
    QByteArray data;
    {
        RegularFile file(fileName);
        if (!file.isOpen() || !file.readAll(limits::MaxPictureFileBytes, data)) {
            loaded.result = KAVELO_ERR_FILE;
            return loaded;
        }
    }
    const QRgb key = rgbOf(keyColour);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(data);
    hash.addData(QByteArray::number(key));
    const QByteArray hashed = hash.result();
    if (auto it = m_pictures.find(hashed); it != m_pictures.end()) {
        ++it->second.users;
        loaded.image = it->second.image;
        return loaded;
    }

    PictureCheck::Result checked = PictureCheck::check(data);
    if (!checked.ok) {
        loaded.result = KAVELO_ERR_FILE;
        return loaded;
    }
    // Refused before decoding when the budget cannot take the picture and what decoding it takes
    // on the way: the file's bytes, the picture in the reader's own format and what the reader
    // holds besides.
    const int64_t pixels = int64_t(checked.size.width()) * checked.size.height();
    if (pixels * (4 + checked.transientBytesPerPixel) + data.size() + checked.transientBytes
        > bytesLeft) {
        loaded.result = KAVELO_ERR_NO_ROOM;
        return loaded;
    }
    if (!checked.stripped.isEmpty())
        data = std::move(checked.stripped);

    QImage image;
    {
        AllocationLimit limit;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, checked.format);
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (size.isValid() && int64_t(size.width()) * size.height() > limits::MaxPicturePixels) {
            loaded.result = KAVELO_ERR_FILE;
            return loaded;
        }
        image = reader.read();
    }
    data = QByteArray();
    if (image.isNull() || image.width() > limits::MaxPictureSide
        || image.height() > limits::MaxPictureSide) {
        loaded.result = KAVELO_ERR_FILE;
        return loaded;
    }
    image = toOverlayPicture(std::move(image), key);
    if (image.isNull()) {
        loaded.result = KAVELO_ERR_NO_ROOM;
        return loaded;
    }
    loaded.newBytes = bytesOf(image);
    m_pictures.emplace(hashed, Shared { image, 1 });
    m_keys.emplace(image.cacheKey(), hashed);
    loaded.image = std::move(image);
    return loaded;
}

int64_t PictureStore::release(const QImage &image)
{
    const auto key = m_keys.find(image.cacheKey());
    if (key == m_keys.end())
        return 0;
    auto it = m_pictures.find(key->second);
    if (it == m_pictures.end() || --it->second.users > 0)
        return 0;
    const int64_t bytes = bytesOf(it->second.image);
    m_pictures.erase(it);
    m_keys.erase(key);
    return bytes;
}

} // namespace kavelo
