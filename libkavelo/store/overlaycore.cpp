/*
 * Stores the overlay's elements by id, checks what callers ask for and tells a renderer and a
 * notifier about changes. The add methods fill in an Element and pass it to insert(), which
 * applies the limits, gives out the id and counts the memory. Later changes find the element by id
 * and go through writable(). m_memoryUsed has to follow every change in size, because new
 * elements, pictures and longer texts are checked against ElementsBudget.
 */
#include "overlaycore.h"

#include "inputlimits.h"

#include <climits>
#include <cstdio>

namespace kavelo {

namespace {

// The largest pen width and font size accepted: beyond them an element would cost more to draw
// than any screen can show.
constexpr int MaxLineWidth = 1000;
constexpr int MaxFontSize = 4096;

// What an element holds by the memory budget's count: a fixed share for the element itself and its
// bookkeeping, its points and its texts. Pictures are counted by the store, once each.
int64_t memoryOf(const Element &e)
{
    // The map node around the element's pointer, the heap's share of the element's own block,
    // the smallest heap block its points take, and its place in the drawing grid.
    constexpr int64_t PerElement
        = int64_t(sizeof(Element)) + 48 + 16 + 32 + limits::GridBytesPerElement;
    // Counts sizes, not reserved capacity. A text of 10 characters with a font name of 5 adds 15 *
    // 2 = 30 bytes to the fixed share and the points.
    return PerElement + int64_t(e.points.size()) * int64_t(sizeof(QPoint))
        + (int64_t(e.text.size()) + e.fontName.size()) * int64_t(sizeof(QChar));
}

// What the elements may hold: the budget less the grid's pool, which all share.
constexpr int64_t ElementsBudget = limits::MemoryBudgetBytes - limits::GridPoolBytes;

// Adds in 64 bits and stops at the limits of int instead of wrapping: 2147483600 moved by 100
// gives 2147483647.
int saturatingShift(int a, int64_t by)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t(a) + by, INT_MIN, INT_MAX));
}

} // namespace

// Makes no renderer yet; renderer() does that on first use.
OverlayCore::OverlayCore(MakeRenderer makeRenderer, Notifier::Sink toCallback)
    : m_makeRenderer(std::move(makeRenderer))
    , m_notifier(std::move(toCallback))
{ }

OverlayCore::~OverlayCore()
{
    // The renderer goes first: one on the library's own thread may still be handling an event
    // that reaches the notifier.
    m_renderer.reset();
}

// Drops the renderer but keeps the elements and their ids, so later calls still work on them
// without drawing.
void OverlayCore::hostApplicationEnded()
{
    setRenderer(nullptr);
    m_hostApplicationEnded = true;
}

// Gives the current renderer and makes one if there is none. After the host's application has
// ended the factory is no longer called, and one static headless renderer answers instead.
Renderer &OverlayCore::renderer()
{
    if (!m_renderer) {
        if (m_hostApplicationEnded) {
            static HeadlessRenderer ended("the host's Qt application has ended");
            return ended;
        }
        std::unique_ptr<Renderer> made;
        if (m_makeRenderer)
            made = m_makeRenderer(*this);
        // A missing factory, or one that returns null, leads to a headless renderer, so m_renderer
        // is set from here on.
        setRenderer(made ? std::move(made) : std::make_unique<HeadlessRenderer>());
    }
    return *m_renderer;
}

// A new renderer is told of every element already stored, so it can be set at any time. A null
// pointer only drops the old one.
void OverlayCore::setRenderer(std::unique_ptr<Renderer> renderer)
{
    m_renderer = std::move(renderer);
    if (m_renderer) {
        for (const auto &[id, element] : m_elements)
            m_renderer->added(*element);
    }
}

// Prints at most one line for each core. The flag is set only once there is a reason, so until
// then each call asks the renderer again.
void OverlayCore::reportIfNotDrawn()
{
    if (m_reportedNotDrawn)
        return;
    const std::string reason = renderer().whyNothingIsDrawn();
    if (reason.empty())
        return;
    m_reportedNotDrawn = true;
    std::fprintf(stderr, "kavelo: nothing is drawn: %s\n", reason.c_str());
}

// May make the renderer, so a script that only asks for the screen size can do so too.
QRect OverlayCore::primaryScreen()
{
    return renderer().primaryScreen();
}

const Element *OverlayCore::find(ElementID id) const
{
    auto it = m_elements.find(id);
    return it == m_elements.end() ? nullptr : it->second.get();
}

