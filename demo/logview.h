// A list pane over the notification log that paints only the rows in view, so that a line
// inserted at the top costs the same at one row and at a million rows. Clicking selects a row.
#pragma once

#include "notificationlog.h"

#include <QAbstractScrollArea>

namespace kavelodemo {

class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LogView(const NotificationLog &log, QWidget *parent = nullptr);

    void setRowHeight(int pixels);
    int rowHeight() const { return m_rowHeight; }
    // The first row in view.
    int topRow() const;
    // The selected row, or -1.
    int currentRow() const { return m_currentRow; }

    // Tells the view that count rows were inserted at the top of the log. Rows in view stay in
    // view unless the top row was shown, in which case the newest rows are shown.
    void rowsInsertedAtTop(int count);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int visibleRows() const;
    int rowCount() const;
    void updateScrollRange();

    const NotificationLog &m_log;
    int m_rowHeight = 13;
    int m_currentRow = -1;
};

} // namespace kavelodemo
