#include "ui/LogView.h"

#include "core/Error.h"
#include "core/ErrorReport.h"
#include "platform/Text8.h"
#include "router/TrafficLog.h"
#include "ui/LogFindBar.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringList>
#include <QStyleHints>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>

namespace varnel {

namespace {

// Log lines longer than this keep their decoded text in a slot of their own.
constexpr qsizetype kLongLineBytes = 16 * 1024;

QString normalizedBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool isAscii(QByteArrayView bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Where needle (ASCII; in lower case unless caseSensitive) occurs in ASCII bytes: the first match at or
// after from, or with backward the last one starting at or before from; -1 when there is none.
qsizetype asciiFind(QByteArrayView bytes, QByteArrayView needle, qsizetype from, bool caseSensitive,
                    bool backward)
{
    const qsizetype last = bytes.size() - needle.size();
    if (last < 0 || from < 0)
        return -1;
    if (caseSensitive && !backward)
        return bytes.indexOf(needle, from);
    auto matchesAt = [&](qsizetype i) {
        for (qsizetype k = 0; k < needle.size(); ++k) {
            char c = bytes[i + k];
            if (!caseSensitive && c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != needle[k])
                return false;
        }
        return true;
    };
    if (backward) {
        for (qsizetype i = std::min(from, last); i >= 0; --i) {
            if (matchesAt(i))
                return i;
        }
        return -1;
    }
    for (qsizetype i = from; i <= last; ++i) {
        if (matchesAt(i))
            return i;
    }
    return -1;
}

} // namespace

LogLines::LogLines(const TrafficLog& log) : m_log(log), m_maxCharacters(TrafficLog::kMaxBytes) {}

LogLines::~LogLines() = default;

qsizetype LogLines::maximumLineCount() const
{
    return TrafficLog::kMaxLines;
}

void LogLines::setMaximumCharacters(qsizetype characters)
{
    m_maxCharacters = characters;
    enforceBounds();
}

void LogLines::appendLogLines(qint64 from, qint64 end)
{
    for (qint64 next = from; next < end; ++next) {
        const qsizetype size = m_log.lineByNumber(next).size();
        m_lines.push_back({next, size, nullptr});
        m_characters += size + 1;
    }
    enforceBounds();
}

void LogLines::syncWithLog()
{
    const qint64 first = m_log.firstLineNumber();
    qsizetype cut = 0;
    for (qsizetype i = 0; i < size(); ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (line.number < 0)
            continue;
        if (line.number >= first)
            break;
        cut = i + 1;
    }
    dropFront(cut);
}

void LogLines::enforceBounds()
{
    qsizetype count = 0;
    qsizetype characters = m_characters;
    const qsizetype lines = size();
    while (lines - count > TrafficLog::kMaxLines || (characters > m_maxCharacters && lines - count > 1)) {
        characters -= m_lines[std::size_t(count)].size + 1;
        ++count;
    }
    dropFront(count);
}

void LogLines::dropFront(qsizetype count)
{
    if (count <= 0)
        return;
    for (qsizetype i = 0; i < count; ++i)
        m_characters -= m_lines[std::size_t(i)].size + 1;
    m_lines.erase(m_lines.begin(), m_lines.begin() + count);
    if (m_dropped)
        m_dropped(count);
}

const QString& LogLines::textOf(qsizetype line) const
{
    const Line& l = m_lines[std::size_t(line)];
    if (l.text)
        return *l.text;
    Decoded& slot = l.size > kLongLineBytes ? m_decodedLong : m_decoded;
    if (slot.number != l.number) {
        slot.text =
            m_log.hasLineNumber(l.number) ? decodeForDisplay(m_log.lineByNumber(l.number)) : QString();
        slot.number = l.number;
    }
    return slot.text;
}

qint64 LogLines::textKey(qsizetype line) const
{
    const Line& l = m_lines[std::size_t(line)];
    return l.number >= 0 ? l.number : -qint64(reinterpret_cast<quintptr>(l.text.get()));
}

QString LogLines::toPlainText() const
{
    QString text;
    for (qsizetype i = 0; i < size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += textOf(i);
    }
    return text;
}

QString LogLines::text(Position from, Position to) const
{
    if (from == to || m_lines.empty())
        return {};
    if (from.line == to.line)
        return textOf(from.line).mid(from.column, to.column - from.column);
    QString text = textOf(from.line).mid(from.column);
    for (qsizetype line = from.line + 1; line < to.line; ++line) {
        text += QLatin1Char('\n');
        text += textOf(line);
    }
    text += QLatin1Char('\n');
    text += textOf(to.line).left(to.column);
    return text;
}

LogLines::Position LogLines::end() const
{
    if (m_lines.empty())
        return {};
    return {size() - 1, lineLength(size() - 1)};
}

void LogLines::setPlainText(const QString& text)
{
    m_lines.clear();
    m_characters = 0;
    for (const QString& part : normalizedBreaks(text).split(QLatin1Char('\n'))) {
        m_lines.push_back({-1, part.size(), std::make_unique<QString>(part)});
        m_characters += part.size() + 1;
    }
    forgetDecoded();
    enforceBounds();
}

LogLines::Position LogLines::replace(Position from, Position to, const QString& text)
{
    if (m_lines.empty())
        m_lines.push_back({-1, 0, std::make_unique<QString>()});
    const QString prefix = textOf(from.line).left(from.column);
    const QString suffix = textOf(to.line).mid(to.column);
    QStringList parts = normalizedBreaks(text).split(QLatin1Char('\n'));
    const qsizetype cursorColumn = parts.back().size();
    parts.front().prepend(prefix);
    parts.back().append(suffix);

    for (qsizetype line = from.line; line <= to.line; ++line)
        m_characters -= m_lines[std::size_t(line)].size + 1;
    m_lines.erase(m_lines.begin() + from.line, m_lines.begin() + to.line + 1);
    std::deque<Line> added;
    for (QString& part : parts) {
        m_characters += part.size() + 1;
        const qsizetype size = part.size();
        added.push_back({-1, size, std::make_unique<QString>(std::move(part))});
    }
    m_lines.insert(m_lines.begin() + from.line, std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    forgetDecoded();
    if (parts.size() == 1)
        return {from.line, from.column + cursorColumn};
    return {from.line + qsizetype(parts.size()) - 1, cursorColumn};
}

void LogLines::forgetDecoded()
{
    m_decoded = {};
    m_decodedLong = {};
}

bool LogLines::find(const QString& text, Position start, bool backward, bool caseSensitive,
                    Position& match) const
{
    if (text.isEmpty() || m_lines.empty())
        return false;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype lines = size();
    QByteArray asciiText;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        asciiText = caseSensitive ? text.toLatin1() : text.toLatin1().toLower();
    // Round the text once, back to the start line's other part.
    for (qsizetype step = 0; step <= lines; ++step) {
        const qsizetype line = backward ? (start.line - step + lines) % lines : (start.line + step) % lines;
        // A log line of ASCII bytes reads the same as its decoded text: an ASCII text is looked for in its
        // bytes, without decoding or Unicode case folding, several times faster through a full box.
        const Line& l = m_lines[std::size_t(line)];
        const bool ascii = !asciiText.isEmpty() && !l.text && m_log.hasLineNumber(l.number) &&
                           isAscii(m_log.lineByNumber(l.number));
        const QByteArrayView bytes = ascii ? QByteArrayView(m_log.lineByNumber(l.number)) : QByteArrayView();
        const qsizetype size = ascii ? bytes.size() : textOf(line).size();
        qsizetype column = -1;
        if (backward) {
            const qsizetype before = step == 0 ? start.column - text.size() : size;
            if (before >= 0)
                column = ascii ? asciiFind(bytes, asciiText, before, caseSensitive, true)
                               : textOf(line).lastIndexOf(text, before, cs);
            if (step == lines && column >= 0 && column < start.column)
                column = -1;
        } else {
            const qsizetype after = step == 0 ? start.column : 0;
            column = ascii ? asciiFind(bytes, asciiText, after, caseSensitive, false)
                           : textOf(line).indexOf(text, after, cs);
            if (step == lines && column >= start.column)
                column = -1;
        }
        if (step == lines && column >= 0 && line != start.line)
            column = -1;
        if (column < 0)
            continue;
        match = {line, column};
        return true;
    }
    return false;
}

qsizetype LogLines::lineOfNumber(qint64 number) const
{
    const auto held = std::find_if(m_lines.begin(), m_lines.end(),
                                   [number](const Line& line) { return line.number == number; });
    return held == m_lines.end() ? -1 : held - m_lines.begin();
}

qsizetype LogLines::entryEnd(qsizetype first) const
{
    const QString separator = QString::fromLatin1(TrafficLog::separatorLine());
    qsizetype last = first;
    while (last + 1 < size() && textOf(last) != separator)
        ++last;
    return last;
}

void LogLines::saveTo(const QString& path) const
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that fails only at the final flush would not stop the commit, and a
    // cut-off file would replace the one there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot save the log to %1: %2").arg(path, file.errorString()));
    QByteArray chunk;
    bool written = true;
    for (qsizetype i = 0; i < size() && written; ++i) {
        chunk += textOf(i).toUtf8();
        chunk += '\n';
        if (chunk.size() >= 1 << 20 || i + 1 == size()) {
            // A short write is a failure too (a full disk or a size limit): the file would be cut off.
            written = file.write(chunk) == chunk.size();
            chunk.clear();
        }
    }
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("the disk took only part of it");
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot save the log to %1: %2").arg(path, reason));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Cannot save the log to %1: %2").arg(path, file.errorString()));
}

