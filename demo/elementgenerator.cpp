/*
 * Creates batches of overlay elements from random numbers. A batch reseeds once, then for each
 * element draws its values, calls the library and passes the returned id through accept, and only
 * accepted elements get further operations. The order of the draws is part of the result: with a
 * fixed clock, swapping two of them changes the elements that follow. The random source and the
 * screen size are held by reference and must outlive the generator.
 */
#include "elementgenerator.h"

namespace kavelodemo {

namespace {

// Packs red into the lowest byte, then green, then blue: (255, 0, 255) becomes 0xFF00FF. The parts
// must lie in 0 to 255, since nothing is masked.
COLORREF rgb(int red, int green, int blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8)
        | (static_cast<COLORREF>(blue) << 16);
}

} // namespace

ElementGenerator::ElementGenerator(RandomSource &random, const ScreenSize &screen)
    : m_random(random)
    , m_screen(screen)
{ }

COLORREF ElementGenerator::randomColour()
{
    // Each part is drawn in its own statement because C++ doesn't fix the order in which function
    // arguments are evaluated. random(255) yields 0 to 254, so a part never reaches 255.
    const int blue = m_random.random(255);
    const int green = m_random.random(255);
    const int red = m_random.random(255);
    return rgb(red, green, blue);
}

int ElementGenerator::randomX()
{
    // The size is read for each coordinate, so a resolution change takes effect within a batch. A
    // width of 0 makes every x 0.
    return m_random.random(m_screen.width());
}

int ElementGenerator::randomY()
{
    return m_random.random(m_screen.height());
}

bool ElementGenerator::accept(ElementID id, const RegisterElement &registerElement)
{
    // 0 is a valid id; only negative ones are refusals. An empty callback is allowed and merely
    // skips the registration.
    if (id < 0)
        return false;
    if (registerElement)
        registerElement(id);
    return true;
}

void ElementGenerator::smoothTransparency(ElementID id, bool smooth)
{
    // The number is drawn only when smooth is set, so with the same seed a smooth batch departs
    // from a plain one after its first accepted element.
    if (smooth)
        Kavelo_Operation(KAVELO_OP_SETTRANSPARENT, id, 20 + m_random.random(60), 0, 0);
}

void ElementGenerator::points(int count, bool smooth, const RegisterElement &registerElement)
{
    // Reseeding belongs before the loop: inside it, a fixed clock would produce the same element
    // count times.
    m_random.reseedFromClock();
    for (int i = 1; i <= count; ++i) {
        const COLORREF colour = randomColour();
        const int symbol = m_random.random(3);
        const int y = randomY();
        const int x = randomX();
        const ElementID id = Kavelo_Point(x, y, symbol, colour);
        if (!accept(id, registerElement))
            continue;
        smoothTransparency(id, smooth);
    }
}

void ElementGenerator::rectangles(int count, bool smooth, const RegisterElement &registerElement)
{
    boxes(Kavelo_Rectangle, count, smooth, registerElement);
}

void ElementGenerator::ellipses(int count, bool smooth, const RegisterElement &registerElement)
{
    boxes(Kavelo_Ellipse, count, smooth, registerElement);
}

// The two public methods differ only in the library function they pass as make. The corners aren't
// sorted, so left can exceed right and top can exceed bottom.
void ElementGenerator::boxes(
    MakeBox make, int count, bool smooth, const RegisterElement &registerElement)
{
    m_random.reseedFromClock();
    for (int i = 1; i <= count; ++i) {
        const COLORREF colour = randomColour();
        const int bottom = randomY();
        const int right = randomX();
        const int top = randomY();
        const int left = randomX();
        const ElementID id = make(left, top, right, bottom, colour);
        if (!accept(id, registerElement))
            continue;
        // Line widths run from 1 to 3. The width is drawn before the transparency and, like it,
        // only for accepted elements.
        Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 1 + m_random.random(3), 0, 0);
        smoothTransparency(id, smooth);
    }
}

void ElementGenerator::texts(int count, bool smooth, const RegisterElement &registerElement)
{
    m_random.reseedFromClock();
    for (int i = 1; i <= count; ++i) {
        const COLORREF colour = randomColour();
        const int size = 8 + m_random.random(30);
        const int y = randomY();
        const int x = randomX();
        // The two flags follow the counter, not the random source: the first is set at 4, 8, 12,
        // the second at 3, 6, 9, 12, so element 12 is the first with both. Sizes run from 8 to 37.
        const ElementID id = Kavelo_Text(
            x, y, "Test", "Arial", size, i % 4 == 0 ? 1 : 0, i % 3 == 0 ? 1 : 0, colour);
        if (!accept(id, registerElement))
            continue;
        smoothTransparency(id, smooth);
    }
}

void ElementGenerator::lines(int count, bool smooth, const RegisterElement &registerElement)
{
    m_random.reseedFromClock();
    for (int i = 1; i <= count; ++i) {
        const COLORREF colour = randomColour();
        const int endY = randomY();
        const int endX = randomX();
        const int startY = randomY();
        const int startX = randomX();
        const ElementID id = Kavelo_Line(startX, startY, endX, endY, colour);
        if (!accept(id, registerElement))
            continue;
        Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 1 + m_random.random(4), 0, 0);
        smoothTransparency(id, smooth);
    }
}

void ElementGenerator::polylines(int count, bool smooth, const RegisterElement &registerElement)
{
    m_random.reseedFromClock();
    for (int i = 1; i <= count; ++i) {
        // Holds five points as x, y pairs; the last one, p = 4, fills entries 8 and 9. Unlike in
        // the other batches, x is drawn before y and the colour comes after the coordinates.
        int32_t points[10];
        for (int p = 0; p < 5; ++p) {
            points[2 * p] = randomX();
            points[2 * p + 1] = randomY();
        }
        const COLORREF colour = randomColour();
        const ElementID id = Kavelo_Polyline(points, 5, colour);
        if (!accept(id, registerElement))
            continue;
        Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, id, 1 + m_random.random(4), 0, 0);
        smoothTransparency(id, smooth);
    }
}

void ElementGenerator::bitmap(bool smooth, const RegisterElement &registerElement)
{
    m_random.reseedFromClock();
    const int y = randomY();
    const int x = randomX();
    // 16711935 is 0xFF00FF, red 255 and blue 255 in the layout that rgb produces.
    const ElementID id = Kavelo_BitmapByFile(x, y, "ruler.bmp", 16711935);
    if (!accept(id, registerElement))
        return;
    Kavelo_Operation(KAVELO_OP_SETDRAGGABLE, id, -1, 0, 0);
    smoothTransparency(id, smooth);
}

} // namespace kavelodemo