// Replaces the stored element with a copy and returns the copy for changing. A pointer or
// reference taken earlier, for example from find(), does not see the change, so use the returned
// one.
Element &OverlayCore::writable(Elements::iterator it)
{
    it->second = SharedElement(new Element(*it->second));
    return *it->second;
}

// Every failed creation comes through here or resets m_previous itself, so the previous element is
// never one from before the failure.
ElementID OverlayCore::refuse(int code)
{
    m_previous.reset();
    return code;
}

// extraBytes is what a newly loaded picture adds to the element's own share. The picture is
// already held when this is called, so every way out without an element has to release it.
ElementID OverlayCore::insert(Element element, int64_t extraBytes)
{
    const int64_t bytes = memoryOf(element);
    auto giveBack = [&] {
        if (!element.image.isNull())
            m_pictures.release(element.image);
    };
    if (m_nextId > INT32_MAX) {
        giveBack();
        return refuse(KAVELO_ERR_OUT_OF_IDS);
    }
    if (m_elements.size() >= limits::MaxElements
        || m_memoryUsed + bytes + extraBytes > ElementsBudget) {
        giveBack();
        return refuse(KAVELO_ERR_NO_ROOM);
    }
    // The id is used up only by the increment further down, after the renderer has taken the
    // element. Ids grow, so the end of the map is the right hint.
    const ElementID id = ElementID(m_nextId);
    element.id = id;
    auto it = m_elements.emplace_hint(
        m_elements.end(), id, SharedElement(new Element(std::move(element))));
    try {
        renderer().added(*it->second);
    } catch (...) {
        // Nothing half made stays behind: the element goes and its id is not used up.
        if (!it->second->image.isNull())
            m_pictures.release(it->second->image);
        m_elements.erase(it);
        m_previous.reset();
        throw;
    }
    ++m_nextId;
    m_memoryUsed += bytes + extraBytes;
    m_previous = id;
    reportIfNotDrawn();
    // Comes last because the callback may run at once; by then the element, the counts and
    // m_previous are settled.
    m_notifier.status(id, KAVELO_STATUS_INSERT);
    return id;
}

// Takes off what insert() and setText() added for this element, plus whatever the picture store
// reports as freed.
int64_t OverlayCore::releaseMemory(const Element &element)
{
    int64_t freed = memoryOf(element);
    if (!element.image.isNull())
        freed += m_pictures.release(element.image);
    m_memoryUsed -= freed;
    return freed;
}

// The id is copied first because erasing ends the iterator, and the renderer is told while the
// element still exists.
void OverlayCore::remove(Elements::iterator it)
{
    const ElementID id = it->first;
    renderer().removed(*it->second);
    releaseMemory(*it->second);
    m_elements.erase(it);
    m_notifier.status(id, KAVELO_STATUS_DELETE);
}

ElementID OverlayCore::addPoint(int x, int y, int symbol, COLORREF colour)
{
    if (symbol < SymbolDot || symbol > SymbolRing)
        return refuse(KAVELO_ERR_INVALID_ARGUMENT);
    Element e;
    e.kind = ElementKind::Point;
    e.points = { QPoint(x, y) };
    e.symbol = symbol;
    e.colour = colour;
    return insert(std::move(e));
}

ElementID OverlayCore::addLine(int x1, int y1, int x2, int y2, COLORREF colour)
{
    Element e;
    e.kind = ElementKind::Line;
    e.points = { QPoint(x1, y1), QPoint(x2, y2) };
    e.colour = colour;
    return insert(std::move(e));
}

// The corners are stored as given and are not put in order, so right may be less than left.
ElementID OverlayCore::addRectangle(int left, int top, int right, int bottom, COLORREF colour)
{
    Element e;
    e.kind = ElementKind::Rectangle;
    e.points = { QPoint(left, top), QPoint(right, bottom) };
    e.colour = colour;
    return insert(std::move(e));
}

ElementID OverlayCore::addEllipse(int left, int top, int right, int bottom, COLORREF colour)
{
    Element e;
    e.kind = ElementKind::Ellipse;
    e.points = { QPoint(left, top), QPoint(right, bottom) };
    e.colour = colour;
    return insert(std::move(e));
}