namespace {

constexpr qsizetype kMaxCachedLayouts = 1024;

} // namespace

LogViewLayout::LogViewLayout(const LogLines& lines, const QAbstractScrollArea& view)
    : m_lines(lines), m_view(view)
{
}

LogViewLayout::~LogViewLayout() = default;

void LogViewLayout::clear()
{
    m_layouts.clear();
}

int LogViewLayout::textWidth() const
{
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
    if (start > 0 && text.at(start).isLowSurrogate())
        ++start;
    return start;
}

int LogViewLayout::pieceCount(const QString& text)
{
    return int(std::max<qsizetype>(1, (text.size() + kPieceCharacters - 1) / kPieceCharacters));
}

int LogViewLayout::pieceOf(qsizetype line, qsizetype column) const
{
    const QString& text = m_lines.textOf(line);
    int piece = int(std::min<qsizetype>(column / kPieceCharacters, pieceCount(text) - 1));
    if (piece > 0 && column < pieceStart(text, piece))
        --piece;
    return piece;
}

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
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_layoutWidth);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    m_layouts.insert({key, piece}, layout);
    return *layout;
}

int LogViewLayout::rowCount(qsizetype line, int piece) const
{
    return std::max(1, layoutOf(line, piece).lineCount());
}

qreal LogViewLayout::rowHeight(Row row) const
{
    const QTextLayout& layout = layoutOf(row.line, row.piece);
    if (row.row < layout.lineCount())
        return layout.lineAt(row.row).height();
    return m_view.fontMetrics().lineSpacing();
}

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
            if (first && top.row < layout.lineCount())
                y = -layout.lineAt(top.row).y();
            first = false;
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine row = layout.lineAt(i);
                if (point.y() < y + row.y() + row.height())
                    return {at.line, start + row.xToCursor(point.x() - kMargin)};
                last = {at.line, start + row.textStart() + row.textLength()};
            }
            y += layout.boundingRect().height();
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
                const qsizetype s = from.line < at.line ? start : std::max(start, from.column);
                const qsizetype e = to.line > at.line ? end : std::min(end, to.column);
                if (e > s)
                    selections.append({int(s - start), int(e - s), selected});
            }
            layout.draw(&painter, QPointF(kMargin, y), selections);
            const bool lastPiece = at.piece == pieces - 1;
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
    if (!lastRow && column > start + line.textStart() && m_lines.textOf(at.line).at(column - 1).isSpace())
        --column;
    return {at.line, column};
}

