// The shell's recent lines, newest first, as a list model for the entry's drop-down list.
// Inserting at the top neither copies nor re-lays out the list.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <deque>

class RecentLinesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Puts a line at the top (row 0); equal lines are kept apart.
    void prepend(const QString &line);
    // Adds a line at the bottom.
    void append(const QString &line);
    int count() const { return static_cast<int>(FLines.size()); }
    const QString &at(int row) const { return FLines.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::deque<QString> FLines;
};
