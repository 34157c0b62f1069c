// The renderer of a display that may go away and come back. It draws through the backend's
// renderer while the display answers. When the connection is lost, or the display did not answer
// when the first element was made, it keeps every element it was told about and opens the display
// again: after a tenth of a second, then twice as long each time, up to a second between tries.
// Once the display answers, every element is drawn again as it stands and the pointer is routed as
// before. One line on standard error says the display was lost, one that it answers again.
#pragma once

#include "postedcalls.h"
#include "renderer.h"
#include "scenerenderer.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QThread;

namespace kavelo {

class ReconnectingRenderer : public QObject, public Renderer
{
public:
    // Opens the display and makes its renderer on the calling thread; null, with why, when the
    // display does not answer.
    using Connect = std::function<std::unique_ptr<SceneRenderer>(std::string &why)>;

    static constexpr int FirstDelayMs = 100;
    static constexpr int LongestDelayMs = 1000;

    // first: the display's renderer as it answered at first, or null, and why says why not.
    // runLocked: what the renderer's own handlers run through, as the backend's do.
    ReconnectingRenderer(Connect connect, RunLocked runLocked, std::unique_ptr<SceneRenderer> first,
        std::string why);
    ~ReconnectingRenderer() override;

    // Starts drawing, or trying to, on the thread the renderer lives on; call under the call lock.
    void start();
    // Moves the renderer, with the backend's, to thread, and starts it there once that thread's
    // event loop gets to it.
    void startOn(QThread *thread);

    void added(const Element &element) override;
    void changed(const Element &element) override;
    void removed(const Element &element) override;
    void cleared() override;
    QRect primaryScreen() const override;
    std::string whyNothingIsDrawn() const override;

    // The backend's renderer drawing now, or null while the display does not answer.
    SceneRenderer *current() const { return m_current.get(); }
    // What runs, on the renderer's thread, each time a display answered again.
    void setAnsweredHandler(std::function<void()> answered) { m_answered = std::move(answered); }

private:
    void adopt(std::unique_ptr<SceneRenderer> renderer);
    void lost();
    void tryAgain();

    Connect m_connect;
    RunLocked m_runLocked;
    std::unique_ptr<SceneRenderer> m_current;
    // Every element told about and not removed, in drawing order, as it was told of last.
    std::map<ElementID, ElementSnapshot> m_elements;
    QTimer m_retry;
    PostedCalls *m_posted; // a child: moves with the renderer
    int m_delay = FirstDelayMs;
    std::string m_why; // why nothing is drawn while the display never answered
    QRect m_primary; // the primary screen as the display last told it
    bool m_lostBefore = false;
    std::function<void()> m_answered;
};

// The backend's renderer drawing for renderer now (itself, when it is one), or null.
SceneRenderer *backendOf(Renderer &renderer);

} // namespace kavelo
