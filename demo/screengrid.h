// The screen grid: N evenly spaced horizontal and N vertical overlay lines over the whole screen,
// rebuilt from scratch on every change.
//
// FGridFirstID and FGridLastID are the ids the first and the last line received. The lines are
// removed by the list of ids they actually received, not by the range between the two: id 0 is
// an ordinary id (the first element of a process), and a refused line has a negative id that
// names nothing, so a range would miss a grid starting at 0 or reach elements of others.
#pragma once

#include "randomsource.h"
#include "screensize.h"
#include "uKavelo.h"

#include <vector>

namespace kavelodemo {

class ScreenGrid
{
public:
    static constexpr int MinLines = 1;
    static constexpr int MaxLines = 10;

    ScreenGrid(RandomSource &random, const ScreenSize &screen);

    // Deletes the lines of the last grid drawn (once more if they were deleted before), then,
    // when shown, draws a new grid of lineCount lines each way (clamped to 1..10). The random
    // generator is not reseeded.
    void rebuild(bool shown, int lineCount);
    // Forgets the grid without deleting anything, for after the overlay was cleared: the first id
    // goes back to 0, the last id keeps its value.
    void forget();

    ElementID firstId() const { return FGridFirstID; }
    ElementID lastId() const { return FGridLastID; }
    // The ids of the lines of the last grid drawn that the library accepted, in drawing order.
    const std::vector<ElementID> &lineIds() const { return m_lineIds; }

private:
    COLORREF darkColour();
    ElementID drawLine(int x1, int y1, int x2, int y2);

    RandomSource &m_random;
    const ScreenSize &m_screen;
    ElementID FGridFirstID = 0;
    ElementID FGridLastID = 0;
    std::vector<ElementID> m_lineIds;
};

} // namespace kavelodemo
