// A file opened for reading only if it is a regular file. The name is opened without blocking and
// the opened descriptor is checked, so a FIFO or device put in its place between any earlier check
// and the open cannot block the caller.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace kavelo {

class RegularFile
{
public:
    explicit RegularFile(const QString &fileName);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // True when the name opened and names a regular file.
    bool isOpen() const { return m_fd >= 0; }
    // The size the file had when it was opened.
    int64_t size() const { return m_size; }

    // The whole file, when it holds at most maxBytes; false when it is larger or a read fails.
    bool readAll(int64_t maxBytes, QByteArray &out);

    // The next line without its line end. A line longer than maxBytes is skipped to its end and
    // reported by tooLong, with line left empty. False at the end of the file or on a read error.
    // Only as many bytes are read as the file had when it was opened: what it grew by since is
    // left unread, whatever bound the caller checked against size().
    bool readLine(size_t maxBytes, std::string &line, bool &tooLong);
    // True once readLine returned a last line that did not end within the size the file had when
    // opened, while the file holds more bytes now: it grew, and the line is only its beginning.
    bool lastLineCut() const { return m_lastLineCut; }

private:
    bool fill();

    int m_fd = -1;
    int64_t m_size = 0;
    std::string m_buffer; // read ahead for readLine
    size_t m_position = 0;
    int64_t m_unread = 0; // what readLine may still read of the size at opening
    bool m_atEnd = false;
    bool m_grew = false;
    bool m_lastLineCut = false;
};

} // namespace kavelo
