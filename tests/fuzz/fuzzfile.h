// The fuzz input as a file: one temporary file per target, rewritten for every input.
#pragma once

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>

// The name of a file that holds exactly the bytes given; empty when no file can be made.
inline QString writeFuzzFile(const uint8_t *data, size_t size)
{
    static QTemporaryFile file;
    if (!file.isOpen() && !file.open())
        return {};
    file.resize(0);
    file.seek(0);
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.flush();
    return file.fileName();
}
