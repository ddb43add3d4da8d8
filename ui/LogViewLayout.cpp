/*
 * Turns lines of text into wrapped rows on demand and works out from them what stands where in the
 * box. A row is addressed by line, piece and row within the piece; nextRow and previousRow step
 * through these addresses, and scrolling walks from a known row instead of measuring the whole
 * text. Hit testing, the cursor rectangle and drawing start from a given top row and work
 * downwards. These walks rest on layoutOf, which builds and caches one text layout for each piece
 * asked for.
 */
#include "ui/LogViewLayout.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace varnel {

namespace {

// Bounds the cache. When it is reached, layoutOf drops the whole cache rather than single entries,
// and what is on screen is laid out again when next needed.
constexpr qsizetype kMaxCachedLayouts = 1024;

} // namespace

// Only references are kept, so both the lines and the view must outlive this object.
LogViewLayout::LogViewLayout(const LogLines& lines, const QAbstractScrollArea& view)
    : m_lines(lines), m_view(view)
{
}

LogViewLayout::~LogViewLayout() = default;

// layoutOf notices a changed width by itself but not a changed font, so after a font change the
// old layouts stay in use until this is called.
void LogViewLayout::clear()
{
    m_layouts.clear();
}

int LogViewLayout::textWidth() const
{
    // Never below 1: a viewport 6 pixels wide would otherwise give 6 - 8 = -2 as the width to wrap
    // at.
    return std::max(1, m_view.viewport()->width() - 2 * kMargin);
}

int LogViewLayout::viewHeight() const
{
    return m_view.viewport()->height();
}

// A long line is laid out in pieces of kPieceCharacters, never splitting a surrogate pair; a piece
// always starts a new row.
qsizetype LogViewLayout::pieceStart(const QString& text, int piece)
{
    qsizetype start = qsizetype(piece) * kPieceCharacters;
    if (start >= text.size())
        return text.size();
    // If a surrogate pair straddles index 1024, piece 1 starts at 1025 and piece 0 takes the whole
    // pair. The end of a piece is read as the start of the next, so the two cannot overlap or
    // leave a gap.
    if (start > 0 && text.at(start).isLowSurrogate())
        ++start;
    return start;
}

int LogViewLayout::pieceCount(const QString& text)
{
    // Rounds up: 2500 characters give (2500 + 1023) / 1024 = 3 pieces. An empty line still has one
    // piece, so it has a row to show.
    return int(std::max<qsizetype>(1, (text.size() + kPieceCharacters - 1) / kPieceCharacters));
}

int LogViewLayout::pieceOf(qsizetype line, qsizetype column) const
{
    const QString& text = m_lines.textOf(line);
    // The end of a line belongs to its last piece: column 2048 of a 2048-character line divides to
    // 2 but is capped to piece 1.
    int piece = int(std::min<qsizetype>(column / kPieceCharacters, pieceCount(text) - 1));
    // The division ignores a start moved past a surrogate pair: with piece 1 starting at 1025,
    // column 1024 still lies in piece 0.
    if (piece > 0 && column < pieceStart(text, piece))
        --piece;
    return piece;
}

// Returns a reference into the cache. A later call may empty the cache, so a caller must finish
// with one layout before asking for another, directly or through rowCount or rowHeight.
QTextLayout& LogViewLayout::layoutOf(qsizetype line, int piece) const
{
    if (m_layoutWidth != textWidth()) {
        m_layouts.clear();
        m_layoutWidth = textWidth();
    }
    const qint64 key = m_lines.textKey(line);
    auto found = m_layouts.constFind({key, piece});
    if (found != m_layouts.constEnd())
        return **found;
    if (m_layouts.size() >= kMaxCachedLayouts)
        m_layouts.clear();

    const QString& text = m_lines.textOf(line);
    const qsizetype start = pieceStart(text, piece);
    const qsizetype end = pieceStart(text, piece + 1);
    auto layout = std::make_shared<QTextLayout>(text.mid(start, end - start), m_view.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Keeps the shaped text after endLayout, so repeated drawing need not shape it again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_layoutWidth);
        row.setPosition(QPointF(0, y));
        // Rows are stacked from 0 within their piece; draw and positionAt rely on these offsets to
        // place a piece whose first rows are scrolled off.
        y += row.height();
    }
    layout->endLayout();
    m_layouts.insert({key, piece}, layout);
    return *layout;
}

