/*
 * Keeps a sorted list of ids for each square cell of an area, so that looking up a point or a
 * rectangle reads only the cells concerned. Inserting and removing turn bounds into a range of
 * cells, then find the id's place in each by binary search. A removed entry becomes its complement
 * and keeps its place in the order, and lookups skip it. Until reset gives the grid an area,
 * insertions are dropped.
 */
#include "hitgrid.h"

#include <algorithm>

namespace kavelo {

namespace {

// The id an entry stands for, whether removed or not.
ElementID idOf(ElementID entry)
{
    // 5 is marked as -6 and ~-6 is 5 again; the complement can mark id 0 too (as -1), which a
    // change of sign could not.
    return entry < 0 ? ~entry : entry;
}

bool before(ElementID entry, ElementID id)
{
    return idOf(entry) < id;
}

} // namespace

void HitGrid::reset(const QRect &area)
{
    m_area = area;
    // Rounded up so that a partial cell covers the remainder: a width of 100 gives 131 / 32 = 4
    // columns.
    m_columns = area.isEmpty() ? 0 : (area.width() + CellSize - 1) / CellSize;
    m_rows = area.isEmpty() ? 0 : (area.height() + CellSize - 1) / CellSize;
    m_cells.assign(size_t(m_columns) * size_t(m_rows), {});
}

void HitGrid::clear()
{
    for (Cell &cell : m_cells) {
        cell.ids.clear();
        cell.removed = 0;
    }
}

bool HitGrid::cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const
{
    // Clipping first keeps the offsets from going negative and the indices within m_cells. The
    // ends are inclusive, and the outputs stay unset on false.
    const QRect r = rect & m_area;
    if (r.isEmpty())
        return false;
    c0 = (r.left() - m_area.left()) / CellSize;
    c1 = (r.right() - m_area.left()) / CellSize;
    r0 = (r.top() - m_area.top()) / CellSize;
    r1 = (r.bottom() - m_area.top()) / CellSize;
    return true;
}

const HitGrid::Cell *HitGrid::cellAt(const QPoint &point) const
{
    if (!m_area.contains(point))
        return nullptr;
    const int column = (point.x() - m_area.left()) / CellSize;
    const int row = (point.y() - m_area.top()) / CellSize;
    return &m_cells[size_t(row) * m_columns + column];
}

void HitGrid::insert(Cell &cell, ElementID id)
{
    // Appending needs no search; the last entry may be a mark, so it is compared by the id it
    // stands for.
    if (cell.ids.empty() || idOf(cell.ids.back()) < id) {
        cell.ids.push_back(id);
        return;
    }
    const auto it = std::lower_bound(cell.ids.begin(), cell.ids.end(), id, before);
    if (it != cell.ids.end() && idOf(*it) == id) {
        if (*it < 0) { // removed before: listed again
            *it = id;
            --cell.removed;
        }
        return;
    }
    cell.ids.insert(it, id);
}

void HitGrid::remove(Cell &cell, ElementID id)
{
    // An id that is absent or already marked fails the comparison, so removed counts each mark
    // once.
    const auto it = std::lower_bound(cell.ids.begin(), cell.ids.end(), id, before);
    if (it == cell.ids.end() || *it != id)
        return;
    *it = ~id;
    // Compacting only once half is removed keeps each removal's share of the work constant.
    if (++cell.removed * 2 > cell.ids.size()) {
        // With 4 entries, the second removal leaves the marks (4 > 4 is false) and the third drops
        // all three.
        std::erase_if(cell.ids, [](ElementID entry) { return entry < 0; });
        cell.removed = 0;
    }
}

void HitGrid::insert(ElementID id, const QRect &bounds)
{
    int c0, r0, c1, r1;
    if (id < 0 || !cells(bounds, c0, r0, c1, r1))
        return;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column)
            insert(m_cells[size_t(row) * m_columns + column], id);
    }
}

void HitGrid::remove(ElementID id, const QRect &bounds)
{
    int c0, r0, c1, r1;
    if (id < 0 || !cells(bounds, c0, r0, c1, r1))
        return;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column)
            remove(m_cells[size_t(row) * m_columns + column], id);
    }
}

bool HitGrid::lists(size_t cell, ElementID id) const
{
    const std::vector<ElementID> &ids = m_cells[cell].ids;
    const auto it = std::lower_bound(ids.begin(), ids.end(), id, before);
    return it != ids.end() && *it == id;
}

std::vector<ElementID> HitGrid::at(const QPoint &point) const
{
    std::vector<ElementID> ids;
    forEachAt(point, [&ids](ElementID id) { ids.push_back(id); });
    return ids;
}

std::vector<ElementID> HitGrid::within(const QRect &rect) const
{
    std::vector<ElementID> ids;
    int c0, r0, c1, r1;
    if (!cells(rect, c0, r0, c1, r1))
        return ids;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            const Cell &cell = m_cells[size_t(row) * m_columns + column];
            if (cell.removed == 0) {
                ids.insert(ids.end(), cell.ids.begin(), cell.ids.end());
            } else {
                std::copy_if(cell.ids.begin(), cell.ids.end(), std::back_inserter(ids),
                    [](ElementID entry) { return entry >= 0; });
            }
        }
    }
    // An id spanning several cells was appended once for each; sorting brings its copies together
    // for unique.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace kavelo
