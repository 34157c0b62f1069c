/*
 * Keeps the lines in a deque with a running count of their characters. Both inserts end their row
 * change before keepWithinBudget starts a removal, since a model's row changes must not overlap.
 */
#include "recentlinesmodel.h"

void RecentLinesModel::prepend(const QString &line)
{
    beginInsertRows(QModelIndex(), 0, 0);
    FLines.push_front(line.left(MaxLineCharacters));
    FCharacters += FLines.front().size();
    endInsertRows();
    keepWithinBudget();
}

void RecentLinesModel::append(const QString &line)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    FLines.push_back(line.left(MaxLineCharacters));
    FCharacters += FLines.back().size();
    endInsertRows();
    keepWithinBudget();
}

void RecentLinesModel::keepWithinBudget()
{
    int keep = count();
    qsizetype characters = FCharacters;
    // Counts on copies from the bottom up, so that the rows go in one removal: 129 lines of 32767
    // characters hold 4226943, so one goes and 4194176 remain. Row 0 stays.
    while (characters > MaxCharacters && keep > 1)
        characters -= FLines[--keep].size();
    if (keep == count())
        return;
    beginRemoveRows(QModelIndex(), keep, count() - 1);
    FLines.erase(FLines.begin() + keep, FLines.end());
    FCharacters = characters;
    endRemoveRows();
}

int RecentLinesModel::rowCount(const QModelIndex &parent) const
{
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
