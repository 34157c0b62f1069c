// The seam between the element store and the screen, crossed one way each: the store tells a
// renderer about every change to the elements (the element it is told about stays valid until it
// is told the element was removed, or everything was cleared); the renderer draws them and tells
// the store what the pointer did as facts (PointerFacts), never changing an element itself.
#pragma once

#include "element.h"

#include <QRect>

#include <functional>
#include <string>

namespace kavelo {

// What the user does to elements on screen, as the drawing side sees it. The drawing side only
// tells these facts; the element store decides what they do (notifications, moves, auto-hide).
class PointerFacts
{
public:
    virtual ~PointerFacts() = default;

    // The pointer did something on an element (a WM_OVERLAYELEMENT_ mouse message) at a
    // position in library coordinates.
    virtual void mouse(int message, ElementID id, QPoint position) = 0;
    // The left button dragged an element by delta. The store tells the renderer of the move
    // through Renderer::changed, as of a host's change: the one way a change reaches the drawing
    // side. Returns the element as it is now, or null when it did not move.
    virtual const Element *dragged(ElementID id, QPoint delta) = 0;
    // The pointer came over an auto-hide element, or left it; told to the renderer as dragged()
    // is. Returns the element as it is now, or null when nothing changed.
    virtual const Element *pointerOver(ElementID id, bool over) = 0;
};

// Runs call under the library's call lock, as the library's functions run: the drawing side runs
// every handler of its display's events through the one it was made with.
using RunLocked = std::function<void(const std::function<void()> &call)>;

class Renderer
{
public:
    virtual ~Renderer() = default;

    // An element was made; it is the topmost one.
    virtual void added(const Element &element) = 0;
    // An element's geometry or state changed (operation, drag, auto-hide).
    virtual void changed(const Element &element) = 0;
    // An element is about to be removed.
    virtual void removed(const Element &element) = 0;
    // Every element was removed.
    virtual void cleared() = 0;
    // The primary screen, at (0, 0): element coordinates are relative to its top-left corner
    // (the script's screen variables).
    virtual QRect primaryScreen() const = 0;
    // Why elements do not reach the screen, or empty when they do.
    virtual std::string whyNothingIsDrawn() const { return {}; }
};

// Draws nothing; the screen is the application's primary screen, if there is one.
class HeadlessRenderer : public Renderer
{
public:
    explicit HeadlessRenderer(std::string reason = {})
        : m_reason(std::move(reason))
    { }
    void added(const Element &) override { }
    void changed(const Element &) override { }
    void removed(const Element &) override { }
    void cleared() override { }
    QRect primaryScreen() const override;
    std::string whyNothingIsDrawn() const override { return m_reason; }

private:
    std::string m_reason;
};

} // namespace kavelo
