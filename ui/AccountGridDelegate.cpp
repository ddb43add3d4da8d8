/*
 * Draws the grid's cells in one or two passes. drawDefaultCell paints every cell, fixed ones in
 * the header look and the others with their text at the left. For Quota and Time cells,
 * StringGrid1DrawCell then paints over that with the text at the right. isCut repeats the width
 * arithmetic of both passes, so the grid can tell whether a text was shortened; a change to one
 * has to be made in the other.
 */
#include "ui/AccountGridDelegate.h"

#include "core/AccountTable.h"
#include "ui/AccountGridModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

namespace varnel {

bool AccountGridDelegate::isRightAligned(int column, int row)
{
    using Col = AccountTable::Column;
    // Row 0 is excepted, so the titles of these two columns stay at the left.
    return row > 0 && (column == static_cast<int>(Col::Quota) || column == static_cast<int>(Col::Time));
}

// The system's selection colours, whether or not the window is active.
QColor AccountGridDelegate::background(const QStyleOptionViewItem& option)
{
    return option.state & QStyle::State_Selected ? option.palette.color(QPalette::Active, QPalette::Highlight)
                                                 : option.palette.color(QPalette::Active, QPalette::Base);
}

QColor AccountGridDelegate::foreground(const QStyleOptionViewItem& option)
{
    return option.state & QStyle::State_Selected
               ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
               : option.palette.color(QPalette::Active, QPalette::Text);
}

// Shared by isCut and StringGrid1DrawCell, which have to agree on the room for the text.
int AccountGridDelegate::rightAlignedWidth(int columnWidth)
{
    return columnWidth - kRightGap;
}

bool AccountGridDelegate::isCut(const QFontMetrics& metrics, const QRect& cell, int column, int row,
                                const QString& text)
{
    // The second width equals that of textRect in drawDefaultCell. A text exactly as wide as the
    // room still fits.
    const int room = isRightAligned(column, row) ? rightAlignedWidth(cell.width()) : cell.width() - kTextLeft;
    return metrics.horizontalAdvance(text) > room;
}

void AccountGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const int column = index.column();
    const int row = index.row();
    const QString text = index.data(Qt::DisplayRole).toString();
    // Clip, font and pen change below, and the same painter goes on to draw other cells.
    // Intersecting keeps any clip that is already set.
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->setFont(option.font);
    drawDefaultCell(painter, option, column, row, text);
    if (isRightAligned(column, row))
        StringGrid1DrawCell(painter, option, column, row, text);
    painter->restore();
}

void AccountGridDelegate::drawDefaultCell(QPainter* painter, const QStyleOptionViewItem& option, int column,
                                          int row, const QString& text) const
{
    const QRect rect = option.rect;
    if (AccountGridModel::isFixedCell(column, row)) {
        QStyleOptionHeader header;
        header.rect = rect;
        header.palette = option.palette;
        // With only these two flags, a fixed cell never looks pressed, hovered or selected,
        // whatever state the view passes in.
        header.state = QStyle::State_Enabled | QStyle::State_Raised;
        header.orientation = row == 0 ? Qt::Horizontal : Qt::Vertical;
        // An option need not name a widget; the application's style serves then.
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_HeaderSection, &header, painter, option.widget);
        painter->setPen(option.palette.color(QPalette::Active, QPalette::ButtonText));
    } else {
        painter->fillRect(rect, background(option));
        painter->setPen(foreground(option));
    }
    // A text the cell cannot hold ends in an ellipsis; the grid shows it whole in a tooltip.
    const QRect textRect = rect.adjusted(kTextLeft, kTextTop, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

void AccountGridDelegate::StringGrid1DrawCell(QPainter* painter, const QStyleOptionViewItem& option, int, int,
                                              const QString& text) const
{
    const QRect rect = option.rect;
    // The cell's rectangle spans the column's width; the grid line lies outside it.
    const int columnWidth = rect.width();
    // A text wider than the column loses its first characters to an ellipsis; its end keeps its place.
    const QString shown =
        painter->fontMetrics().elidedText(text, Qt::ElideLeft, rightAlignedWidth(columnWidth));
    const int textWidth = painter->fontMetrics().horizontalAdvance(shown);
    // For a column that starts at 200 and is 100 wide, a text of 40 begins at 260 less the gap, so
    // its end lies the gap's width before 300.
    const int x = rect.left() + columnWidth - textWidth - kRightGap;
    // Wipes out the left-aligned text of the first pass, which would otherwise show beside or
    // under this one.
    painter->fillRect(rect, background(option));
    painter->setPen(foreground(option));
    // The extra pixel and TextDontClip keep the last character whole if it reaches past its
    // measured width. The clip set in paint still holds the drawing inside the cell.
    const QRect textRect(x, rect.top(), textWidth + 1, rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, shown);
}

} // namespace varnel