int LogViewLayout::rowCount(qsizetype line, int piece) const
{
    // At least 1, so that the count minus one is a valid row index in previousRow and lastRow.
    return std::max(1, layoutOf(line, piece).lineCount());
}

qreal LogViewLayout::rowHeight(Row row) const
{
    const QTextLayout& layout = layoutOf(row.line, row.piece);
    if (row.row < layout.lineCount())
        return layout.lineAt(row.row).height();
    return m_view.fontMetrics().lineSpacing();
}

// Tries the next row of the piece, then the next piece, then the next line. At the end of the text
// it returns false and leaves row unchanged, which lets callers use it as a loop condition.
bool LogViewLayout::nextRow(Row& row) const
{
    if (row.row + 1 < rowCount(row.line, row.piece)) {
        ++row.row;
        return true;
    }
    if (row.piece + 1 < pieceCount(m_lines.textOf(row.line))) {
        row = {row.line, row.piece + 1, 0};
        return true;
    }
    if (row.line + 1 < m_lines.size()) {
        row = {row.line + 1, 0, 0};
        return true;
    }
    return false;
}

bool LogViewLayout::previousRow(Row& row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    // Going back enters a piece at its last row, so that piece has to be laid out to learn how
    // many rows it has.
    if (row.piece > 0) {
        --row.piece;
        row.row = rowCount(row.line, row.piece) - 1;
        return true;
    }
    if (row.line > 0) {
        --row.line;
        row.piece = pieceCount(m_lines.textOf(row.line)) - 1;
        row.row = rowCount(row.line, row.piece) - 1;
        return true;
    }
    return false;
}

LogViewLayout::Row LogViewLayout::rowOf(Position position) const
{
    if (m_lines.isEmpty())
        return {};
    const int piece = pieceOf(position.line, position.column);
    const qsizetype column = position.column - pieceStart(m_lines.textOf(position.line), piece);
    const QTextLayout& layout = layoutOf(position.line, piece);
    int row = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        // The last row starting at or before the column wins, so a column on a wrap belongs to the
        // lower row: with rows starting at 0, 80 and 160, column 80 is in row 1.
        if (layout.lineAt(i).textStart() <= column)
            row = i;
    }
    return {position.line, piece, row};
}

LogViewLayout::Row LogViewLayout::lastRow() const
{
    if (m_lines.isEmpty())
        return {};
    const qsizetype line = m_lines.size() - 1;
    const int piece = pieceCount(m_lines.textOf(line)) - 1;
    return {line, piece, rowCount(line, piece) - 1};
}

LogViewLayout::Row LogViewLayout::topAbove(Row bottom, qreal available) const
{
    Row top = bottom;
    // The bottom row counts even if it is taller than the space. With 16-pixel rows and 100
    // available, six rows make 96 and a seventh would make 112, so the top ends up five rows above
    // bottom.
    qreal height = rowHeight(bottom);
    Row above = top;
    while (previousRow(above)) {
        height += rowHeight(above);
        if (height > available)
            break;
        top = above;
    }
    return top;
}

LogViewLayout::Row LogViewLayout::endTop() const
{
    if (m_lines.isEmpty())
        return {};
    return topAbove(lastRow(), viewHeight());
}

LogViewLayout::Row LogViewLayout::scrolled(Row top, int rows) const
{
    for (; rows > 0 && nextRow(top); --rows) {
    }
    for (; rows < 0 && previousRow(top); ++rows) {
    }
    return top;
}

LogViewLayout::Row LogViewLayout::topShowing(Row top, Row target) const
{
    if (target < top)
        return target;
    // Shown when the rows from the top down to the target's fit the box.
    qreal height = 0;
    const qreal available = viewHeight();
    Row at = top;
    // Stops once the box is full, so a distant target does not cause everything in between to be
    // laid out.
    while (at < target && height <= available) {
        height += rowHeight(at);
        if (!nextRow(at))
            break;
    }
    if (height + rowHeight(target) <= available)
        return top;
    // Otherwise the target becomes the last row in the box.
    return topAbove(target, available);
}