std::pair<LogCursorMoves::Position, LogCursorMoves::Position> LogCursorMoves::wordAround(Position at) const
{
    const QString& text = m_lines.textOf(at.line);
    qsizetype start = at.column;
    qsizetype end = at.column;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordCharacter(text.at(end)))
        ++end;
    return {{at.line, start}, {at.line, end}};
}

namespace {

// Lines are brought in this many at a time between two looks at the clock.
constexpr qint64 kLinesPerClockCheck = 4096;

} // namespace

LogFeed::LogFeed(const TrafficLog& log, LogLines& lines, QWidget& view)
    : m_log(log), m_lines(lines), m_view(view)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, [this] { bringIn(true); });
    m_show.setSingleShot(true);
    // The server may turn busy again soon after it answered: the box draws as soon as it sees the answer.
    m_show.setTimerType(Qt::PreciseTimer);
    connect(&m_show, &QTimer::timeout, this, &LogFeed::showBatch);
    connect(&log, &TrafficLog::linesAppended, this, &LogFeed::onLinesAppended);
    // What the log already holds waits, like every later line, until the box is shown.
    m_nextNumber = log.firstLineNumber();
}

qsizetype LogFeed::pendingCount() const
{
    return m_log.endLineNumber() - std::max(m_nextNumber, m_log.firstLineNumber());
}

