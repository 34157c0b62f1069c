/*
 * Splits a rectangle of an image, clipped to the image, into covered and uncovered rectangles that
 * together fill it without overlap. Each row is cut into runs of equal state, and one writer per
 * list stretches the rectangles of the row above when the runs match exactly. Both lists therefore
 * come out in bands, top to bottom and left to right, in image coordinates.
 */
#include "shapescanner.h"

#include <cstdint>
#include <utility>

namespace kavelo {

namespace {

using Runs = std::vector<std::pair<int, int>>; // [begin, end) columns

// Appends one row's runs to out, extending the previous band when its runs are the same.
class BandWriter
{
public:
    explicit BandWriter(std::vector<QRect> &out)
        : m_out(out)
    { }

    void row(int y, const Runs &runs)
    {
        // Rows 3 and 4 both holding [2, 5) give one rectangle at (2, 3), 3 wide and 2 high. An
        // empty row ends the band, as it becomes the previous row.
        if (!runs.empty() && runs == m_previous && m_bandEnd == y) {
            for (size_t i = m_bandStart; i < m_out.size(); ++i)
                m_out[i].setBottom(y);
        } else {
            m_bandStart = m_out.size();
            for (const auto &[begin, end] : runs)
                m_out.emplace_back(begin, y, end - begin, 1);
            m_previous = runs;
        }
        m_bandEnd = y + 1;
    }

private:
    std::vector<QRect> &m_out;
    Runs m_previous;
    size_t m_bandStart = 0;
    int m_bandEnd = -1;
};

template <typename Covered>
void scanRows(const QImage &image, const QRect &area, ShapeRuns &result, Covered covered)
{
    BandWriter coveredOut(result.covered), uncoveredOut(result.uncovered);
    Runs on, off;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *line = image.constScanLine(y);
        on.clear();
        off.clear();
        int x = area.left();
        const int end = area.right() + 1;
        // Alphas 0, 0, 9, 9, 0 from column 0 give on [2, 4) and off [0, 2), [4, 5).
        while (x < end) {
            const bool state = covered(line, x);
            const int begin = x;
            while (x < end && covered(line, x) == state)
                ++x;
            (state ? on : off).emplace_back(begin, x);
        }
        coveredOut.row(y, on);
        uncoveredOut.row(y, off);
    }
}

} // namespace

ShapeRuns ShapeScanner::scan(const QImage &image, const QRect &requested)
{
    ShapeRuns result;
    const QRect area = requested & image.rect();
    if (area.isEmpty())
        return result;
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        scanRows(image, area, result, [](const uchar *line, int x) {
            return (reinterpret_cast<const uint32_t *>(line)[x] >> 24) != 0;
        });
        break;
    case QImage::Format_Alpha8:
        scanRows(image, area, result, [](const uchar *line, int x) { return line[x] != 0; });
        break;
    // Pixels of other formats are not read: the whole area counts as covered.
    default:
        result.covered.push_back(area);
        break;
    }
    return result;
}

} // namespace kavelo
