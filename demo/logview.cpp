/*
 * Shows the log as a scrollable list in which the scroll bar counts rows, not pixels, so its value
 * is directly the index of the first row painted. The log belongs to someone else, must outlive
 * the view and doesn't announce changes: whoever adds to it has to call rowsInsertedAtTop
 * afterwards. That call moves the selection, the scroll range and the position together, and
 * painting then fetches the text of the rows in view.
 */
#include "logview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace kavelodemo {

LogView::LogView(const NotificationLog &log, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_log(log)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    updateScrollRange();
}

void LogView::setRowHeight(int pixels)
{
    // At least 1, because visibleRows and mousePressEvent divide by the height.
    m_rowHeight = std::max(1, pixels);
    updateScrollRange();
    viewport()->update();
}

int LogView::rowCount() const
{
    return static_cast<int>(std::min<std::size_t>(m_log.size(), INT_MAX));
}

int LogView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

int LogView::topRow() const
{
    return verticalScrollBar()->value();
}

void LogView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(visibleRows());
    // The last position shows the final page in full: 100 rows with 20 visible give a range of 0
    // to 80.
    bar->setRange(0, std::max(0, rowCount() - visibleRows()));
}

void LogView::rowsInsertedAtTop(int count)
{
    if (count <= 0)
        return;
    // Keeps the same line selected: with 2 new rows, a selection at 3 moves to 5.
    if (m_currentRow >= 0)
        m_currentRow += count;
    QScrollBar *bar = verticalScrollBar();
    const int top = bar->value();
    updateScrollRange();
    // The range must have grown first, or the bar would cut the new value off at the old maximum.
    // A view at 40 moves to 45 after 5 new rows; one at 0 stays there.
    if (top > 0)
        bar->setValue(top + count);
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QFontMetrics metrics(font());
    const int width = viewport()->width();
    const int first = topRow();
    // One row more than fits whole, for the strip at the bottom: 135 pixels at 13 per row hold 10
    // whole rows and 5 pixels of an eleventh.
    const int last = std::min(rowCount(), first + visibleRows() + 1);
    // Centres the text in the row: height 13, ascent 10 and descent 3 put the baseline at 10.
    const int baseline = (m_rowHeight + metrics.ascent() - metrics.descent()) / 2;
    for (int row = first; row < last; ++row) {
        const int y = (row - first) * m_rowHeight;
        const bool selected = row == m_currentRow;
        if (selected)
            painter.fillRect(0, y, width, m_rowHeight, palette().highlight());
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        // A font taller than the row (fonts differ between systems) stays within its row.
        painter.setClipRect(0, y, width, m_rowHeight);
        painter.drawText(2, y + baseline, m_log.line(static_cast<std::size_t>(row)));
    }
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const int row = topRow() + event->position().toPoint().y() / m_rowHeight;
    // A click below the last line clears the selection.
    m_currentRow = row < rowCount() ? row : -1;
    viewport()->update();
}

} // namespace kavelodemo