void LogFeed::onLinesAppended()
{
    // Nothing is brought in while the box cannot be seen; showing it catches up.
    if (!m_batch.isActive() && canBeSeen())
        m_batch.start(kBatchDelayMs);
}

bool LogFeed::canBeSeen() const
{
    return m_view.isVisible() && !m_view.window()->isMinimized();
}

void LogFeed::viewShown()
{
    // The window's own state changes (minimized, restored) come to its filters, not to the box.
    if (m_watchedWindow != m_view.window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = m_view.window();
        m_watchedWindow->installEventFilter(this);
    }
    catchUp();
}

void LogFeed::catchUp()
{
    if (canBeSeen() && pendingCount() > 0)
        m_batch.start(0);
}

bool LogFeed::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, &LogFeed::catchUp);
    return QObject::eventFilter(watched, event);
}

void LogFeed::flushPending()
{
    m_batch.stop();
    bringIn(false);
}

void LogFeed::bringIn(bool timeBound)
{
    if (timeBound && !canBeSeen())
        return; // the box went out of sight meanwhile: catchUp() goes on when it is back
    m_lines.syncWithLog();
    emit aboutToBringIn();
    QElapsedTimer clock;
    clock.start();
    const qint64 end = m_log.endLineNumber();
    qint64 next = std::max(m_nextNumber, m_log.firstLineNumber());
    // Lines beyond what the box keeps would be dropped right after being brought in.
    next = std::max(next, end - qint64(m_lines.maximumLineCount()));
    while (next < end) {
        const qint64 stop = std::min(end, next + kLinesPerClockCheck);
        m_lines.appendLogLines(next, stop);
        next = stop;
        if (timeBound && clock.elapsed() >= kSliceMs)
            break;
    }
    m_nextNumber = next;
    if (next < end)
        m_batch.start(0);
    emit broughtIn();
    if (!timeBound)
        showNow();
    else if (!m_show.isActive())
        m_show.start(0);
}

void LogFeed::showBatch()
{
    // Painting over the last frame while the display has not read it would wait for the display.
    if (!m_pacer.caughtUp()) {
        m_show.start(kDisplayWaitMs);
        return;
    }
    showNow();
}

void LogFeed::showNow()
{
    m_show.stop();
    emit showRequested();
}

LogViewMenu::LogViewMenu(LogView& view) : QObject(&view), m_view(view) {}

void LogViewMenu::popup(const QPoint& globalPos)
{
    if (m_menu)
        m_menu->deleteLater();
    auto* menu = new QMenu(&m_view);
    menu->setObjectName(QStringLiteral("LogMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"), &m_view, &LogView::copy);
    copyAction->setEnabled(m_view.hasSelection());
    QAction* cutAction = menu->addAction(QStringLiteral("Cut"), &m_view, &LogView::cut);
    cutAction->setEnabled(m_view.hasSelection());
    menu->addAction(QStringLiteral("Paste"), &m_view, [this] {
        m_view.hold();
        m_view.paste();
    });
    menu->addAction(QStringLiteral("Select All"), &m_view, &LogView::selectAll);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Find..."), &m_view, &LogView::openFind);
    QAction* save = menu->addAction(QStringLiteral("Save As..."), this, &LogViewMenu::saveAs);
    save->setObjectName(QStringLiteral("SaveAs"));
    m_menu = menu;
    // Not exec(): the portal and the timer go on while the menu is open.
    menu->popup(globalPos);
}

void LogViewMenu::saveTo(const QString& path)
{
    runReportingErrors([this, &path] { m_view.saveTo(path); });
}

