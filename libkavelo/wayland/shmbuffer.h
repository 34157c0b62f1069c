// One buffer of pixels shared with the compositor: memory of a file of its own (memfd) mapped
// here and handed over as a wl_buffer, painted through a QImage on the same memory. The
// compositor reads it after it was attached and committed until it releases it: the buffer is
// busy meanwhile and must not be painted.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

struct wl_buffer;
struct wl_shm;

namespace kavelo {

class ShmBuffer
{
public:
    // A buffer of size pixels in ARGB8888 (premultiplied, as QImage's ARGB32_Premultiplied),
    // cleared; null when the memory cannot be had.
    static std::unique_ptr<ShmBuffer> create(wl_shm *shm, QSize size);
    ~ShmBuffer();

    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;

    wl_buffer *buffer() const { return m_buffer; }
    QImage &image() { return m_image; }
    bool busy() const { return m_busy; }
    // The compositor may read it from now until it releases it.
    void handOver() { m_busy = true; }
    // Called once the compositor released it.
    void setReleased(std::function<void()> released) { m_released = std::move(released); }
    void releasedByCompositor();

private:
    ShmBuffer() = default;

    wl_buffer *m_buffer = nullptr;
    void *m_memory = nullptr;
    size_t m_bytes = 0;
    QImage m_image;
    bool m_busy = false;
    std::function<void()> m_released;
};

} // namespace kavelo
