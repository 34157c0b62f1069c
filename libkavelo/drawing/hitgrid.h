// A spatial grid over the desktop: each cell lists the elements that may paint in it (whose
// bounds touch it, or only the cells their pen reaches), so that hit tests and partial repaints
// look only at the elements near a point or rectangle.
// A cell keeps its ids in ascending order (bottom to top). A removed id stays in its cells as a
// mark until half of a cell is marked, so that removing costs little whatever the order.
#pragma once

#include "uKavelo.h"

#include <QRect>

#include <algorithm>
#include <vector>

namespace kavelo {

class HitGrid
{
public:
    static constexpr int CellSize = 32;

    // Empties the grid and makes it cover area; elements outside it are not kept.
    void reset(const QRect &area);
    void clear();
    const QRect &area() const { return m_area; }

    // Ids are 0 or more. Inserting in ascending order of ids is the fast case.
    void insert(ElementID id, const QRect &bounds);
    // The same in only the cells of bounds that the ranges of columns cover which spans(top,
    // bottom, range) gives, through range(first, last), for the rows of each row of cells.
    template <typename Spans> void insert(ElementID id, const QRect &bounds, Spans spans)
    {
        int c0, r0, c1, r1;
        if (id < 0 || !cells(bounds, c0, r0, c1, r1))
            return;
        const QRect within = bounds & m_area;
        for (int row = r0; row <= r1; ++row) {
            const int top = std::max(within.top(), m_area.top() + row * CellSize);
            const int bottom = std::min(within.bottom(), m_area.top() + (row + 1) * CellSize - 1);
            spans(top, bottom, [&](int first, int last) {
                first = std::max(first, within.left());
                last = std::min(last, within.right());
                if (first > last)
                    return;
                const int from = (first - m_area.left()) / CellSize;
                const int to = (last - m_area.left()) / CellSize;
                for (int column = from; column <= to; ++column)
                    insert(m_cells[size_t(row) * m_columns + column], id);
            });
        }
    }
    // Calls visit with the part of rect in each cell it touches, the cell's index and whether
    // it ends its row: row by row from the top, each from the left.
    template <typename Visit> void forEachCell(const QRect &rect, Visit visit) const
    {
        int c0, r0, c1, r1;
        if (!cells(rect, c0, r0, c1, r1))
            return;
        const QRect within = rect & m_area;
        for (int row = r0; row <= r1; ++row) {
            for (int column = c0; column <= c1; ++column) {
                const QRect cell(m_area.left() + column * CellSize, m_area.top() + row * CellSize,
                    CellSize, CellSize);
                visit(cell & within, size_t(row) * m_columns + column, column == c1);
            }
        }
    }
    // bounds as given when the id was inserted.
    void remove(ElementID id, const QRect &bounds);

    // The ids listed in the cell of point, in ascending order.
    std::vector<ElementID> at(const QPoint &point) const;
    // The first id, from the top down, listed in the cell of point that accept takes, or -1.
    template <typename Accept> ElementID topmost(const QPoint &point, Accept accept) const
    {
        if (const Cell *c = cellAt(point)) {
            for (auto it = c->ids.rbegin(); it != c->ids.rend(); ++it) {
                if (*it >= 0 && accept(*it))
                    return *it;
            }
        }
        return -1;
    }
    // Calls visit with each id listed in the cell of point, in ascending order.
    template <typename Visit> void forEachAt(const QPoint &point, Visit visit) const
    {
        if (const Cell *c = cellAt(point)) {
            for (ElementID id : c->ids) {
                if (id >= 0)
                    visit(id);
            }
        }
    }
    // The ids listed in the cells rect touches, each once, in ascending order (bottom to top).
    std::vector<ElementID> within(const QRect &rect) const;
    // Whether the cell of the given index (forEachCell's) lists the id.
    bool lists(size_t cell, ElementID id) const;

private:
    struct Cell
    {
        std::vector<ElementID> ids; // ascending by id; a removed id is kept as ~id
        size_t removed = 0;
    };

    // The range of cells that rect touches, false when none.
    bool cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const;
    const Cell *cellAt(const QPoint &point) const;
    static void insert(Cell &cell, ElementID id);
    static void remove(Cell &cell, ElementID id);

    QRect m_area;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<Cell> m_cells;
};

} // namespace kavelo
