#pragma once

#include "router/LogLines.h"

#include <QHash>
#include <QRect>

#include <memory>
#include <utility>

class QAbstractScrollArea;
class QPainter;
class QPoint;
class QTextLayout;

namespace varnel {

// How a log box lays its lines out at its width and font: only the lines asked for, a long line in
// pieces of at most kPieceCharacters, each piece starting a new row; a few recent layouts are kept.
class LogViewLayout
{
public:
    static constexpr qsizetype kPieceCharacters = 1024;
    static constexpr int kMargin = 4;

    // A row on screen: a line, one of its pieces, one laid-out row of that piece.
    struct Row
    {
        qsizetype line = 0;
        int piece = 0;
        int row = 0;
        auto operator<=>(const Row&) const = default;
    };
    using Position = LogLines::Position;

    LogViewLayout(const LogLines& lines, const QAbstractScrollArea& view);
    ~LogViewLayout();
    LogViewLayout(const LogViewLayout&) = delete;
    LogViewLayout& operator=(const LogViewLayout&) = delete;

    // Forgets every layout (the text, the font or the width changed).
    void clear();

    static qsizetype pieceStart(const QString& text, int piece);
    static int pieceCount(const QString& text);
    int pieceOf(qsizetype line, qsizetype column) const;
    QTextLayout& layoutOf(qsizetype line, int piece) const;
    int rowCount(qsizetype line, int piece) const;
    qreal rowHeight(Row row) const;
    bool nextRow(Row& row) const;
    bool previousRow(Row& row) const;
    Row rowOf(Position position) const;
    Row lastRow() const;
    // The top row that shows bottom as the last row of a box of that height.
    Row topAbove(Row bottom, qreal height) const;
    // The top row that shows the last row at the bottom of the box.
    Row endTop() const;

    // The top row rows below top (above when negative), as far as there are rows.
    Row scrolled(Row top, int rows) const;
    // The top row nearest to top that shows target whole.
    Row topShowing(Row top, Row target) const;

    // The place under point, with top the row at the top of the box.
    Position positionAt(Row top, QPoint point) const;
    // Where the cursor would stand at position, with top at the top; empty when that row is not shown.
    QRect cursorRect(Row top, Position position) const;

    // Draws the rows from top down to the box's bottom, the text from from to to selected, and the
    // cursor where one is given.
    void draw(QPainter& painter, Row top, Position from, Position to, const Position* cursor) const;

private:
    int textWidth() const;
    int viewHeight() const;

    const LogLines& m_lines;
    const QAbstractScrollArea& m_view;
    mutable QHash<std::pair<qint64, int>, std::shared_ptr<QTextLayout>> m_layouts;
    mutable int m_layoutWidth = -1;
};

} // namespace varnel