void LogViewMenu::saveAs()
{
    if (m_chooseFile) {
        const QString path = m_chooseFile(&m_view);
        if (!path.isEmpty())
            saveTo(path);
        return;
    }
    // Opened without a nested event loop, as the error box is: the portal goes on meanwhile, and no
    // handler waits on the operator.
    auto* dialog = new QFileDialog(&m_view, QStringLiteral("Save As"), QString(),
                                   QStringLiteral("Text files (*.txt);;All files (*)"));
    dialog->setObjectName(QStringLiteral("SaveAsDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &LogViewMenu::saveTo);
    dialog->open();
}

LogView::LogView(TrafficLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), m_log(log), m_lines(log), m_layout(m_lines, *this),
      m_moves(m_lines, m_layout), m_feed(log, m_lines, *this)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    m_menu = new LogViewMenu(*this);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // The paint covers the whole viewport: the page and frame behind it are not painted again.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // Steps move by rows, so a line taller than the box can be read row by row.
        int rows = 0;
        const int page = pageRows();
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            rows = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            rows = -1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            rows = page;
            break;
        case QAbstractSlider::SliderPageStepSub:
            rows = -page;
            break;
        default:
            return;
        }
        m_holdForOperator = false;
        scrollRows(rows);
        m_syncingBar = true;
        verticalScrollBar()->setSliderPosition(int(m_top.line));
        m_syncingBar = false;
    });
    m_lines.setDropObserver([this](qsizetype count) { onDropped(count); });
    connect(&m_feed, &LogFeed::aboutToBringIn, this, [this] { m_follow = isAtEnd() && !m_holdForOperator; });
    connect(&m_feed, &LogFeed::broughtIn, this, &LogView::onBroughtIn);
    connect(&m_feed, &LogFeed::showRequested, this, &LogView::onShowRequested);
}

LogView::~LogView() = default;

void LogView::setMaximumCharacters(qsizetype characters)
{
    m_lines.setMaximumCharacters(characters);
}

int LogView::pageRows() const
{
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
}

void LogView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    m_feed.viewShown();
}

void LogView::onBroughtIn()
{
    if (m_follow)
        m_top = m_layout.endTop();
    m_barStale = true;
}

void LogView::onShowRequested()
{
    if (m_barStale)
        updateScrollBar();
    viewport()->update();
}

void LogView::onDropped(qsizetype count)
{
    auto shift = [count](Position& p) {
        p = p.line >= count ? Position{p.line - count, p.column} : Position{};
    };
    shift(m_cursor);
    shift(m_anchor);
    // Layouts stay cached: they are keyed by log line numbers and by the operator's own texts.
    m_top = m_top.line >= count ? Row{m_top.line - count, m_top.piece, m_top.row} : Row{};
}

void LogView::setPlainText(const QString& text)
{
    flushPending();
    m_cursor = m_anchor = Position{};
    m_top = Row{};
    m_layout.clear();
    m_lines.setPlainText(text);
    updateScrollBar();
    viewport()->update();
}

void LogView::invalidateLayouts()
{
    m_layout.clear();
    m_lines.forgetDecoded();
}

bool LogView::isAtEnd() const
{
    return m_top >= m_layout.endTop();
}

void LogView::setTop(Row top)
{
    const Row end = m_layout.endTop();
    m_top = std::min(top, end);
    updateScrollBar();
    viewport()->update();
}

void LogView::scrollRows(int rows)
{
    setTop(m_layout.scrolled(m_top, rows));
}

void LogView::scrollToEnd()
{
    setTop(m_layout.endTop());
}

void LogView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    m_barStale = false;
    m_syncingBar = true;
    const Row end = m_layout.endTop();
    bar->setRange(0, int(end.line + (end.piece > 0 || end.row > 0 ? 1 : 0)));
    bar->setPageStep(std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing())));
    bar->setValue(int(m_top.line));
    m_syncingBar = false;
}

void LogView::scrollContentsBy(int, int)
{
    if (m_syncingBar)
        return;
    // The operator dragged the scroll bar: its value is the top line.
    m_holdForOperator = false;
    const int value = verticalScrollBar()->value();
    if (value >= verticalScrollBar()->maximum())
        setTop(m_layout.endTop());
    else
        setTop({value, 0, 0});
}

