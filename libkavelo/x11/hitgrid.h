// A spatial grid over the desktop: each cell lists the elements whose bounds touch it,
// so that hit tests and partial repaints look only at the elements near a point or rectangle.
#pragma once

#include "uKavelo.h"

#include <QRect>

#include <vector>

namespace kavelo {

class HitGrid
{
public:
    static constexpr int CellSize = 64;

    // Empties the grid and makes it cover area; elements outside it are not kept.
    void reset(const QRect &area);
    void clear();
    const QRect &area() const { return m_area; }

    void insert(ElementID id, const QRect &bounds);
    void remove(ElementID id, const QRect &bounds);

    // The ids listed in the cell of point, in no particular order.
    const std::vector<ElementID> &at(const QPoint &point) const;
    // The ids whose bounds may touch rect, each once, in ascending order (bottom to top).
    std::vector<ElementID> within(const QRect &rect) const;

private:
    // The range of cells that rect touches, false when none.
    bool cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const;

    QRect m_area;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::vector<ElementID>> m_cells;
};

} // namespace kavelo
