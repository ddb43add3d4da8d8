/*
 * Presents the account table to Qt views as a flat, read-only grid. Each cell is read from the
 * table and decoded at the moment a view asks for it, and the table's own change signals are
 * turned into model signals, so the table must outlive the model.
 */
#include "ui/AccountGridModel.h"

#include "core/AccountTable.h"
#include "platform/Text8.h"

namespace varnel {

AccountGridModel::AccountGridModel(AccountTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table)
{
    connect(&m_table, &AccountTable::cellChanged, this, &AccountGridModel::onCellChanged);
    connect(&m_table, &AccountTable::geometryChanged, this, &AccountGridModel::geometryChanged);
}

int AccountGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int AccountGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.columnCount();
}

QVariant AccountGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // The table takes column before row, the reverse of Qt's index(row, column).
    return decodeForDisplay(m_table.cell(index.column(), index.row()));
}

Qt::ItemFlags AccountGridModel::flags(const QModelIndex& index) const
{
    // The root holds every cell, so it must not claim to have no children.
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isFixedCell(index.column(), index.row()))
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void AccountGridModel::onCellChanged(int column, int row)
{
    // A change outside the current counts has no index to announce, so it is dropped.
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

} // namespace varnel
