/*
 * Allocates pixels in an anonymous memory file, maps it here and gives the compositor the same
 * file through a pool, so that painting the QImage writes what the compositor reads. The release
 * event arrives while libwayland dispatches, ends the busy state that handOver began and then runs
 * the callback.
 */
#include "shmbuffer.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>

namespace kavelo {

namespace {

const wl_buffer_listener bufferListener = {
    .release =
        [](void *data, wl_buffer *) {
            auto *buffer = static_cast<ShmBuffer *>(data);
            buffer->releasedByCompositor();
        },
};

} // namespace

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_shm *shm, QSize size)
{
    if (size.isEmpty())
        return nullptr;
    const qint64 stride = qint64(size.width()) * 4;
    const qint64 bytes = stride * size.height();
    // The protocol and QImage take these as 32-bit ints: 20000 by 30000 pixels make 2,400,000,000
    // bytes, above INT_MAX, and give null.
    if (stride > INT_MAX || bytes > INT_MAX)
        return nullptr;
    const int fd = memfd_create("kavelo-overlay", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, bytes) < 0) {
        close(fd);
        return nullptr;
    }
    void *memory = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<ShmBuffer> b(new ShmBuffer);
    b->m_memory = memory;
    b->m_bytes = size_t(bytes);
    wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    b->m_buffer = wl_shm_pool_create_buffer(
        pool, 0, size.width(), size.height(), int32_t(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    // The mapping and the wl_buffer keep the memory alive without the descriptor or the pool.
    close(fd);
    wl_buffer_add_listener(b->m_buffer, &bufferListener, b.get());
    // The file starts out as zeros: every pixel transparent.
    b->m_image = QImage(static_cast<uchar *>(memory), size.width(), size.height(), int(stride),
        QImage::Format_ARGB32_Premultiplied);
    return b;
}

ShmBuffer::~ShmBuffer()
{
    // The image does not own the mapping, so it lets go before munmap.
    m_image = QImage();
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    if (m_memory)
        munmap(m_memory, m_bytes);
}

void ShmBuffer::releasedByCompositor()
{
    // Cleared first, so that the callback finds this buffer free.
    m_busy = false;
    if (m_released)
        m_released();
}

} // namespace kavelo
