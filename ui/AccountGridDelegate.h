#pragma once

#include <QStyledItemDelegate>

namespace varnel {

// Paints the account grid's cells: the fixed cells in the header look, the others in the normal or the
// selection colours, every text 2 px right of the left edge and 2 px below the top edge; then the quota
// and time cells of the account rows again, right-aligned (StringGrid1DrawCell). A text that does not
// fit ends in an ellipsis (begins with one, when right-aligned).
class AccountGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kTextLeft = 2;
    static constexpr int kTextTop = 2;
    static constexpr int kRightGap = 5;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return nullptr;
    }

    static bool isRightAligned(int column, int row);
    // Whether text is too wide for its cell and is drawn with an ellipsis.
    static bool isCut(const QFontMetrics& metrics, const QRect& cell, int column, int row,
                      const QString& text);

private:
    void drawDefaultCell(QPainter* painter, const QStyleOptionViewItem& option, int column, int row,
                         const QString& text) const;
    void StringGrid1DrawCell(QPainter* painter, const QStyleOptionViewItem& option, int column, int row,
                             const QString& text) const;
    static int rightAlignedWidth(int columnWidth);
    static QColor background(const QStyleOptionViewItem& option);
    static QColor foreground(const QStyleOptionViewItem& option);
};

} // namespace varnel
