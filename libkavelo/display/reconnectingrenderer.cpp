#include "reconnectingrenderer.h"

#include <QThread>

#include <algorithm>
#include <cstdio>

namespace kavelo {

ReconnectingRenderer::ReconnectingRenderer(
    Connect connect, RunLocked runLocked, std::unique_ptr<SceneRenderer> first, std::string why)
    : m_connect(std::move(connect))
    , m_runLocked(std::move(runLocked))
    , m_why(std::move(why))
{
    m_retry.setParent(this); // moves with the renderer to the thread that runs it
    m_posted = new PostedCalls(this);
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, this, &ReconnectingRenderer::tryAgain);
    if (first)
        adopt(std::move(first));
    else
        m_primary = HeadlessRenderer().primaryScreen();
}

ReconnectingRenderer::~ReconnectingRenderer() = default;

void ReconnectingRenderer::startOn(QThread *thread)
{
    moveToThread(thread);
    if (m_current)
        m_current->moveToThread(thread);
    // Under the call lock, as every call that changes what starting reads.
    m_posted->post([this] { m_runLocked([this] { start(); }); });
}

void ReconnectingRenderer::start()
{
    if (m_current)
        m_current->start();
    else
        m_retry.start(m_delay);
}

void ReconnectingRenderer::adopt(std::unique_ptr<SceneRenderer> renderer)
{
    renderer->setLostHandler([this] { lost(); });
    m_current = std::move(renderer);
    m_primary = m_current->primaryScreen();
    m_delay = FirstDelayMs;
}

void ReconnectingRenderer::added(const Element &element)
{
    m_elements[element.id] = snapshotOf(element);
    if (m_current)
        m_current->added(element);
}

void ReconnectingRenderer::changed(const Element &element)
{
    // The store changes a copy of an element: the one kept is the one told of last.
    m_elements[element.id] = snapshotOf(element);
    if (m_current)
        m_current->changed(element);
}

void ReconnectingRenderer::removed(const Element &element)
{
    if (m_current)
        m_current->removed(element);
    m_elements.erase(element.id);
}

void ReconnectingRenderer::cleared()
{
    if (m_current)
        m_current->cleared();
    m_elements.clear();
}

QRect ReconnectingRenderer::primaryScreen() const
{
    return m_current && !m_current->stopped() ? m_current->primaryScreen() : m_primary;
}

// A lost display was told of when it was lost: only a display that never answered is told here.
std::string ReconnectingRenderer::whyNothingIsDrawn() const
{
    if (m_current)
        return m_current->whyNothingIsDrawn();
    return m_lostBefore ? std::string() : m_why;
}

// Runs inside the backend's own event handling, under the call lock: the backend goes once that
// has returned.
void ReconnectingRenderer::lost()
{
    m_primary = m_current->primaryScreen();
    m_lostBefore = true;
    std::fprintf(stderr,
        "kavelo: the connection to %s was lost; the elements are kept and drawn again once it "
        "answers\n",
        m_current->displayName());
    m_posted->post([this] {
        m_runLocked([this] { m_current.reset(); });
        m_retry.start(m_delay);
    });
}

void ReconnectingRenderer::tryAgain()
{
    // Outside the call lock: opening waits for the display, and the hosts' calls go on meanwhile.
    std::string why;
    std::unique_ptr<SceneRenderer> renderer = m_connect(why);
    if (!renderer || renderer->stopped()) {
        m_delay = std::min(2 * m_delay, LongestDelayMs);
        m_retry.start(m_delay);
        return;
    }
    const char *display = renderer->displayName();
    m_runLocked([this, &renderer] {
        adopt(std::move(renderer));
        for (const auto &[id, element] : m_elements)
            m_current->added(*element);
        m_current->start();
    });
    std::fprintf(stderr, "kavelo: %s answers%s: every element is drawn\n", display,
        m_lostBefore ? " again" : "");
    if (m_answered)
        m_answered();
}

SceneRenderer *backendOf(Renderer &renderer)
{
    if (auto *reconnecting = dynamic_cast<ReconnectingRenderer *>(&renderer))
        return reconnecting->current();
    return dynamic_cast<SceneRenderer *>(&renderer);
}

} // namespace kavelo
