#include "autohide.h"

#include <algorithm>

namespace kavelo {

AutoHide::AutoHide(Scene &scene, RunLocked runLocked, QObject *parent)
    : QObject(parent)
    , m_scene(scene)
    , m_runLocked(std::move(runLocked))
{
    m_timer.setParent(this); // moves with the renderer to the thread that runs it
    m_posted = new PostedCalls(this);
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &AutoHide::poll);
}

void AutoHide::start()
{
    m_stopped = false;
    m_stale = true;
    m_threadId = std::this_thread::get_id();
    updateTimer();
}

void AutoHide::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void AutoHide::track(const Element &e)
{
    if (e.autoHide && e.visible)
        m_watched.insert(e.id);
    else
        m_watched.erase(e.id);
    if (e.autoHidden)
        m_hidden.insert(e.id);
    else
        m_hidden.erase(e.id);
    if (e.autoHide)
        m_stale = true;
    updateTimer();
}

void AutoHide::untrack(ElementID id)
{
    m_watched.erase(id);
    m_hidden.erase(id);
    updateTimer();
}

void AutoHide::clear()
{
    m_watched.clear();
    m_hidden.clear();
    updateTimer();
}

// The timer belongs to the renderer's thread; calls from other threads ask that thread. (Asking
// Qt which thread this is would leave an object behind on a host's thread that Qt did not start.)
void AutoHide::updateTimer()
{
    const bool wanted = !m_watched.empty() && !m_stopped;
    if (wanted == m_timer.isActive())
        return;
    if (std::this_thread::get_id() != m_threadId) {
        m_posted->post([this] { m_runLocked([this] { updateTimer(); }); });
        return;
    }
    if (wanted)
        m_timer.start();
    else
        m_timer.stop();
}

void AutoHide::poll()
{
    m_runLocked([this] {
        if (m_stopped)
            return;
        const QPoint position = m_scene.pointerNow().value_or(m_pointer);
        if (position != m_pointer || m_stale)
            pointerAt(position);
    });
}

void AutoHide::pointerAt(QPoint position)
{
    // Only elements listed where the pointer is can be under it; only those hidden now can
    // have to come back.
    std::vector<ElementID> ids(m_hidden.begin(), m_hidden.end());
    std::vector<ElementID> listed;
    m_scene.listedAt(position, listed);
    for (ElementID id : listed) {
        if (m_watched.count(id) && !m_hidden.count(id))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (ElementID id : ids) {
        const bool over = m_scene.pointerIsOver(id, position);
        if (over != (m_hidden.count(id) != 0))
            m_scene.pointerOver(id, over); // tracked again through the element's change
    }
    m_pointer = position;
    m_stale = false;
}

} // namespace kavelo
