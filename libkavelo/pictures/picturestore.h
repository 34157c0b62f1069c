// The pictures of bitmap elements. A file is read whole (bounded), checked (PictureCheck) and only
// then decoded, straight into premultiplied ARGB with the key colour cleared in the same pass.
// Elements made from the same bytes with the same key colour share one picture.
#pragma once

#include "uKavelo.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

namespace kavelo {

class PictureStore
{
public:
    struct Loaded
    {
        int result = KAVELO_OK; // 0 or a negative KAVELO_ERR_ code
        QImage image; // give it back through release() once no element uses it
        int64_t newBytes = 0; // memory taken by a picture not shared before
    };

    // Loads a picture; bytesLeft is what the memory budget still allows for a new picture.
    Loaded load(const QString &fileName, COLORREF keyColour, int64_t bytesLeft);
    // An element no longer uses the picture; returns the memory freed (when it was the last).
    int64_t release(const QImage &image);
    // Every element is gone.
    void clear()
    {
        m_pictures.clear();
        m_keys.clear();
    }

    static int64_t bytesOf(const QImage &image) { return int64_t(image.sizeInBytes()); }

private:
    struct Shared
    {
        QImage image;
        int users = 0;
    };
    std::map<QByteArray, Shared> m_pictures; // by a hash of the file's bytes and the key colour
    std::map<qint64, QByteArray> m_keys; // QImage::cacheKey() of each picture to its hash
};

} // namespace kavelo
