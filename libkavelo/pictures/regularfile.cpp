/*
 * Opens a name read-only, keeps the descriptor only if fstat reports a regular file, and then
 * gives out the content whole or line by line. The size taken at opening bounds both ways: readAll
 * fails when it finds more bytes, while readLine stops there and notes the growth. readLine works
 * from a buffer that fill tops up. Both ways advance the same descriptor offset, so use only one
 * of them on an object.
 */
#include "regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavelo {

namespace {

constexpr size_t ReadChunk = 64 * 1024;

ssize_t readRetrying(int fd, char *data, size_t size)
{
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

RegularFile::RegularFile(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (name.isEmpty())
        return;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // Reads from a regular file never block; the flag goes so that reads behave plainly.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    // Set only after the last check: an earlier return leaves -1, so isOpen is false and the
    // destructor closes nothing.
    m_fd = fd;
    m_size = info.st_size;
    m_unread = m_size;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RegularFile::readAll(int64_t maxBytes, QByteArray &out)
{
    if (m_fd < 0 || m_size > maxBytes)
        return false;
    // The file may have grown since it was opened: one byte more than allowed tells.
    QByteArray data(qsizetype(m_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t n = readRetrying(m_fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0)
            return false;
        // A file that shrank ends early here and still succeeds, with fewer bytes than m_size.
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > m_size)
        return false;
    data.truncate(filled);
    out = std::move(data);
    return true;
}

bool RegularFile::fill()
{
    if (m_atEnd || m_fd < 0)
        return false;
    m_buffer.erase(0, m_position);
    m_position = 0;
    if (m_unread == 0) {
        // One byte more than the size at opening tells whether the file grew.
        char probe;
        m_grew = readRetrying(m_fd, &probe, 1) > 0;
        m_atEnd = true;
        return false;
    }
    const size_t chunk = size_t(std::min<int64_t>(ReadChunk, m_unread));
    const size_t old = m_buffer.size();
    m_buffer.resize(old + chunk);
    const ssize_t n = readRetrying(m_fd, m_buffer.data() + old, chunk);
    // A failed read gives -1, taken as 0 here, so the buffer falls back to its old length.
    m_buffer.resize(old + size_t(std::max<ssize_t>(n, 0)));
    if (n <= 0)
        m_atEnd = true;
    else
        m_unread -= n;
    return n > 0;
}

bool RegularFile::readLine(size_t maxBytes, std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    while (true) {
        if (m_position == m_buffer.size()) {
            m_buffer.clear();
            m_position = 0;
            if (!fill()) {
                // If the file held "ab\ncd" at opening and is longer now, the second call returns
                // "cd" and sets this.
                m_lastLineCut = any && m_grew;
                return any;
            }
        }
        any = true;
        const size_t end = m_buffer.find('\n', m_position);
        const size_t stop = end == std::string::npos ? m_buffer.size() : end;
        const size_t length = stop - m_position;
        // The bound counts what earlier chunks already added, since a line may span several of
        // them.
        if (!tooLong && line.size() + length <= maxBytes) {
            line.append(m_buffer, m_position, length);
        } else if (!tooLong) {
            // Nothing more of this line is kept; the rest is read and dropped.
            tooLong = true;
            // Swapping with an empty string gives up the memory gathered so far, which clear() may
            // keep.
            std::string().swap(line);
        }
        m_position = stop;
        if (end != std::string::npos) {
            ++m_position;
            return true;
        }
    }
}

} // namespace kavelo
