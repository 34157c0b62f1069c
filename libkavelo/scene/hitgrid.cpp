/*
 * Keeps element ids in two sorted stores, the lists of the cells and one list of wide elements,
 * and answers look-ups from both. An insertion gathers ranges of cells in m_ranges, and
 * insertRanges then picks the store; a removal tries the wide list first and then the cells. A
 * removed id stays as ~id in its sorted place, so searches compare through idOf and look-ups skip
 * negative entries. The counts of listed cells and elements must follow each change, as they
 * decide where the next element goes.
 */
#include "hitgrid.h"

#include <algorithm>
#include <climits>

namespace kavelo {

namespace {

// The id an entry stands for, whether removed or not.
ElementID idOf(ElementID entry)
{
    // ~ rather than a minus sign, so that id 0 can be marked too: ~0 is -1, and an entry of -6
    // stands for id 5.
    return entry < 0 ? ~entry : entry;
}

bool before(ElementID entry, ElementID id)
{
    return idOf(entry) < id;
}

// The same for a wide element's entry.
constexpr auto wideBefore = [](const auto &wide, ElementID id) { return idOf(wide.id) < id; };

} // namespace

void HitGrid::insertRanges(ElementID id, const QRect &bounds, size_t listed)
{
    if (listed == 0)
        return; // it reaches no cell of the area
    // Counted before the share is worked out, so that the element's own GridCellsPerElement is
    // part of it.
    ++m_elements;
    const size_t share = m_poolCells + size_t(limits::GridCellsPerElement) * m_elements;
    // Past MaxListedCells the gathering of ranges stops, so m_ranges may be incomplete and must
    // not be listed. Bounds aligned to the cells and 1024 pixels square touch 32 * 32 = 1024 cells
    // and may still be listed; at 1056 pixels they touch 1089 and are kept as wide.
    if (listed > MaxListedCells || m_listed + listed > share) {
        insertWide(id, bounds);
        return;
    }
    for (const Range &range : m_ranges) {
        // A cell that two ranges share is counted once, as the second insert returns false.
        for (int column = range.from; column <= range.to; ++column)
            m_listed += insert(m_cells[size_t(range.row) * m_columns + column], id);
    }
}

const HitGrid::Wide *HitGrid::findWide(ElementID id) const
{
    const auto it = std::lower_bound(m_wide.begin(), m_wide.end(), id, wideBefore);
    // A removed entry holds ~id, so it differs from id and is not found.
    return it != m_wide.end() && it->id == id ? &*it : nullptr;
}

void HitGrid::insertWide(ElementID id, const QRect &bounds)
{
    // Coordinates count from the area's corner: with the area's left at 100, a left edge of 150 is
    // kept as 50. That lets them fit 16 bits wherever the area lies.
    const QRect part = (bounds & m_area).translated(-m_area.topLeft());
    const auto at = [](int coordinate) { return uint16_t(std::clamp(coordinate, 0, 65535)); };
    const Wide wide { id, at(part.left()), at(part.top()), at(part.right()), at(part.bottom()) };
    if (m_wide.empty() || idOf(m_wide.back().id) < id) {
        m_wide.push_back(wide);
        return;
    }
    const auto it = std::lower_bound(m_wide.begin(), m_wide.end(), id, wideBefore);
    // An entry of the same id is overwritten, never doubled; if it was marked removed, it no
    // longer counts as such.
    if (it != m_wide.end() && idOf(it->id) == id) {
        if (it->id < 0)
            --m_wideRemoved;
        *it = wide;
        return;
    }
    m_wide.insert(it, wide);
}

bool HitGrid::removeWide(ElementID id)
{
    const auto it = std::lower_bound(m_wide.begin(), m_wide.end(), id, wideBefore);
    if (it == m_wide.end() || it->id != id)
        return false;
    it->id = ~id;
    // Compacting only once half is removed keeps each removal's share of the work constant.
    if (++m_wideRemoved * 2 > m_wide.size()) {
        // With four entries, the second removal only marks (4 > 4 is false) and the third compacts
        // the list to the one left.
        std::erase_if(m_wide, [](const Wide &wide) { return wide.id < 0; });
        m_wideRemoved = 0;
    }
    return true;
}

void HitGrid::reset(const QRect &area)
{
    m_area = area;
    // Rounded up, so that a partial last column has cells too: a width of 100 gives 131 / 32 = 4
    // columns.
    m_columns = area.isEmpty() ? 0 : (area.width() + CellSize - 1) / CellSize;
    m_rows = area.isEmpty() ? 0 : (area.height() + CellSize - 1) / CellSize;
    m_cells.assign(size_t(m_columns) * size_t(m_rows), {});
    clear();
}

void HitGrid::clear()
{
    for (Cell &cell : m_cells) {
        cell.ids.clear();
        cell.removed = 0;
    }
    m_wide.clear();
    m_wideRemoved = 0;
    m_listed = 0;
    m_elements = 0;
}

bool HitGrid::cells(const QRect &rect, int &c0, int &r0, int &c1, int &r1) const
{
    // Clipping first keeps the offsets from being negative and the indices inside m_cells. Both
    // ends are inclusive: x from 40 to 100 in an area starting at 0 gives columns 1 to 3. On false
    // the outputs are left unset.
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
    // Without this check a point one pixel left of the area would land in column 0, as integer
    // division rounds toward zero.
    if (!m_area.contains(point))
        return nullptr;
    const int column = (point.x() - m_area.left()) / CellSize;
    const int row = (point.y() - m_area.top()) / CellSize;
    return &m_cells[size_t(row) * m_columns + column];
}

bool HitGrid::insert(Cell &cell, ElementID id)
{
    if (cell.ids.empty() || idOf(cell.ids.back()) < id) {
        cell.ids.push_back(id);
        return true;
    }
    const auto it = std::lower_bound(cell.ids.begin(), cell.ids.end(), id, before);
    if (it != cell.ids.end() && idOf(*it) == id) {
        if (*it >= 0)
            return false;
        *it = id; // removed before: listed again
        --cell.removed;
        return true;
    }
    cell.ids.insert(it, id);
    return true;
}

bool HitGrid::remove(Cell &cell, ElementID id)
{
    const auto it = std::lower_bound(cell.ids.begin(), cell.ids.end(), id, before);
    if (it == cell.ids.end() || *it != id)
        return false;
    *it = ~id;
    // Compacting only once half is removed keeps each removal's share of the work constant.
    if (++cell.removed * 2 > cell.ids.size()) {
        std::erase_if(cell.ids, [](ElementID entry) { return entry < 0; });
        cell.removed = 0;
    }
    return true;
}

void HitGrid::insert(ElementID id, const QRect &bounds)
{
    // One unbounded range for each row of cells; the template clips it to the bounds, so each cell
    // they touch is listed.
    insert(id, bounds, [](int, int, const auto &range) { range(INT_MIN, INT_MAX); });
}

void HitGrid::remove(ElementID id, const QRect &bounds)
{
    int c0, r0, c1, r1;
    if (id < 0 || !cells(bounds, c0, r0, c1, r1))
        return;
    if (removeWide(id)) {
        --m_elements;
        return;
    }
    const size_t before = m_listed;
    for (int row = r0; row <= r1; ++row) {
        for (int column = c0; column <= c1; ++column)
            m_listed -= remove(m_cells[size_t(row) * m_columns + column], id);
    }
    // An id that no cell listed leaves the count of elements alone.
    if (m_listed != before)
        --m_elements;
}

bool HitGrid::lists(size_t cell, ElementID id) const
{
    const std::vector<ElementID> &ids = m_cells[cell].ids;
    const auto it = std::lower_bound(ids.begin(), ids.end(), id, before);
    if (it != ids.end() && *it == id)
        return true;
    const Wide *wide = findWide(id);
    if (!wide)
        return false;
    // Undoes row * m_columns + column: with 10 columns, index 23 is column 3 of row 2. The
    // rectangle counts from the area's corner, as a wide element's bounds do.
    const int column = int(cell % size_t(m_columns)), row = int(cell / size_t(m_columns));
    return wide->intersects(QRect(column * CellSize, row * CellSize, CellSize, CellSize));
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
    // An element spanning several cells was gathered once from each.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const size_t listed = ids.size();
    const QRect part = (rect & m_area).translated(-m_area.topLeft());
    for (const Wide &wide : m_wide) {
        if (wide.id >= 0 && wide.intersects(part))
            ids.push_back(wide.id);
    }
    // Both halves are ascending already, which the merge relies on.
    std::inplace_merge(ids.begin(), ids.begin() + ptrdiff_t(listed), ids.end());
    return ids;
}

} // namespace kavelo