// An empty list is refused because MOVETO takes the first point of whatever it moves; the other
// add methods store at least one point themselves.
ElementID OverlayCore::addPolyline(std::vector<QPoint> points, COLORREF colour)
{
    if (points.empty() || int64_t(points.size()) > limits::MaxPolylinePoints)
        return refuse(KAVELO_ERR_INVALID_ARGUMENT);
    Element e;
    e.kind = ElementKind::Polyline;
    e.points = std::move(points);
    e.colour = colour;
    return insert(std::move(e));
}

// Sizes here count UTF-16 units. UTF-8 never needs fewer bytes than that, so a text within the
// script's byte limit also passes here.
ElementID OverlayCore::addText(int x, int y, const QString &text, const QString &fontName, int size,
    bool bold, bool italic, COLORREF colour)
{
    if (size < 1 || size > MaxFontSize || size_t(text.size()) > limits::MaxTextBytes
        || size_t(fontName.size()) > limits::MaxFontNameBytes)
        return refuse(KAVELO_ERR_INVALID_ARGUMENT);
    Element e;
    e.kind = ElementKind::Text;
    e.points = { QPoint(x, y) };
    e.text = text;
    e.fontName = fontName;
    e.fontSize = size;
    e.bold = bold;
    e.italic = italic;
    e.colour = colour;
    return insert(std::move(e));
}

// The loader is given the room that is left. insert() then counts newBytes with the element, or
// releases the picture if it refuses.
ElementID OverlayCore::addBitmap(int x, int y, const QString &fileName, COLORREF transparentColour)
{
    PictureStore::Loaded picture
        = m_pictures.load(fileName, transparentColour, ElementsBudget - m_memoryUsed);
    if (picture.result < 0)
        return refuse(picture.result);
    Element e;
    e.kind = ElementKind::Bitmap;
    e.points = { QPoint(x, y) };
    e.image = std::move(picture.image);
    e.colour = transparentColour;
    return insert(std::move(e), picture.newBytes);
}

// The arguments are checked before writable() is called, so a refused operation neither copies nor
// changes the element. DELETE returns early because no element is left to change.
int OverlayCore::operation(int code, ElementID id, int value1, int value2)
{
    if (code < KAVELO_OP_DELETE || code > KAVELO_OP_MOVETO)
        return KAVELO_ERR_UNKNOWN_OPERATION;
    auto it = m_elements.find(id);
    if (it == m_elements.end())
        return KAVELO_ERR_NO_ELEMENT;
    if (code == KAVELO_OP_DELETE) {
        remove(it);
        return KAVELO_OK;
    }
    if ((code == KAVELO_OP_SETLINEWIDTH && (value1 < 1 || value1 > MaxLineWidth))
        || (code == KAVELO_OP_SETTRANSPARENT && (value1 < 0 || value1 > 100)))
        return KAVELO_ERR_INVALID_ARGUMENT;
    Element &e = writable(it);
    int status = 0;
    switch (code) {
    case KAVELO_OP_SETVISIBLE:
        e.visible = value1 != 0;
        status = e.visible ? KAVELO_STATUS_SET_VISIBLE_TRUE : KAVELO_STATUS_SET_VISIBLE_FALSE;
        break;
    case KAVELO_OP_SETLINEWIDTH:
        e.lineWidth = value1;
        break;
    case KAVELO_OP_ISFILLED:
        e.filled = value1 != 0;
        break;
    case KAVELO_OP_SETCOLOR:
        // Brings back the unsigned colour from the signed argument: -256 becomes 4294967040.
        e.colour = static_cast<COLORREF>(value1);
        break;
    case KAVELO_OP_SETCLICKTHROUGH:
        e.clickThrough = value1 != 0;
        break;
    case KAVELO_OP_SETAUTOHIDE:
        e.autoHide = value1 != 0;
        // An element is never left marked hidden with the option off; applyAutoHidden() keeps the
        // same rule when it hides.
        if (!e.autoHide)
            e.autoHidden = false;
        status = e.autoHide ? KAVELO_STATUS_SET_AUTOHIDE_TRUE : KAVELO_STATUS_SET_AUTOHIDE_FALSE;
        break;
    case KAVELO_OP_SETDRAGGABLE:
        e.draggable = value1 != 0;
        break;
    case KAVELO_OP_SETTRANSPARENT:
        e.transparency = value1;
        break;
    case KAVELO_OP_MOVETO: {
        // The first point goes to the position given, every other one with it.
        const QPoint first = e.points.front();
        // The distances are 64-bit because two int positions can lie further apart than an int
        // holds. A line from (10, 20) to (30, 50) moved to (100, 100) has dx 90 and dy 80, so its
        // end lands on (120, 130).
        const int64_t dx = int64_t(value1) - first.x(), dy = int64_t(value2) - first.y();
        for (QPoint &p : e.points)
            p = QPoint(saturatingShift(p.x(), dx), saturatingShift(p.y(), dy));
        break;
    }
    }
    renderer().changed(e);
    reportIfNotDrawn();
    if (status)
        m_notifier.status(id, status);
    return KAVELO_OK;
}

