/*
 * Works out where a cursor move lands and changes nothing itself: the caller passes a position and
 * stores the one it gets back. Character and word moves read the lines' text alone, while row
 * moves ask the layout, which splits a line into pieces and each piece into rows. Columns inside a
 * piece count from that piece's start, so a row result adds pieceStart() to become a column of the
 * whole line.
 */
#include "ui/LogCursorMoves.h"

#include <QTextLayout>

namespace varnel {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

LogCursorMoves::LogCursorMoves(const LogLines& lines, const LogViewLayout& layout)
    : m_lines(lines), m_layout(layout)
{
}

// The break between two lines counts as one step, landing after the last character of the line
// above. At the start of the text at comes back unchanged, which callers compare against to see
// that there was no move.
LogCursorMoves::Position LogCursorMoves::previousCharacter(Position at) const
{
    if (at.column > 0)
        return {at.line, at.column - 1};
    if (at.line > 0)
        return {at.line - 1, m_lines.lineLength(at.line - 1)};
    return at;
}

LogCursorMoves::Position LogCursorMoves::nextCharacter(Position at) const
{
    if (at.column < m_lines.lineLength(at.line))
        return {at.line, at.column + 1};
    if (at.line + 1 < m_lines.size())
        return {at.line + 1, 0};
    return at;
}

// A word is a run of word characters, or of other characters that are not spaces; spaces between words
// belong to neither.
LogCursorMoves::Position LogCursorMoves::previousWord(Position at) const
{
    // In "GET /api", column 4 first goes back over the space to 3, then over the word to 0, and
    // column 8 stops at 5, because the slash is another kind of character.
    if (at.column == 0)
        return previousCharacter(at);
    const QString& text = m_lines.textOf(at.line);
    qsizetype i = at.column;
    while (i > 0 && text.at(i - 1).isSpace())
        --i;
    if (i > 0) {
        const bool word = isWordCharacter(text.at(i - 1));
        while (i > 0 && !text.at(i - 1).isSpace() && isWordCharacter(text.at(i - 1)) == word)
            --i;
    }
    return {at.line, i};
}

LogCursorMoves::Position LogCursorMoves::nextWord(Position at) const
{
    const QString& text = m_lines.textOf(at.line);
    if (at.column >= text.size())
        return nextCharacter(at);
    qsizetype i = at.column;
    // The run under the cursor is passed first and the spaces after it second, so "GET /api" goes
    // from column 0 to 4. Starting on a space, only the spaces are passed.
    if (!text.at(i).isSpace()) {
        const bool word = isWordCharacter(text.at(i));
        while (i < text.size() && !text.at(i).isSpace() && isWordCharacter(text.at(i)) == word)
            ++i;
    }
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return {at.line, i};
}

// The caller keeps goalX between calls, so a move across a short row does not lose the x it began
// with. With fewer rows left than asked for, the cursor stops on the last one reached, still at
// goalX. If it cannot move down at all it goes to the end of the text, and if it cannot move up,
// to the start of its line.
LogCursorMoves::Position LogCursorMoves::vertical(Position at, int rows, qreal& goalX) const
{
    using Row = LogViewLayout::Row;
    Row row = m_layout.rowOf(at);
    const qsizetype start = m_layout.pieceStart(m_lines.textOf(at.line), row.piece);
    const QTextLayout& here = m_layout.layoutOf(row.line, row.piece);
    if (goalX < 0 && row.row < here.lineCount())
        goalX = here.lineAt(row.row).cursorToX(int(at.column - start));
    bool moved = false;
    for (; rows > 0 && m_layout.nextRow(row); --rows)
        moved = true;
    for (; rows < 0 && m_layout.previousRow(row); ++rows)
        moved = true;
    if (!moved) {
        if (rows > 0 && row.line == at.line)
            return m_lines.end();
        return rows > 0 ? Position{at.line, m_lines.lineLength(at.line)} : Position{at.line, 0};
    }
    const QTextLayout& layout = m_layout.layoutOf(row.line, row.piece);
    const qsizetype pieceBegin = m_layout.pieceStart(m_lines.textOf(row.line), row.piece);
    const int column = row.row < layout.lineCount() ? layout.lineAt(row.row).xToCursor(goalX) : 0;
    return {row.line, pieceBegin + column};
}

LogCursorMoves::Position LogCursorMoves::rowStart(Position at) const
{
    const LogViewLayout::Row row = m_layout.rowOf(at);
    const QTextLayout& layout = m_layout.layoutOf(row.line, row.piece);
    if (row.row >= layout.lineCount())
        return {at.line, 0};
    return {at.line,
            m_layout.pieceStart(m_lines.textOf(at.line), row.piece) + layout.lineAt(row.row).textStart()};
}

LogCursorMoves::Position LogCursorMoves::rowEnd(Position at) const
{
    const LogViewLayout::Row row = m_layout.rowOf(at);
    const QTextLayout& layout = m_layout.layoutOf(row.line, row.piece);
    if (row.row >= layout.lineCount())
        return {at.line, m_lines.lineLength(at.line)};
    const qsizetype start = m_layout.pieceStart(m_lines.textOf(at.line), row.piece);
    const QTextLine line = layout.lineAt(row.row);
    qsizetype column = start + line.textStart() + line.textLength();
    // A wrapped row ends before the space it broke at, so the cursor stays on that row.
    const bool lastRow = row.row == layout.lineCount() - 1;
    // A row "abc " that wraps gives column 4, which is already the next row's start, so it becomes
    // 3. The comparison with the row's start keeps column - 1 inside this row.
    if (!lastRow && column > start + line.textStart() && m_lines.textOf(at.line).at(column - 1).isSpace())
        --column;
    return {at.line, column};
}

std::pair<LogCursorMoves::Position, LogCursorMoves::Position> LogCursorMoves::wordAround(Position at) const
{
    // With no word character on either side both ends stay at the given column, an empty range. In
    // "GET /api", column 6 gives 5 to 8.
    const QString& text = m_lines.textOf(at.line);
    qsizetype start = at.column;
    qsizetype end = at.column;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordCharacter(text.at(end)))
        ++end;
    return {{at.line, start}, {at.line, end}};
}

} // namespace varnel
