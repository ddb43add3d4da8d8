#pragma once

#include <QTableView>

namespace varnel {

class AccountTable;
class AccountGridModel;
class AccountGridDelegate;

// The account grid StringGrid1: a view over the account table with one fixed row and one fixed column
// (drawn in the header look, never selected, never current), whole-row selection, no cell editor and
// cell sizes taken from the table. With the keyboard focus, a frame of two pixels goes around the current
// row, over the cells' own drawing, in a colour that stands out from the row and from the grid. A cut
// cell shows its whole text in a tooltip.
class AccountGrid : public QTableView
{
    Q_OBJECT

public:
    explicit AccountGrid(AccountTable& table, QWidget* parent = nullptr);

    int currentRow() const;
    // Makes row current; when it was not, the selection becomes that single row.
    void setCurrentRow(int row);

    // (column, row) of the cell under a point of the viewport, or (-1, -1) when no cell is there.
    QPoint cellAt(const QPoint& viewportPoint) const;

    AccountGridModel* gridModel() const { return m_model; }

signals:
    // A right press on an account cell asks for the popup menu at this screen position.
    void popupRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyGeometry();
    void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& viewportPoint);

    AccountGridModel* m_model;
    AccountGridDelegate* m_delegate;
};

} // namespace varnel
