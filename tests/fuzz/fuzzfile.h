// The fuzz input as a file: one file per target, rewritten for every input.
#pragma once

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The name of a file that holds exactly the bytes given; empty when no file can be made. The file
// is "<program>.input" in the working folder: the same name on every run, since the code under
// test compares the name's characters and libFuzzer learns from what is compared (a random name
// would steer a run with a fixed seed elsewhere each time).
inline QString writeFuzzFile(const uint8_t *data, size_t size)
{
    static QFile file(QString::fromLocal8Bit(program_invocation_short_name) + ".input");
    if (!file.isOpen() && !file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return {};
    file.resize(0);
    file.seek(0);
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.flush();
    return file.fileName();
}
