/*
 * Keeps the lines in a deque and brackets each insertion with the begin and end calls that let
 * attached views follow the rows.
 */
#include "recentlinesmodel.h"

void RecentLinesModel::prepend(const QString &line)
{
    beginInsertRows(QModelIndex(), 0, 0);
    FLines.push_front(line);
    endInsertRows();
}

void RecentLinesModel::append(const QString &line)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    FLines.push_back(line);
    endInsertRows();
}

int RecentLinesModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list and has no children.
    return parent.isValid() ? 0 : count();
}

QVariant RecentLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return FLines[index.row()];
    return QVariant();
}
