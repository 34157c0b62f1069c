#include "librarythread.h"

#include "callgate.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <csignal>
#include <cstdlib>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace kavelo {

namespace {

class LibraryThread;
LibraryThread *g_running = nullptr;
void stopAtExit();

class LibraryThread : public Renderer
{
public:
    explicit LibraryThread(std::function<std::unique_ptr<SceneRenderer>()> make)
    {
        m_thread = std::thread([this, make = std::move(make)] { run(make); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
        if (!m_inner)
            return;
        // Qt's own data of the thread's painting is made by now and ends after this runs at the
        // process's exit: the thread ends before anything it uses is gone.
        g_running = this;
        static const bool registered = std::atexit(stopAtExit) == 0;
        (void)registered;
    }

    ~LibraryThread() override
    {
        stop();
        if (g_running == this)
            g_running = nullptr;
    }

    bool running() const { return m_inner != nullptr; }

    // Ends the thread's event loop and the thread, with its renderer and application; the
    // renderer's windows leave the screen. Nothing is drawn after it.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // The process ends on the library's own thread (a callback called exit()): the thread
            // cannot wait for itself, and nothing else runs on it any more.
            m_thread.detach();
            return;
        }
        if (m_application)
            QMetaObject::invokeMethod(m_application, "quit", Qt::QueuedConnection);
        m_thread.join();
        m_application = nullptr;
    }

    void added(const Element &element) override
    {
        if (m_inner)
            m_inner->added(element);
    }
    void changed(const Element &element) override
    {
        if (m_inner)
            m_inner->changed(element);
    }
    void removed(const Element &element) override
    {
        if (m_inner)
            m_inner->removed(element);
    }
    void cleared() override
    {
        if (m_inner)
            m_inner->cleared();
    }
    QRect primaryScreen() const override { return m_inner ? m_inner->primaryScreen() : QRect(); }
    std::string whyNothingIsDrawn() const override
    {
        return m_inner ? m_inner->whyNothingIsDrawn() : "the library's thread has ended";
    }

private:
    void run(const std::function<std::unique_ptr<SceneRenderer>()> &make)
    {
        // The display's connection is written to on this thread: a display that goes away while
        // a request is on its way would end the whole host with SIGPIPE. Blocked here (and in
        // the threads started from here), the write fails instead, and the renderer finds the
        // connection lost and waits for the display to answer again.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // The offscreen platform needs no display of its own: the renderer opens the display.
        static char name[] = "kavelo";
        static char platformOption[] = "-platform";
        static char platform[] = "offscreen";
        static char *argv[] = { name, platformOption, platform, nullptr };
        static int argc = 3;
        std::unique_ptr<QGuiApplication> application;
        std::unique_ptr<SceneRenderer> renderer;
        if (!QCoreApplication::instance()) {
            application = std::make_unique<QGuiApplication>(argc, argv);
            QGuiApplication::setQuitOnLastWindowClosed(false);
            renderer = make();
            warmUp();
        }
        {
            // Without a renderer the thread ends here, and its application with it.
            std::lock_guard lock(m_mutex);
            m_application = renderer ? application.get() : nullptr;
            m_inner = renderer.get();
            m_ready = true;
        }
        m_changed.notify_all();
        if (!renderer)
            return;
        // A display that answers only later brings Qt's data of its drawing into use only then,
        // and what Qt keeps for the process goes at its exit in the reverse order it was made:
        // the thread's end is registered once more then, so that it comes before that data goes.
        if (Reconnection *reconnection = reconnectionOf(*renderer)) {
            reconnection->setAnsweredHandler([] {
                static std::once_flag once;
                std::call_once(once, [] { std::atexit(stopAtExit); });
            });
        }
        // Under the call lock: hosts' calls, which may come from the moment the renderer is
        // made, write the state that starting reads.
        CallGate::run([&renderer] {
            renderer->start();
            return 0;
        });
        application->exec();
        // Under the call lock too: a host's thread may call until the renderer is gone, and
        // finds none after.
        CallGate::run([this, &renderer] {
            m_inner = nullptr;
            renderer.reset();
            return 0;
        });
        application.reset();
    }

    // Paints once what the renderer paints, so that Qt makes the data it keeps for it now.
    static void warmUp()
    {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(1, 1, 12, 12);
        painter.drawPolyline(QPolygon({ QPoint(0, 0), QPoint(8, 3), QPoint(2, 9) }));
        painter.drawText(QPoint(2, 12), QStringLiteral("Kv"));
        painter.drawImage(QPoint(0, 0), QImage(4, 4, QImage::Format_RGB32));
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    QGuiApplication *m_application = nullptr;
    Renderer *m_inner = nullptr;
};

void stopAtExit()
{
    if (g_running)
        g_running->stop();
}

} // namespace

std::unique_ptr<Renderer> startLibraryThread(std::function<std::unique_ptr<SceneRenderer>()> make)
{
    auto thread = std::make_unique<LibraryThread>(std::move(make));
    if (!thread->running())
        return nullptr;
    return thread;
}

} // namespace kavelo
