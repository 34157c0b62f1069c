/*
 * Narrows a search for elements to those near a point or rectangle: the area is cut into square
 * cells, each listing the ids whose bounds touch it. reset() lays out the cells and has to come
 * before inserting. Lookups give candidates by cell, so an id found may still lie beside the point
 * asked for.
 */
#include "hitgrid.h"

#include <algorithm>

namespace kavelo {

void HitGrid::reset(const QRect &area)
{
    m_area = area;
    m_columns = area.isEmpty() ? 0 : (area.width() + CellSize - 1) / CellSize;
    m_rows = area.isEmpty() ? 0 : (area.height() + CellSize - 1) / CellSize;
    // Drops all ids too; elements must be inserted again.
    m_cells.assign(size_t(m_columns) * size_t(m_rows), {});
}

void HitGrid::clear()
{
    for (auto &cell : m_cells)
        cell.clear();
}

bool HitGrid::cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const
{
    const QRect r = rect & m_area;
    if (r.isEmpty())
        return false;
    // Clipping came first, so no difference is negative and the division rounds down.
    c0 = (r.left() - m_area.left()) / CellSize;
    c1 = (r.right() - m_area.left()) / CellSize;
    r0 = (r.top() - m_area.top()) / CellSize;
    r1 = (r.bottom() - m_area.top()) / CellSize;
    return true;
}

void HitGrid::insert(ElementID id, const QRect &bounds)
{
    int c0, r0, c1, r1;
    if (!cells(bounds, c0, r0, c1, r1))
        return;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column)
            m_cells[size_t(row) * m_columns + column].push_back(id);
    }
}

// Needs the bounds given to insert(); with others, ids stay behind in cells not visited.
void HitGrid::remove(ElementID id, const QRect &bounds)
{
    int c0, r0, c1, r1;
    if (!cells(bounds, c0, r0, c1, r1))
        return;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            auto &cell = m_cells[size_t(row) * m_columns + column];
            // Recent elements are the ones most often changed: search from the end.
            auto it = std::find(cell.rbegin(), cell.rend(), id);
            // Turns the reverse iterator into a forward one to the same entry.
            if (it != cell.rend())
                cell.erase(std::next(it).base());
        }
    }
}

const std::vector<ElementID> &HitGrid::at(const QPoint &point) const
{
    static const std::vector<ElementID> none;
    if (!m_area.contains(point))
        return none;
    const int column = (point.x() - m_area.left()) / CellSize;
    const int row = (point.y() - m_area.top()) / CellSize;
    return m_cells[size_t(row) * m_columns + column];
}

std::vector<ElementID> HitGrid::within(const QRect &rect) const
{
    std::vector<ElementID> ids;
    int c0, r0, c1, r1;
    if (!cells(rect, c0, r0, c1, r1))
        return ids;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column) {
            const auto &cell = m_cells[size_t(row) * m_columns + column];
            ids.insert(ids.end(), cell.begin(), cell.end());
        }
    }
    // An element spanning several cells was collected from each; sorting brings its copies
    // together for unique().
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace kavelo
