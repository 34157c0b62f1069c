// Drawing again on a display that went away and came back. When the connection is lost, or the
// display did not answer when the scene was made, the scene keeps every element and the display
// is opened again: after a tenth of a second, then twice as long each time, up to a second between
// tries. Once it answers, the scene draws on it, every element as it stands, and routes the
// pointer as before. One line on standard error says the display was lost, one that it answers
// again.
#pragma once

#include "display.h"
#include "postedcalls.h"
#include "scenerenderer.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace kavelo {

class Reconnection : public QObject
{
public:
    // Opens the display on the calling thread; null, with why, when it does not answer.
    using Connect = std::function<std::unique_ptr<Display>(std::string &why)>;

    static constexpr int FirstDelayMs = 100;
    static constexpr int LongestDelayMs = 1000;

    // Opens the display again for scene whenever it is lost, or, when it has none, until one
    // answers (why: why nothing is drawn until then). A child of the scene: it moves to the
    // scene's thread with it and ends with it. runLocked: what its handlers run through, as the
    // display's do.
    Reconnection(SceneRenderer &scene, Connect connect, RunLocked runLocked, std::string why);

    // What runs, on the scene's thread, each time a display answered again.
    void setAnsweredHandler(std::function<void()> answered) { m_answered = std::move(answered); }

private:
    void lost();
    void tryAgain();

    SceneRenderer &m_scene;
    Connect m_connect;
    RunLocked m_runLocked;
    QTimer m_retry;
    PostedCalls *m_posted; // a child: moves with the scene
    int m_delay = FirstDelayMs;
    bool m_lostBefore = false;
    std::function<void()> m_answered;
};

// The scene that draws for renderer while it draws on a display, or null.
SceneRenderer *backendOf(Renderer &renderer);
// The display that scene of renderer draws on now, or null.
Display *displayOf(Renderer &renderer);
// The Reconnection of scene, or null.
Reconnection *reconnectionOf(SceneRenderer &scene);

} // namespace kavelo