void LogView::resizeEvent(QResizeEvent* event)
{
    const bool atEnd = isAtEnd();
    QAbstractScrollArea::resizeEvent(event);
    m_layout.clear();
    if (atEnd)
        scrollToEnd();
    else
        setTop({m_top.line, 0, 0});
    if (m_findBar)
        m_findBar->place(verticalScrollBar()->width());
}

void LogView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        invalidateLayouts();
}

void LogView::paintEvent(QPaintEvent*)
{
    m_lines.syncWithLog();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setPen(palette().text().color());
    if (m_lines.isEmpty()) {
        if (hasFocus())
            painter.fillRect(kMargin, 0, 1, fontMetrics().height(), palette().text());
        return;
    }
    m_layout.draw(painter, m_top, std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor),
                  hasFocus() ? &m_cursor : nullptr);
}

LogView::Position LogView::positionAt(QPoint point) const
{
    return m_layout.positionAt(m_top, point);
}

QRect LogView::cursorRect(Position position) const
{
    return m_layout.cursorRect(m_top, position);
}

void LogView::setCursorPosition(Position position, bool keepAnchor)
{
    m_lines.syncWithLog();
    if (m_lines.isEmpty()) {
        m_cursor = m_anchor = Position{};
        return;
    }
    position.line = std::clamp<qsizetype>(position.line, 0, blockCount() - 1);
    position.column = std::clamp<qsizetype>(position.column, 0, lineLength(position.line));
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    viewport()->update();
}

void LogView::moveCursor(Position position, bool keepAnchor)
{
    setCursorPosition(position, keepAnchor);
    m_goalX = -1;
    ensureCursorVisible();
}

void LogView::ensureCursorVisible()
{
    if (m_lines.isEmpty())
        return;
    const Row top = m_layout.topShowing(m_top, m_layout.rowOf(m_cursor));
    if (top != m_top)
        setTop(top);
}

void LogView::moveVertically(int rows, bool keepAnchor)
{
    if (m_lines.isEmpty())
        return;
    qreal goal = m_goalX;
    const Position target = m_moves.vertical(m_cursor, rows, goal);
    setCursorPosition(target, keepAnchor);
    m_goalX = goal;
    ensureCursorVisible();
}

void LogView::hold()
{
    m_holdForOperator = true;
}

QString LogView::selectedText() const
{
    return m_lines.text(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor));
}

void LogView::selectAll()
{
    if (m_lines.isEmpty())
        return;
    m_anchor = Position{};
    m_cursor = m_lines.end();
    viewport()->update();
}

void LogView::insertText(const QString& text)
{
    replaceSelection(text);
}

void LogView::removeSelection()
{
    replaceSelection(QString());
}

// Every edit comes here: the lines from the selection's start to its end become the operator's own text.
void LogView::replaceSelection(const QString& text)
{
    m_lines.syncWithLog();
    const Position from = std::min(m_cursor, m_anchor);
    const Position to = std::max(m_cursor, m_anchor);
    if (from == to && text.isEmpty() && !m_lines.isEmpty())
        return;
    m_cursor = m_anchor = m_lines.replace(from, to, text);
    invalidateLayouts();
    m_lines.enforceBounds();
    m_goalX = -1;
    updateScrollBar();
    ensureCursorVisible();
    viewport()->update();
}

void LogView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

void LogView::cut()
{
    if (!hasSelection())
        return;
    copy();
    removeSelection();
}

void LogView::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