int OverlayCore::setText(ElementID id, const QString &text)
{
    auto it = m_elements.find(id);
    if (it == m_elements.end())
        return KAVELO_ERR_NO_ELEMENT;
    if (it->second->kind != ElementKind::Text || size_t(text.size()) > limits::MaxTextBytes)
        return KAVELO_ERR_INVALID_ARGUMENT;
    // Negative for a shorter text, which is accepted however full the budget is. Going from 5 to
    // 12 characters adds 7 * 2 = 14 bytes.
    const int64_t grows = (int64_t(text.size()) - it->second->text.size()) * int64_t(sizeof(QChar));
    if (grows > 0 && m_memoryUsed + grows > ElementsBudget)
        return KAVELO_ERR_NO_ROOM;
    Element &e = writable(it);
    e.text = text;
    m_memoryUsed += grows;
    renderer().changed(e);
    return KAVELO_OK;
}

// The map is emptied before anyone is told, so a callback that runs at once finds no old elements,
// and one that adds new ones does not disturb the loop over the removed ones.
int OverlayCore::clear()
{
    Elements removed;
    removed.swap(m_elements);
    m_pictures.clear();
    m_memoryUsed = 0;
    renderer().cleared();
    for (const auto &[id, element] : removed)
        m_notifier.status(id, KAVELO_STATUS_DELETE);
    return KAVELO_OK;
}

// Each coordinate is cut to its low 16 bits, so -1 is sent as 65535. Unknown ids and elements not
// shown send nothing.
void OverlayCore::mouse(int message, ElementID id, QPoint position)
{
    const Element *element = find(id);
    if (!element || !element->shown())
        return;
    m_notifier.post(
        message, id, Kavelo_MakePosition(uint16_t(position.x()), uint16_t(position.y())));
}

// Returns null for an unknown or fixed element. The pointer from find() serves only for the check,
// since move() puts a new copy in its place.
const Element *OverlayCore::dragged(ElementID id, QPoint delta)
{
    const Element *element = find(id);
    if (!element || !element->draggable)
        return nullptr;
    const Element *moved = move(id, delta.x(), delta.y());
    if (moved)
        renderer().changed(*moved);
    return moved;
}

// Returns null when the state stays as it was, and then the renderer is not called.
const Element *OverlayCore::pointerOver(ElementID id, bool over)
{
    const Element *changed = applyAutoHidden(id, over);
    if (changed)
        renderer().changed(*changed);
    return changed;
}

// Unlike dragged(), moves an element whether it is draggable or not.
void OverlayCore::moveElement(ElementID id, int dx, int dy)
{
    if (const Element *moved = move(id, dx, dy))
        renderer().changed(*moved);
}

void OverlayCore::setAutoHidden(ElementID id, bool hidden)
{
    pointerOver(id, hidden);
}

// Changes only the stored element; the callers tell the renderer. A point at the limits of int
// stops there while the others go on, which changes the shape.
Element *OverlayCore::move(ElementID id, int dx, int dy)
{
    auto it = m_elements.find(id);
    if (it == m_elements.end())
        return nullptr;
    Element &e = writable(it);
    for (QPoint &p : e.points)
        p = QPoint(saturatingShift(p.x(), dx), saturatingShift(p.y(), dy));
    return &e;
}

// Returns null without copying or notifying when the state is already the one asked for.
Element *OverlayCore::applyAutoHidden(ElementID id, bool hidden)
{
    auto it = m_elements.find(id);
    if (it == m_elements.end() || it->second->autoHidden == hidden)
        return nullptr;
    // Hiding needs the option, but showing does not.
    if (hidden && !it->second->autoHide)
        return nullptr;
    Element &e = writable(it);
    e.autoHidden = hidden;
    m_notifier.status(id, hidden ? KAVELO_STATUS_AUTOHIDE : KAVELO_STATUS_AUTOSHOW);
    return &e;
}

} // namespace kavelo
