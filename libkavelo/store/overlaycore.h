// The element store of the library: ids, elements, operations and notifications. The C functions
// of uKavelo.h and the script interpreter both go through the library's one store; it tells its
// renderer of every change and takes what the pointer did from it as facts.
#pragma once

#include "element.h"
#include "notifier.h"
#include "picturestore.h"
#include "renderer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kavelo {

class OverlayCore : public PointerFacts
{
public:
    // Makes the renderer on first need; the store hands itself over for the pointer's facts.
    using MakeRenderer = std::function<std::unique_ptr<Renderer>(PointerFacts &facts)>;

    // makeRenderer: the renderer to draw with, made once an element or the screen is first
    // needed (none: nothing is drawn). toCallback: where notifications for the host's callback
    // go (none: the callback is called at once).
    explicit OverlayCore(MakeRenderer makeRenderer = {}, Notifier::Sink toCallback = {});
    ~OverlayCore() override;
    OverlayCore(const OverlayCore &) = delete;
    OverlayCore &operator=(const OverlayCore &) = delete;

    // Drawing: each returns the new id, or a negative KAVELO_ERR_ code and makes nothing.
    ElementID addPoint(int x, int y, int symbol, COLORREF colour);
    ElementID addLine(int x1, int y1, int x2, int y2, COLORREF colour);
    ElementID addRectangle(int left, int top, int right, int bottom, COLORREF colour);
    ElementID addEllipse(int left, int top, int right, int bottom, COLORREF colour);
    ElementID addPolyline(std::vector<QPoint> points, COLORREF colour);
    ElementID addText(int x, int y, const QString &text, const QString &fontName, int size,
        bool bold, bool italic, COLORREF colour);
    ElementID addBitmap(int x, int y, const QString &fileName, COLORREF transparentColour);

    // Applies a KAVELO_OP_ code; returns 0 or a negative code, and a failure changes nothing.
    int operation(int code, ElementID id, int value1, int value2 = 0);
    // Replaces a text element's string; returns 0 or a negative code, and a failure changes
    // nothing.
    int setText(ElementID id, const QString &text);
    // Removes every element; returns 0.
    int clear();

    // What the user does on screen, as the renderer tells it: the elements change here, and the
    // renderer is told of the change as of any other.
    void mouse(int message, ElementID id, QPoint position) override;
    const Element *dragged(ElementID id, QPoint delta) override;
    const Element *pointerOver(ElementID id, bool over) override;
    // The same changes made from the store's side, which tells the renderer of them.
    void moveElement(ElementID id, int dx, int dy);
    void setAutoHidden(ElementID id, bool hidden);

    const Element *find(ElementID id) const;
    // Every element, in drawing order (the last one is the topmost).
    using Elements = std::map<ElementID, SharedElement>;
    const Elements &elements() const { return m_elements; }
    // The id the next element will get (INT32_MAX once every id was handed out).
    ElementID nextId() const { return ElementID(std::min<int64_t>(m_nextId, INT32_MAX)); }
    // Makes the ids continue from id (tests of the end of the id range).
    void setNextId(ElementID id) { m_nextId = id; }
    // The element made by the most recent drawing call, if that call made one.
    std::optional<ElementID> previousElement() const { return m_previous; }
    // A drawing call failed: there is no previous element until one succeeds.
    void forgetPreviousElement() { m_previous.reset(); }
    // What the elements present hold by the memory budget's count, in bytes.
    int64_t memoryUsed() const { return m_memoryUsed; }

    // The primary screen, read afresh; its top-left is (0, 0), the origin of all coordinates.
    QRect primaryScreen();

    Notifier &notifier() { return m_notifier; }

    // The renderer in use, made on first need.
    Renderer &renderer();
    // Replaces the renderer (tests); the elements present are handed to the new one.
    void setRenderer(std::unique_ptr<Renderer> renderer);
    // The host's Qt application, in whose event loop the renderer ran, is ending: nothing more
    // is drawn.
    void hostApplicationEnded();

private:
    // Stores a new element; extraBytes is memory it holds beyond its own count (a new picture).
    ElementID insert(Element element, int64_t extraBytes = 0);
    ElementID refuse(int code);
    // The element to change: a copy of it, which takes its place, so that a snapshot the
    // renderer holds stays as it was.
    static Element &writable(Elements::iterator it);
    Element *move(ElementID id, int dx, int dy);
    Element *applyAutoHidden(ElementID id, bool hidden);
    void remove(Elements::iterator it);
    int64_t releaseMemory(const Element &element);
    // Says once on standard error why the elements are not drawn, when they are not.
    void reportIfNotDrawn();

    Elements m_elements; // ordered by id: the last one is the topmost
    int64_t m_nextId = 0;
    int64_t m_memoryUsed = 0;
    PictureStore m_pictures;
    std::optional<ElementID> m_previous;
    MakeRenderer m_makeRenderer;
    std::unique_ptr<Renderer> m_renderer;
    Notifier m_notifier;
    bool m_reportedNotDrawn = false;
    bool m_hostApplicationEnded = false;
};

} // namespace kavelo
