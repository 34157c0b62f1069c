// A spatial grid over the desktop: each cell lists the elements that may paint in it (whose
// bounds touch it, or only the cells their pen reaches), so that hit tests and partial repaints
// look only at the elements near a point or rectangle.
// A cell keeps its ids in ascending order (bottom to top). A removed id stays in its cells as a
// mark until half of a cell is marked, so that removing costs little whatever the order.
// What the cells list is bounded: an element that would be listed in more than MaxListedCells
// cells, or while the cells list more than their share (GridPoolCells and GridCellsPerElement
// for each element, inputlimits.h), is kept instead with its bounds in a list of wide elements
// (12 bytes each), which every look-up also passes over. So an element's place takes at most the
// share the memory budget counts for it, whatever its size. The area is at most 65,536 pixels
// wide and high.
#pragma once

#include "inputlimits.h"
#include "uKavelo.h"

#include <QRect>

#include <algorithm>
#include <cstdint>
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

    // An element is listed in at most this many cells; a wider one is kept as a wide element.
    static constexpr size_t MaxListedCells = 1024;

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
        m_ranges.clear();
        size_t listed = 0;
        for (int row = r0; row <= r1; ++row) {
            const int top = std::max(within.top(), m_area.top() + row * CellSize);
            const int bottom = std::min(within.bottom(), m_area.top() + (row + 1) * CellSize - 1);
            spans(top, bottom, [&](int first, int last) {
                first = std::max(first, within.left());
                last = std::min(last, within.right());
                if (first > last || listed > MaxListedCells)
                    return;
                const int from = (first - m_area.left()) / CellSize;
                const int to = (last - m_area.left()) / CellSize;
                m_ranges.push_back({ row, from, to });
                listed += size_t(to - from + 1);
            });
        }
        insertRanges(id, bounds, listed);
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
        const Cell *c = cellAt(point);
        if (!c)
            return -1;
        auto listed = c->ids.rbegin();
        auto wide = m_wide.rbegin();
        for (;;) {
            while (wide != m_wide.rend()
                && (wide->id < 0 || !wide->contains(point - m_area.topLeft())))
                ++wide;
            while (listed != c->ids.rend() && *listed < 0)
                ++listed;
            const bool fromList
                = listed != c->ids.rend() && (wide == m_wide.rend() || *listed > wide->id);
            if (!fromList && wide == m_wide.rend())
                return -1;
            const ElementID id = fromList ? *listed++ : (wide++)->id;
            if (accept(id))
                return id;
        }
    }
    // Calls visit with each id listed in the cell of point, in ascending order.
    template <typename Visit> void forEachAt(const QPoint &point, Visit visit) const
    {
        const Cell *c = cellAt(point);
        if (!c)
            return;
        auto listed = c->ids.begin();
        auto wide = m_wide.begin();
        for (;;) {
            while (
                wide != m_wide.end() && (wide->id < 0 || !wide->contains(point - m_area.topLeft())))
                ++wide;
            while (listed != c->ids.end() && *listed < 0)
                ++listed;
            const bool fromList
                = listed != c->ids.end() && (wide == m_wide.end() || *listed < wide->id);
            if (!fromList && wide == m_wide.end())
                return;
            visit(fromList ? *listed++ : (wide++)->id);
        }
    }
    // The ids listed in the cells rect touches, each once, in ascending order (bottom to top).
    std::vector<ElementID> within(const QRect &rect) const;
    // Whether the cell of the given index (forEachCell's) lists the id; a wide element counts as
    // listed in every cell its bounds touch.
    bool lists(size_t cell, ElementID id) const;

    // The entries the cells may list beyond each element's share (limits::GridPoolCells); a
    // change applies to the elements inserted next.
    void setPoolCells(size_t cells) { m_poolCells = cells; }
    size_t poolCells() const { return m_poolCells; }
    // What the cells list, and the wide elements kept.
    size_t listedCells() const { return m_listed; }
    size_t wideElements() const { return m_wide.size() - m_wideRemoved; }

private:
    struct Cell
    {
        std::vector<ElementID> ids; // ascending by id; a removed id is kept as ~id
        size_t removed = 0;
    };
    // 12 bytes: the id and the bounds' part in the area, from its corner.
    struct Wide
    {
        ElementID id; // ascending by id; a removed one is kept as ~id
        uint16_t left, top, right, bottom;
        bool contains(QPoint p) const
        {
            return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
        }
        bool intersects(const QRect &r) const
        {
            return r.left() <= right && r.right() >= left && r.top() <= bottom && r.bottom() >= top;
        }
    };
    struct Range
    {
        int row, from, to;
    };

    // The range of cells that rect touches, false when none.
    bool cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const;
    const Cell *cellAt(const QPoint &point) const;
    // Lists the element in the cells of m_ranges, listed of them, or keeps it as a wide one.
    void insertRanges(ElementID id, const QRect &bounds, size_t listed);
    const Wide *findWide(ElementID id) const;
    void insertWide(ElementID id, const QRect &bounds);
    bool removeWide(ElementID id);
    // Whether it was listed anew.
    static bool insert(Cell &cell, ElementID id);
    // Whether it was listed.
    static bool remove(Cell &cell, ElementID id);

    QRect m_area;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<Cell> m_cells;
    std::vector<Wide> m_wide;
    size_t m_wideRemoved = 0;
    size_t m_listed = 0; // entries in the cells, removed ones not counted
    size_t m_elements = 0; // elements inserted and not removed
    size_t m_poolCells = size_t(limits::GridPoolCells);
    std::vector<Range> m_ranges; // an insertion's, kept for the next
};

} // namespace kavelo
