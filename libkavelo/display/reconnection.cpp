#include "reconnection.h"

#include <algorithm>
#include <cstdio>

namespace kavelo {

Reconnection::Reconnection(
    SceneRenderer &scene, Connect connect, RunLocked runLocked, std::string why)
    : QObject(&scene)
    , m_scene(scene)
    , m_connect(std::move(connect))
    , m_runLocked(std::move(runLocked))
{
    m_retry.setParent(this); // moves with the scene to the thread that runs it
    m_posted = new PostedCalls(this);
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, this, &Reconnection::tryAgain);
    m_scene.setLostHandler([this] { lost(); });
    if (m_scene.display() && m_scene.stopped()) {
        // Lost while it was being opened.
        lost();
    } else if (!m_scene.display()) {
        m_scene.setWhyNothingIsDrawn(std::move(why));
        // Tried once the scene's thread runs its event loop.
        m_posted->post([this] { m_retry.start(m_delay); });
    }
}

// Runs inside the display's own event handling, under the call lock: the display goes once that
// has returned.
void Reconnection::lost()
{
    m_lostBefore = true;
    // A lost display was told of when it was lost: only a display that never answered is told
    // by whyNothingIsDrawn.
    m_scene.setWhyNothingIsDrawn({});
    std::fprintf(stderr,
        "kavelo: the connection to %s was lost; the elements are kept and drawn again once it "
        "answers\n",
        m_scene.displayName());
    m_posted->post([this] {
        m_runLocked([this] { m_scene.setDisplay(nullptr); });
        m_retry.start(m_delay);
    });
}

void Reconnection::tryAgain()
{
    // Outside the call lock: opening waits for the display, and the hosts' calls go on meanwhile.
    std::string why;
    std::unique_ptr<Display> display = m_connect(why);
    if (!display || display->lost()) {
        m_delay = std::min(2 * m_delay, LongestDelayMs);
        m_retry.start(m_delay);
        return;
    }
    const char *name = display->name();
    m_runLocked([this, &display] {
        m_scene.setDisplay(std::move(display));
        m_scene.start();
    });
    m_delay = FirstDelayMs;
    std::fprintf(stderr, "kavelo: %s answers%s: every element is drawn\n", name,
        m_lostBefore ? " again" : "");
    if (m_answered)
        m_answered();
}

SceneRenderer *backendOf(Renderer &renderer)
{
    auto *scene = dynamic_cast<SceneRenderer *>(&renderer);
    return scene && scene->display() && !scene->stopped() ? scene : nullptr;
}

Display *displayOf(Renderer &renderer)
{
    SceneRenderer *scene = backendOf(renderer);
    return scene ? scene->display() : nullptr;
}

Reconnection *reconnectionOf(SceneRenderer &scene)
{
    for (QObject *child : scene.children()) {
        if (auto *reconnection = dynamic_cast<Reconnection *>(child))
            return reconnection;
    }
    return nullptr;
}

} // namespace kavelo
