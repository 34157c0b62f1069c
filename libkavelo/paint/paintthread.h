// A thread of its own that paints beside the renderer's: a repaint hands it parts of its areas
// while the renderer's thread paints others. The thread lives as long as the object, so that what
// Qt keeps per thread for painting (glyphs of fonts, above all) is kept from one repaint to the
// next.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kavelo {

class PaintThread
{
public:
    PaintThread();
    ~PaintThread();
    PaintThread(const PaintThread &) = delete;
    PaintThread &operator=(const PaintThread &) = delete;

    // Runs job on the helper's thread; wait() must follow before the next one.
    void start(std::function<void()> job);
    // Returns once the job started last has finished; an exception out of the job (painting ran
    // out of memory) is thrown here, on the waiting thread, instead of ending the process.
    void wait();
    // The thread the jobs run on.
    std::thread::id threadId() const { return m_thread.get_id(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    std::exception_ptr m_failure;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace kavelo