bool LogView::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !m_tabChangesFocus) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            hold();
            insertText(QStringLiteral("\t"));
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The box's own keys win over any shortcut of the window while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Find) || key->key() == Qt::Key_F3) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    flushPending();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_F3) {
        shift ? findPrevious() : findNext();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool held = m_holdForOperator;
    hold();
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (m_lines.isEmpty() && event->text().isEmpty()) {
        m_holdForOperator = held;
        event->ignore();
        return;
    }
    const Position here = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
        if (hasSelection() && !shift)
            moveCursor(std::min(m_cursor, m_anchor), false);
        else if (const Position to = m_moves.previousCharacter(here); to != here)
            moveCursor(to, shift);
        return;
    case Qt::Key_Right:
        if (hasSelection() && !shift)
            moveCursor(std::max(m_cursor, m_anchor), false);
        else if (const Position to = m_moves.nextCharacter(here); to != here)
            moveCursor(to, shift);
        return;
    case Qt::Key_Up:
        moveVertically(-1, shift);
        return;
    case Qt::Key_Down:
        moveVertically(1, shift);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = pageRows();
        const int rows = event->key() == Qt::Key_PageUp ? -page : page;
        scrollRows(rows);
        moveVertically(rows, shift);
        return;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        if (control) {
            moveCursor(home ? Position{} : m_lines.end(), shift);
            return;
        }
        moveCursor(home ? m_moves.rowStart(here) : m_moves.rowEnd(here), shift);
        return;
    }
    case Qt::Key_Backspace:
        if (!hasSelection())
            m_anchor = m_moves.previousCharacter(here);
        removeSelection();
        return;
    case Qt::Key_Delete:
        if (!hasSelection())
            m_anchor = m_moves.nextCharacter(here);
        removeSelection();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertText(QStringLiteral("\n"));
        return;
    default:
        break;
    }
    const QString text = event->text();
    if (!text.isEmpty() && !control && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'))) {
        insertText(text);
        return;
    }
    m_holdForOperator = held;
    event->ignore();
}

void LogView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        hold();
        insertText(event->commitString());
    }
    event->accept();
}

QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    if (query == Qt::ImCursorRectangle)
        return cursorRect(m_cursor);
    return QAbstractScrollArea::inputMethodQuery(query);
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    flushPending();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    hold();
    m_selecting = true;
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (at.y() < 0)
        scrollRows(-1);
    else if (at.y() > viewport()->height())
        scrollRows(1);
    setCursorPosition(positionAt(at), true);
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_lines.isEmpty())
        return;
    std::tie(m_anchor, m_cursor) = m_moves.wordAround(positionAt(event->position().toPoint()));
    viewport()->update();
}

void LogView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    m_holdForOperator = false;
    scrollRows(-steps * QApplication::wheelScrollLines());
    event->accept();
}

void LogView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_selecting = false;
    viewport()->update();
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    flushPending();
    m_menu->popup(event->globalPos());
    event->accept();
}

void LogView::openFind()
{
    if (!m_findBar) {
        m_findBar = new LogFindBar(this);
        connect(m_findBar, &LogFindBar::findRequested, this,
                [this](const QString& text, bool backward, bool caseSensitive) {
                    m_findBar->setFound(find(text, backward, caseSensitive));
                });
        connect(m_findBar, &LogFindBar::closeRequested, this, [this] {
            m_findBar->hide();
            setFocus(Qt::OtherFocusReason);
        });
    }
    m_findBar->open(selectedText(), m_findText, verticalScrollBar()->width());
}

bool LogView::findNext()
{
    return findAgain(false);
}

bool LogView::findPrevious()
{
    return findAgain(true);
}

bool LogView::findAgain(bool backward)
{
    if (m_findText.isEmpty()) {
        openFind();
        return false;
    }
    const bool found = find(m_findText, backward, m_findCaseSensitive);
    if (m_findBar)
        m_findBar->setFound(found);
    return found;
}

bool LogView::find(const QString& text, bool backward, bool caseSensitive)
{
    flushPending();
    m_findText = text;
    m_findCaseSensitive = caseSensitive;
    // Forward from the selection's end, backward from its start.
    const Position start = backward ? std::min(m_cursor, m_anchor) : std::max(m_cursor, m_anchor);
    Position match;
    if (!m_lines.find(text, start, backward, caseSensitive, match))
        return false;
    m_anchor = match;
    m_cursor = {match.line, match.column + text.size()};
    m_goalX = -1;
    ensureCursorVisible();
    viewport()->update();
    return true;
}

void LogView::saveTo(const QString& path)
{
    flushPending();
    m_lines.saveTo(path);
}

void LogView::saveAs()
{
    m_menu->saveAs();
}

bool LogView::selectLogEntry(qint64 number)
{
    flushPending();
    const qsizetype first = m_lines.lineOfNumber(number);
    if (first < 0)
        return false;
    const qsizetype last = m_lines.entryEnd(first);
    m_anchor = Position{first, 0};
    m_cursor = Position{last, lineLength(last)};
    ensureCursorVisible();
    viewport()->update();
    return true;
}

} // namespace varnel
