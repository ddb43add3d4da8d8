/*
 * Shows the account table as a grid whose row 0 and column 0 are fixed, and keeps one account row
 * current. Presses and keys go through the table view where its behaviour is wanted, and
 * StringGrid1MouseDown then settles the current row through setCurrentRow. Cells are drawn by the
 * delegate, after which paintEvent lays the focus frame over the row. The model tells the grid
 * when sizes change, and applyGeometry copies them to the hidden headers.
 */
#include "ui/AccountGrid.h"

#include "core/AccountTable.h"
#include "ui/AccountGridDelegate.h"
#include "ui/AccountGridModel.h"
#include "ui/ColorContrast.h"
#include "ui/DpiScale.h"

#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace varnel {

AccountGrid::AccountGrid(AccountTable& table, QWidget* parent)
    : QTableView(parent), m_model(new AccountGridModel(table, this)),
      m_delegate(new AccountGridDelegate(this))
{
    // The model comes before applyGeometry and setCurrentRow, since the header sections and the
    // selection model depend on it.
    setModel(m_model);
    setItemDelegate(m_delegate);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Tab leaves the grid for the next widget and does not step through the cells.
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setAutoScroll(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Though hidden, the headers still hold the column widths and row heights. Fixed mode leaves
    // the sizes to applyGeometry, and the low minimum allows very small sections.
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsMovable(false);
        header->setSectionsClickable(false);
        header->setHighlightSections(false);
        header->setMinimumSectionSize(1);
    }
    connect(m_model, &AccountGridModel::geometryChanged, this, &AccountGrid::applyGeometry);
    applyGeometry();
    setCurrentRow(1);
}

void AccountGrid::applyGeometry()
{
    // A section holds its cell and the one-pixel grid line to its right or below it.
    const AccountTable& table = m_model->table();
    // The line's pixel is added after scaling, so it stays one pixel at every scale: a scaled
    // width of 96 makes a section of 97.
    for (int column = 0; column < m_model->columnCount(); ++column)
        horizontalHeader()->resizeSection(column, dpiScaled(this, table.columnWidth(column)) + 1);
    for (int row = 0; row < m_model->rowCount(); ++row)
        verticalHeader()->resizeSection(row, dpiScaled(this, table.rowHeight(row)) + 1);
}

// Gives -1 when nothing is current, so a test for row <= 0 covers both that case and the fixed
// row.
int AccountGrid::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void AccountGrid::setCurrentRow(int row)
{
    // The row that is already current is left alone, because selecting it again would reduce a
    // selected range to that one row. With no account rows, row 1 is out of range and nothing
    // becomes current.
    if (row <= 0 || row >= m_model->rowCount() || row == currentRow())
        return;
    // Keeps the current column when changing rows, and starts at column 1 because column 0 is
    // fixed.
    const int column = currentIndex().isValid() && currentIndex().column() > 0 ? currentIndex().column() : 1;
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QPoint AccountGrid::cellAt(const QPoint& viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid())
        return {-1, -1};
    // x is the column and y the row, the reverse of the order that index() takes.
    return {index.column(), index.row()};
}

void AccountGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QPoint cell = cellAt(point);
    const bool accountCell = !AccountGridModel::isFixedCell(cell.x(), cell.y());
    // The view's own handling selects on any button; here only a left press on an account cell does
    // (plain, Shift range, start of a drag), the other buttons follow StringGrid1MouseDown alone.
    if (event->button() == Qt::LeftButton && accountCell) {
        QTableView::mousePressEvent(event);
    } else {
        // The view's handler is skipped here, so the focus is taken by hand, and accepting the
        // press keeps it from going on to the parent.
        setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    // After a left press the view has normally made the row current already, so setCurrentRow
    // returns early and a Shift range survives. For the other buttons this call is what moves the
    // row.
    StringGrid1MouseDown(event->button(), point);
}

void AccountGrid::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging over the fixed cells or past the rows must not make them current.
    const QPoint cell = cellAt(event->position().toPoint());
    if (AccountGridModel::isFixedCell(cell.x(), cell.y())) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void AccountGrid::keyPressEvent(QKeyEvent* event)
{
    // Comparing the row before and after covers every key the view moves by, such as Page Down or
    // End, without listing them. Left and Right alone do not count.
    const int before = currentRow();
    QTableView::keyPressEvent(event);
    // Moving through the rows by key is keyboard work: the style shows the focus from now on, as after Tab.
    if (currentRow() != before)
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

void AccountGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const int row = currentRow();
    if (!hasFocus() || row <= 0)
        return;
    // Spans the first to the last account column; the fixed column stays outside the frame.
    const QRect cells =
        visualRect(m_model->index(row, 1)) | visualRect(m_model->index(row, m_model->columnCount() - 1));
    const QPalette& pal = palette();
    // The Active colours are the ones the delegate fills cells with, so the cue is chosen against
    // what is really on screen.
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor base = pal.color(QPalette::Active, QPalette::Base);
    const QColor cue = clearestAgainst({pal.color(QPalette::Active, QPalette::Text),
                                        pal.color(QPalette::Active, QPalette::HighlightedText),
                                        QColor(Qt::black), QColor(Qt::white)},
                                       highlight, base);
    // The row's outermost pixels and the grid lines around them: the cue borders both the row and the grid.
    QPainter painter(viewport());
    // With cells at (40, 20) and 200 by 18 in size, the second ring starts at (39, 19) and is 202
    // by 20. Filled strips keep each side exactly one pixel wide, and right() and bottom() are the
    // last pixels inside the rectangle.
    for (const QRect ring : {cells, cells.adjusted(-1, -1, 1, 1)}) {
        painter.fillRect(QRect(ring.left(), ring.top(), ring.width(), 1), cue);
        painter.fillRect(QRect(ring.left(), ring.bottom(), ring.width(), 1), cue);
        painter.fillRect(QRect(ring.left(), ring.top(), 1, ring.height()), cue);
        painter.fillRect(QRect(ring.right(), ring.top(), 1, ring.height()), cue);
    }
}

bool AccountGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = visualRect(index);
    // isCut measures as the drawing does, so the tooltip appears for shortened texts only. Passing
    // the cell makes the tooltip vanish when the mouse leaves it.
    if (index.isValid() && AccountGridDelegate::isCut(fontMetrics(), cell, index.column(), index.row(), text))
        QToolTip::showText(help->globalPos(), text, viewport(), cell);
    else
        QToolTip::hideText();
    // The event is reported as handled, so the view does not go on to its own tooltip handling.
    return true;
}

// The frame spans the whole row, wider than the cell the view itself repaints.
void AccountGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void AccountGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

// Repaints everything shown, which removes the frame from the old row and draws it around the new
// one.
void AccountGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

void AccountGrid::StringGrid1MouseDown(Qt::MouseButton button, const QPoint& viewportPoint)
{
    const QPoint cell = cellAt(viewportPoint);
    // Fixed cells are left out, and so is a point outside the cells, for which cellAt gives -1.
    if (cell.y() <= 0 || cell.x() <= 0)
        return;
    setCurrentRow(cell.y());
    // The row is made current before the signal goes out, so whoever opens the menu finds the
    // pressed row in currentRow().
    if (button == Qt::RightButton)
        emit popupRequested(QCursor::pos());
}

} // namespace varnel
