// Auto-hide: an element with auto-hide on hides while the pointer is over it and comes back once
// the pointer has left it. The pointer is looked at whenever the backend tells of a move and, while
// any auto-hide element is shown or hidden by it, every PollMs as well: a backend may not hear of
// the pointer once it has left the overlay, and the elements move and change under a still
// pointer.
#pragma once

#include "element.h"
#include "postedcalls.h"
#include "renderer.h"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kavelo {

class AutoHide : public QObject
{
public:
    // What auto-hide asks of the scene it watches.
    class Scene
    {
    public:
        virtual ~Scene() = default;
        // Where the pointer is now, if the backend can tell.
        virtual std::optional<QPoint> pointerNow() = 0;
        // Adds to ids the elements that may be under position (some may not be, some twice).
        virtual void listedAt(QPoint position, std::vector<ElementID> &ids) = 0;
        // Whether the pointer at position is over the element, as auto-hide counts it.
        virtual bool pointerIsOver(ElementID id, QPoint position) = 0;
        // The pointer came over an auto-hide element, or left it; the element is tracked again
        // once it changed.
        virtual void pointerOver(ElementID id, bool over) = 0;
    };

    static constexpr int PollMs = 40;

    // parent: the renderer, whose thread runs the timer. runLocked: what the timer's looks run
    // through.
    AutoHide(Scene &scene, RunLocked runLocked, QObject *parent);

    // The renderer's thread handles its events from now on: the timer runs there. Also once a
    // display answers again.
    void start();
    // The display is gone: the pointer is no longer looked at until the next start().
    void stop();

    // An element was told about or changed.
    void track(const Element &element);
    void untrack(ElementID id);
    void clear();
    // What the elements cover changed everywhere (smoothing switched): looked at again.
    void markStale() { m_stale = true; }
    // The pointer moved to position.
    void pointerAt(QPoint position);

    // The elements hidden now because the pointer is over them.
    const std::set<ElementID> &hidden() const { return m_hidden; }

private:
    void poll();
    void updateTimer();

    Scene &m_scene;
    RunLocked m_runLocked;
    std::set<ElementID> m_watched; // auto-hide on and not hidden by operation
    std::set<ElementID> m_hidden; // hidden now because the pointer is over them
    QPoint m_pointer; // where the pointer was when auto-hide was last looked at
    bool m_stale = true; // auto-hide elements changed since
    bool m_stopped = false;
    QTimer m_timer;
    PostedCalls *m_posted; // a child: moves with the renderer
    std::thread::id m_threadId; // of the thread that handles the events, once started
};

} // namespace kavelo
