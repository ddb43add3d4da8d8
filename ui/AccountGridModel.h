#pragma once

#include <QAbstractTableModel>

namespace varnel {

class AccountTable;

// A view of the account table for the grid: it keeps no copy of the cells and reads each one from the
// table when asked. Row 0 and column 0 are the fixed cells: neither selectable nor enabled, so no mouse
// press or key can make them current.
class AccountGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit AccountGridModel(AccountTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static bool isFixedCell(int column, int row) { return column <= 0 || row <= 0; }

    AccountTable& table() const { return m_table; }

signals:
    // The table's column widths or row heights changed.
    void geometryChanged();

private:
    void onCellChanged(int column, int row);

    AccountTable& m_table;
};

} // namespace varnel
