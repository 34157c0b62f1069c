// The shell's recent lines, newest first, as a list model for the entry's drop-down list.
// Inserting at the top neither copies nor re-lays out the list. The lines at the bottom go once
// the lines hold more than a budget of characters.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <deque>

class RecentLinesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // A longer line is kept as its first MaxLineCharacters characters: as much as the entry
    // holds, so that a line brought back is the same as before.
    static constexpr qsizetype MaxLineCharacters = 32767;
    // What the lines kept hold at most together; the bottom lines go beyond it.
    static constexpr qsizetype MaxCharacters = 4 * 1024 * 1024;

    // Puts a line at the top (row 0); equal lines are kept apart.
    void prepend(const QString &line);
    // Adds a line at the bottom.
    void append(const QString &line);
    int count() const { return static_cast<int>(FLines.size()); }
    const QString &at(int row) const { return FLines.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void keepWithinBudget();

    std::deque<QString> FLines;
    qsizetype FCharacters = 0;
};
