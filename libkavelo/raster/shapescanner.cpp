/*
 * Walks an image row by row, splits each row into runs of columns and merges equal runs of
 * consecutive rows into rectangles. scan and scanChanges empty the result, clip the area, pick a
 * pixel reader by the image's format and feed two band writers, one for covered and one for
 * uncovered pixels. The row loops are templates over that reader, so the format is chosen once per
 * call and not per pixel.
 */
#include "shapescanner.h"

#include <cstdint>
#include <cstring>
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

    // Takes the runs over: runs is left with unspecified contents.
    void row(int y, Runs &runs)
    {
        // A band grows only by the row directly below it: runs [2, 5) on rows 0 and 1 give one
        // rectangle 3 wide and 2 high, while a gap or a different run starts a new band.
        if (!runs.empty() && runs == m_previous && m_bandEnd == y) {
            for (size_t i = m_bandStart; i < m_out.size(); ++i)
                m_out[i].setBottom(y);
        } else {
            m_bandStart = m_out.size();
            for (const auto &[begin, end] : runs)
                m_out.emplace_back(begin, y, end - begin, 1);
            // Swapping reuses the memory of both lists, but leaves older runs with the caller, who
            // has to clear them before collecting the next row.
            m_previous.swap(runs);
        }
        m_bandEnd = y + 1;
    }

private:
    std::vector<QRect> &m_out;
    Runs m_previous;
    size_t m_bandStart = 0;
    int m_bandEnd = -1;
};

uint64_t load64(const uchar *p)
{
    // Copying the bytes works at any address, while reading through a cast pointer would need an
    // aligned one.
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Pixels of 32 bits, alpha in the high byte.
struct Argb
{
    static bool on(const uchar *line, int x)
    {
        return (reinterpret_cast<const uint32_t *>(line)[x] >> 24) != 0;
    }
    // Skips pixels with alpha 0, two at a time.
    static int skipOff(const uchar *line, int x, int end)
    {
        // The mask keeps the alpha bytes of both pixels. The loop can stop short of a transparent
        // pixel, at an odd end or beside a drawn one, so the caller finishes pixel by pixel.
        while (x + 2 <= end && (load64(line + 4 * x) & 0xFF000000FF000000ull) == 0)
            x += 2;
        return x;
    }
};

// Pixels of one alpha byte.
struct Alpha
{
    static bool on(const uchar *line, int x) { return line[x] != 0; }
    static int skipOff(const uchar *line, int x, int end)
    {
        // The bound keeps the eight-byte read within the columns being scanned; fewer than eight
        // left over are the caller's to test.
        while (x + 8 <= end && load64(line + x) == 0)
            x += 8;
        return x;
    }
};

// Takes undrawn and drawn runs in turn until the row ends, so that each column lands in exactly
// one list: alphas 0 0 9 9 0 give off [0, 2) and [4, 5), on [2, 4).
template <typename Pixel> void scanRows(const QImage &image, const QRect &area, ShapeRuns &result)
{
    BandWriter coveredOut(result.covered), uncoveredOut(result.uncovered);
    Runs on, off;
    const int end = area.right() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *line = image.constScanLine(y);
        on.clear();
        off.clear();
        int x = area.left();
        while (x < end) {
            const int offBegin = x;
            x = Pixel::skipOff(line, x, end);
            while (x < end && !Pixel::on(line, x))
                ++x;
            if (x > offBegin)
                off.emplace_back(offBegin, x);
            const int onBegin = x;
            while (x < end && Pixel::on(line, x))
                ++x;
            if (x > onBegin)
                on.emplace_back(onBegin, x);
        }
        coveredOut.row(y, on);
        uncoveredOut.row(y, off);
    }
}

template <typename Pixel>
void scanChangedRows(const QImage &image, const QImage &held, const QRect &area, ShapeRuns &result)
{
    BandWriter coveredOut(result.covered), uncoveredOut(result.uncovered);
    Runs on, off;
    const int end = area.right() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *line = image.constScanLine(y);
        const uchar *shape = held.constScanLine(y);
        // Most rows change nowhere: a pass without branches, which the compiler vectorises,
        // tells so before the pass that finds where.
        unsigned any = 0;
        for (int x = area.left(); x < end; ++x)
            any |= unsigned(Pixel::on(line, x)) ^ unsigned(shape[x] != 0);
        on.clear();
        off.clear();
        if (any) {
            int x = area.left();
            while (x < end) {
                const bool now = Pixel::on(line, x);
                if (now == (shape[x] != 0)) {
                    ++x;
                    continue;
                }
                const int begin = x;
                // A run also ends where the change turns round: drawn 1 1 0 against held 0 0 1
                // gives covered [0, 2) and uncovered [2, 3).
                while (x < end && Pixel::on(line, x) == now && (shape[x] != 0) != now)
                    ++x;
                (now ? on : off).emplace_back(begin, x);
            }
        }
        coveredOut.row(y, on);
        uncoveredOut.row(y, off);
    }
}

} // namespace

void ShapeScanner::scanChanges(
    const QImage &image, const QImage &held, const QRect &requested, ShapeRuns &result)
{
    result.covered.clear();
    result.uncovered.clear();
    // Rows and columns index both images alike, so the area must lie within each of them.
    const QRect area = requested & image.rect() & held.rect();
    if (area.isEmpty() || held.format() != QImage::Format_Alpha8)
        return;
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        scanChangedRows<Argb>(image, held, area, result);
        break;
    case QImage::Format_Alpha8:
        scanChangedRows<Alpha>(image, held, area, result);
        break;
    // Other formats leave both lists empty, unlike scan, which counts their whole area as covered.
    default:
        break;
    }
}

ShapeRuns ShapeScanner::scan(const QImage &image, const QRect &area)
{
    ShapeRuns result;
    scan(image, area, result);
    return result;
}

void ShapeScanner::scan(const QImage &image, const QRect &requested, ShapeRuns &result)
{
    result.covered.clear();
    result.uncovered.clear();
    const QRect area = requested & image.rect();
    if (area.isEmpty())
        return;
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        scanRows<Argb>(image, area, result);
        break;
    case QImage::Format_Alpha8:
        scanRows<Alpha>(image, area, result);
        break;
    default:
        result.covered.push_back(area);
        break;
    }
}

} // namespace kavelo
