/*
 * Draws the grid line by line and remembers the accepted ids, which the next rebuild uses to
 * delete the old lines. After the overlay was cleared by other means, forget has to drop those
 * ids, or the next rebuild would send deletions for them.
 */
#include "screengrid.h"

#include <algorithm>

namespace kavelodemo {

ScreenGrid::ScreenGrid(RandomSource &random, const ScreenSize &screen)
    : m_random(random)
    , m_screen(screen)
{ }

void ScreenGrid::forget()
{
    FGridFirstID = 0;
    m_lineIds.clear();
}

COLORREF ScreenGrid::darkColour()
{
    // Each part stays within 0 to 31 of 255, which keeps the lines dark.
    const COLORREF blue = static_cast<COLORREF>(m_random.random(32));
    const COLORREF green = static_cast<COLORREF>(m_random.random(32));
    const COLORREF red = static_cast<COLORREF>(m_random.random(32));
    return red | (green << 8) | (blue << 16);
}

ElementID ScreenGrid::drawLine(int x1, int y1, int x2, int y2)
{
    const COLORREF colour = darkColour();
    const ElementID id = Kavelo_Line(x1, y1, x2, y2, colour);
    if (id >= 0)
        m_lineIds.push_back(id);
    Kavelo_Operation(KAVELO_OP_SETCLICKTHROUGH, id, 1, 0, 0);
    Kavelo_Operation(KAVELO_OP_SETAUTOHIDE, id, 0, 0, 0);
    return id;
}

void ScreenGrid::rebuild(bool shown, int lineCount)
{
    for (const ElementID id : m_lineIds)
        Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0);
    if (!shown)
        return;

    m_lineIds.clear();
    const int n = std::clamp(lineCount, MinLines, MaxLines);
    for (int j = 1; j <= n; ++j) {
        // Dividing by n + 1 keeps lines off the screen edges: height 1080 with 3 lines gives 270,
        // 540 and 810. The product is formed in 64 bits so it can't overflow.
        const int y = static_cast<int>(static_cast<long long>(m_screen.height()) * j / (n + 1));
        const ElementID id = drawLine(0, y, m_screen.width(), y);
        if (j == 1)
            FGridFirstID = id;
    }
    // The vertical lines come second, so the last id belongs to the rightmost one.
    for (int j = 1; j <= n; ++j) {
        const int x = static_cast<int>(static_cast<long long>(m_screen.width()) * j / (n + 1));
        const ElementID id = drawLine(x, 0, x, m_screen.height());
        if (j == n)
            FGridLastID = id;
    }
}

} // namespace kavelodemo
