// Strokes long polylines at a cost that does not grow with the pen width: only the segments
// that reach the painted area are stroked, in runs of bounded length, and the parts of the area
// that one segment alone covers entirely are filled as blocks instead of stroked again.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

namespace kavelo {

class PolylinePainter
{
public:
    // runLength: segments stroked together at most (their joins are exact; runs overlap).
    explicit PolylinePainter(int runLength = 256);

    // Paints what QPainter::drawPolyline paints with a pen of the given width, square caps and
    // miter joins, inside area (virtual desktop coordinates). Segments beyond the coordinate
    // limit are cut there and stroked on their own. Colours with alpha are blended once.
    void stroke(QPainter &painter, const std::vector<QPoint> &points, int width,
        const QColor &colour, const QRect &area);

private:
    struct Grid
    {
        QRect area;
        int tile = 64;
        int columns = 0;
        int rows = 0;
        std::vector<int> cover; // per row, columns + 1 counters: full tiles as differences
        std::vector<int> open; // per row, columns + 1 prefix counts of tiles not full
    };

    void markFull(QPointF a, QPointF b, double half);
    bool touchesOpen(QPointF a, QPointF b, double reach) const;
    void strokeRuns(
        QPainter &painter, const std::vector<QPoint> &points, int width, const QColor &colour);
    void fillFull(QPainter &painter, const QColor &colour) const;

    int m_runLength;
    Grid m_grid;
    std::vector<uint8_t> m_draw; // per segment: 0 skip, 1 in a run, 2 cut and stroked alone
};

} // namespace kavelo
