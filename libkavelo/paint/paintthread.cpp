/*
 * One mutex guards the job, both flags and the failure, and one condition variable serves both
 * directions: start() wakes run() for a job, and run() wakes wait() once it is done.
 */
#include "paintthread.h"

#include <utility>

namespace kavelo {

PaintThread::PaintThread()
    : m_thread([this] { run(); })
{ }

PaintThread::~PaintThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PaintThread::start(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

void PaintThread::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    // Taken out of the member, so that one failure is thrown only once.
    if (std::exception_ptr failure = std::exchange(m_failure, nullptr))
        std::rethrow_exception(failure);
}

void PaintThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || (m_busy && m_job); });
        if (m_quit)
            return;
        std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Destroys what the job captured before m_busy falls, so that none of it outlives wait().
        job = nullptr;
        lock.lock();
        m_failure = failure;
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace kavelo