LogViewLayout::Position LogViewLayout::positionAt(Row top, QPoint point) const
{
    if (m_lines.isEmpty())
        return {};
    qreal y = 0;
    Row at{top.line, top.piece, 0};
    bool first = true;
    Position last{};
    while (at.line < m_lines.size()) {
        const int pieces = pieceCount(m_lines.textOf(at.line));
        for (; at.piece < pieces; ++at.piece) {
            const qsizetype start = pieceStart(m_lines.textOf(at.line), at.piece);
            const QTextLayout& layout = layoutOf(at.line, at.piece);
            // The piece is placed whole, with its rows above the top at negative y: for top row 2
            // and 16-pixel rows, y starts at -32 and row 2 lands at 0.
            if (first && top.row < layout.lineCount())
                y = -layout.lineAt(top.row).y();
            first = false;
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine row = layout.lineAt(i);
                // xToCursor counts from the start of the piece, so start is added to get a column
                // of the line.
                if (point.y() < y + row.y() + row.height())
                    return {at.line, start + row.xToCursor(point.x() - kMargin)};
                last = {at.line, start + row.textStart() + row.textLength()};
            }
            y += layout.boundingRect().height();
            // A point below the box gets the end of the last row walked, without laying out the
            // rest of the text.
            if (y > viewHeight())
                return last;
        }
        at = {at.line + 1, 0, 0};
    }
    return m_lines.end();
}

QRect LogViewLayout::cursorRect(Row top, Position position) const
{
    if (m_lines.isEmpty() || position.line < top.line || position.line >= m_lines.size())
        return {};
    const Row target = rowOf(position);
    if (target < top)
        return {};
    qreal y = 0;
    for (Row at = top; at < target;) {
        y += rowHeight(at);
        if (y >= viewHeight() || !nextRow(at))
            return {};
    }
    const QTextLayout& layout = layoutOf(target.line, target.piece);
    if (target.row >= layout.lineCount())
        return {};
    const QTextLine row = layout.lineAt(target.row);
    const qsizetype start = pieceStart(m_lines.textOf(target.line), target.piece);
    const int x = kMargin + int(row.cursorToX(int(position.column - start)));
    const QRect rect(x, int(y), 1, int(row.height()));
    // The row must fit whole: in a box 100 high, a 16-pixel row at y 84 ends at 99 and counts,
    // while one at 85 gives an empty rectangle.
    return rect.bottom() < viewHeight() ? rect : QRect();
}

void LogViewLayout::draw(QPainter& painter, Row top, Position from, Position to, const Position* cursor) const
{
    QTextCharFormat selected;
    selected.setBackground(m_view.palette().highlight());
    selected.setForeground(m_view.palette().highlightedText());

    const int bottom = viewHeight();
    qreal y = 0;
    Row at{top.line, top.piece, 0};
    bool first = true;
    while (at.line < m_lines.size() && y < bottom) {
        const QString& text = m_lines.textOf(at.line);
        const int pieces = pieceCount(text);
        for (; at.piece < pieces && y < bottom; ++at.piece) {
            const qsizetype start = pieceStart(text, at.piece);
            const qsizetype end = pieceStart(text, at.piece + 1);
            QTextLayout& layout = layoutOf(at.line, at.piece);
            if (first && top.row < layout.lineCount())
                y = -layout.lineAt(top.row).y();
            first = false;
            QList<QTextLayout::FormatRange> selections;
            if (from < to && Position{at.line, end} > from && Position{at.line, start} < to) {
                // Clips the selection to this piece and makes it relative. Columns 1000 to 1100 of
                // one line become 24 characters from 1000 in piece 0 and 76 from 0 in piece 1.
                const qsizetype s = from.line < at.line ? start : std::max(start, from.column);
                const qsizetype e = to.line > at.line ? end : std::min(end, to.column);
                if (e > s)
                    selections.append({int(s - start), int(e - s), selected});
            }
            layout.draw(&painter, QPointF(kMargin, y), selections);
            const bool lastPiece = at.piece == pieces - 1;
            // A column on the border of two pieces is drawn in the later one only; the last piece
            // also takes the column at the end of the line.
            if (cursor && cursor->line == at.line && cursor->column >= start &&
                (cursor->column < end || lastPiece))
                layout.drawCursor(&painter, QPointF(kMargin, y), int(cursor->column - start), 1);
            const QRectF box = layout.boundingRect();
            y += layout.lineCount() > 0 ? box.height() : m_view.fontMetrics().lineSpacing();
        }
        // Only the first line's text was borrowed; the next may need the decoding buffer.
        at = {at.line + 1, 0, 0};
    }
}

} // namespace varnel
