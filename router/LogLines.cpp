/*
 * Keeps a text box's content as a row of lines in which a log line is only a number and a size,
 * decoded on demand by textOf(). Log lines enter through appendLogLines(), the operator's text
 * through setPlainText() and replace(), which also records undo steps. Lines leave at the front
 * through dropFront(), which shifts or discards undo steps and then tells the observer. replace()
 * and undo() can leave the text over its bounds until enforceBounds() runs.
 */
#include "router/LogLines.h"

#include "core/Error.h"
#include "platform/Text8.h"
#include "router/TrafficLog.h"

#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace varnel {

namespace {

// Log lines longer than this keep their decoded text in a slot of their own.
constexpr qsizetype kLongLineBytes = 16 * 1024;

QString normalizedBreaks(QString text)
{
    // CR LF has to go first: with single CRs replaced first, "a\r\nb" would get two breaks and an
    // empty line between them.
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
    // The last place where needle still fits: 10 bytes and a needle of 3 give 7. A needle longer
    // than the bytes makes it negative.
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

// Takes effect at once, so the observer may be called before this returns. The undo steps are
// measured against the new bound only when replace() next records one.
void LogLines::setMaximumCharacters(qsizetype characters)
{
    m_maxCharacters = characters;
    enforceBounds();
}

void LogLines::appendLogLines(qint64 from, qint64 end)
{
    for (qint64 next = from; next < end; ++next) {
        const qsizetype size = m_log.lineByNumber(next).size();
        // The null text marks a log line, which textOf() fetches by number. The size is in bytes
        // and can differ from the decoded length lineLength() gives.
        m_lines.push_back({next, size, nullptr});
        m_characters += size + 1;
    }
    enforceBounds();
}

void LogLines::syncWithLog()
{
    const qint64 first = m_log.firstLineNumber();
    // cut moves only past log lines that are gone, so the operator's lines after the last of those
    // are left alone. Stopping at the first line still held relies on log lines standing in
    // ascending order of number.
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
    // The log's lines go first, oldest first; the operator's own only when they alone are over a bound.
    const qsizetype total = size();
    qsizetype lines = total;
    qsizetype characters = m_characters;
    // A single line over the character bound stays.
    auto over = [&] { return lines > TrafficLog::kMaxLines || (characters > m_maxCharacters && lines > 1); };
    qsizetype cut = 0;
    // With a bound of 3 lines and the lines own, log, log, log, log, this passes over the own
    // line, takes two log lines and stops at cut 3; own, log, log remain.
    for (; cut < total && over(); ++cut) {
        const Line& line = m_lines[std::size_t(cut)];
        if (line.number >= 0) {
            --lines;
            characters -= line.size + 1;
        }
    }
    // Being still over here means the first loop ran to the end, so cut equals total and all log
    // lines go; the operator's oldest lines then follow until the rest fits.
    qsizetype dropOwn = 0;
    for (qsizetype i = 0; i < cut && over(); ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (line.number < 0) {
            ++dropOwn;
            --lines;
            characters -= line.size + 1;
        }
    }
    dropFront(cut, dropOwn);
}

qsizetype LogLines::Drop::map(qsizetype line) const
{
    if (line >= cut)
        return line - cut + kept;
    const auto at = std::lower_bound(keptLines.begin(), keptLines.end(), line);
    return at != keptLines.end() && *at == line ? at - keptLines.begin() : -1;
}

void LogLines::dropFront(qsizetype cut, qsizetype dropOwn)
{
    if (cut <= 0)
        return;
    Drop drop;
    drop.cut = cut;
    for (qsizetype i = 0; i < cut; ++i) {
        const Line& line = m_lines[std::size_t(i)];
        if (line.number < 0 && dropOwn == 0) {
            drop.keptLines.push_back(i);
            continue;
        }
        if (line.number < 0)
            --dropOwn;
        m_characters -= line.size + 1;
    }
    drop.kept = qsizetype(drop.keptLines.size());
    // The kept lines move up to just before cut, in order; everything before them goes.
    qsizetype to = cut;
    for (auto at = drop.keptLines.rbegin(); at != drop.keptLines.rend(); ++at) {
        --to;
        if (*at != to)
            m_lines[std::size_t(to)] = std::move(m_lines[std::size_t(*at)]);
    }
    m_lines.erase(m_lines.begin(), m_lines.begin() + to);
    // An edit that touched what went cannot be undone, nor can any before it.
    for (auto edit = m_undo.rbegin(); edit != m_undo.rend(); ++edit) {
        // The walk is from the newest edit back. The newer ones passed so far lie at or after cut,
        // so cut names the same line for this older one.
        if (edit->line < cut) {
            // base() points one past the reverse iterator's element, so the erased range includes
            // this edit.
            const auto gone = edit.base();
            for (auto e = m_undo.begin(); e != gone; ++e) {
                m_undoLines -= qsizetype(e->removed.size());
                m_undoCharacters -= e->removedCharacters;
            }
            m_undo.erase(m_undo.begin(), gone);
            break;
        }
        const qsizetype shift = drop.kept - cut;
        edit->line += shift;
        edit->from.line += shift;
        edit->to.line += shift;
        edit->end.line += shift;
    }
    if (m_dropped)
        m_dropped(drop);
}

// For a log line the reference points into a shared slot and holds only until another line is
// decoded there or forgetDecoded() runs, so use or copy it at once.
const QString& LogLines::textOf(qsizetype line) const
{
    const Line& l = m_lines[std::size_t(line)];
    if (l.text)
        return *l.text;
    Decoded& slot = l.size > kLongLineBytes ? m_decodedLong : m_decoded;
    if (slot.number != l.number) {
        // undo() can bring back a number the log has dropped since; such a line reads as empty
        // until syncWithLog() removes it.
        slot.text =
            m_log.hasLineNumber(l.number) ? decodeForDisplay(m_log.lineByNumber(l.number)) : QString();
        slot.number = l.number;
    }
    return slot.text;
}

qint64 LogLines::textKey(qsizetype line) const
{
    const Line& l = m_lines[std::size_t(line)];
    // The negated heap address of the text stays the same when the line moves within the deque,
    // and cannot equal a log line's number, which is 0 or more.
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
    // Undo steps name lines by index, so they cannot outlive the lines they were recorded against.
    m_undo.clear();
    m_undoLines = 0;
    m_undoCharacters = 0;
    m_lines.clear();
    m_characters = 0;
    for (const QString& part : normalizedBreaks(text).split(QLatin1Char('\n'))) {
        m_lines.push_back({-1, part.size(), std::make_unique<QString>(part)});
        m_characters += part.size() + 1;
    }
    forgetDecoded();
    enforceBounds();
}

LogLines::Position LogLines::replace(Position from, Position to, const QString& text, bool typing)
{
    if (m_lines.empty())
        m_lines.push_back({-1, 0, std::make_unique<QString>()});
    // left() and mid() make copies, which matters because the second textOf() may overwrite the
    // slot the first one returned.
    const QString prefix = textOf(from.line).left(from.column);
    const QString suffix = textOf(to.line).mid(to.column);
    QStringList parts = normalizedBreaks(text).split(QLatin1Char('\n'));
    // Taken before prefix and suffix are joined on. "X\nY" put between "abc" and "ghi" makes
    // "abcX" and "Yghi" with the cursor at column 1 of the second; "X" alone gives column 3 + 1 =
    // 4.
    const qsizetype cursorColumn = parts.back().size();
    parts.front().prepend(prefix);
    parts.back().append(suffix);
    const qsizetype added = qsizetype(parts.size());
    const Position end = added == 1 ? Position{from.line, from.column + cursorColumn}
                                    : Position{from.line + added - 1, cursorColumn};

    const auto first = m_lines.begin() + from.line;
    const auto last = m_lines.begin() + to.line + 1;
    for (auto line = first; line != last; ++line)
        m_characters -= line->size + 1;
    Edit* previous = m_undo.empty() ? nullptr : &m_undo.back();
    // from matches the old cursor when typing on, to matches it when deleting backwards. The line
    // tests keep the edit within the lines the last one put in; any other line replaced would be
    // missing from the undo step.
    const bool continues = typing && previous && previous->typing && from.line >= previous->line &&
                           to.line < previous->line + previous->added &&
                           (from == previous->end || to == previous->end);
    // The step's line count follows the edit: a break typed into one line adds 2 - 1, joining two
    // lines adds 1 - 2. Its removed lines, from and to stay as first recorded.
    if (continues) {
        // The lines replaced are the last edit's own: undoing it brings back what that one replaced.
        previous->added += added - (to.line - from.line + 1);
        previous->end = end;
        m_lines.erase(first, last);
    } else {
        Edit edit{from.line, added, {}, 0, from, to, end, typing};
        for (auto line = first; line != last; ++line) {
            // Counts the operator's texts only, and before the move below, which leaves line->text
            // null.
            if (line->text)
                edit.removedCharacters += line->size + 1;
            edit.removed.push_back(std::move(*line));
        }
        m_lines.erase(first, last);
        m_undoLines += qsizetype(edit.removed.size());
        m_undoCharacters += edit.removedCharacters;
        m_undo.push_back(std::move(edit));
        // This can discard even the edit just pushed, when what it removed is over a bound by
        // itself.
        boundUndo();
    }
    std::deque<Line> lines;
    for (QString& part : parts) {
        m_characters += part.size() + 1;
        const qsizetype size = part.size();
        lines.push_back({-1, size, std::make_unique<QString>(std::move(part))});
    }
    // The erase made the earlier iterators invalid, so the place is found again by index.
    m_lines.insert(m_lines.begin() + from.line, std::make_move_iterator(lines.begin()),
                   std::make_move_iterator(lines.end()));
    forgetDecoded();
    return end;
}

// The undo steps hold no more lines than the box, nor more of the operator's text than its bound.
void LogLines::boundUndo()
{
    while (!m_undo.empty() && (qsizetype(m_undo.size()) > kMaxUndoSteps ||
                               m_undoLines > TrafficLog::kMaxLines || m_undoCharacters > m_maxCharacters)) {
        m_undoLines -= qsizetype(m_undo.front().removed.size());
        m_undoCharacters -= m_undo.front().removedCharacters;
        m_undo.pop_front();
    }
}

bool LogLines::undo(Position& from, Position& to)
{
    if (m_undo.empty())
        return false;
    Edit edit = std::move(m_undo.back());
    m_undo.pop_back();
    m_undoLines -= qsizetype(edit.removed.size());
    m_undoCharacters -= edit.removedCharacters;
    // Later edits are undone before this one and dropFront() has shifted it, so line and added
    // still name the lines it put in.
    const auto first = m_lines.begin() + std::min(edit.line, size());
    const auto last = m_lines.begin() + std::min(edit.line + edit.added, size());
    for (auto line = first; line != last; ++line)
        m_characters -= line->size + 1;
    const auto at = m_lines.erase(first, last);
    for (const Line& line : edit.removed)
        m_characters += line.size + 1;
    m_lines.insert(at, std::make_move_iterator(edit.removed.begin()),
                   std::make_move_iterator(edit.removed.end()));
    forgetDecoded();
    from = edit.from;
    to = edit.to;
    return true;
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
            // The match has to end by the start: column 10 and a text of 3 allow places up to 7.
            // Negative values are skipped because lastIndexOf() would count them from the line's
            // end.
            const qsizetype before = step == 0 ? start.column - text.size() : size;
            if (before >= 0)
                column = ascii ? asciiFind(bytes, asciiText, before, caseSensitive, true)
                               : textOf(line).lastIndexOf(text, before, cs);
            // On the second visit to the start line only matches from start.column on count; the
            // forward search takes only those before it.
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
    // number has to be a log line's, 0 or more: -1 would match the operator's first own line.
    const auto held = std::find_if(m_lines.begin(), m_lines.end(),
                                   [number](const Line& line) { return line.number == number; });
    return held == m_lines.end() ? -1 : held - m_lines.begin();
}

qsizetype LogLines::entryEnd(qsizetype first) const
{
    const QString separator = QString::fromLatin1(TrafficLog::separatorLine());
    qsizetype last = first;
    // The test comes before the step, so a first line that is itself the separator is returned. An
    // operator's line with the same text ends the entry too.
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
        // Text goes out in pieces of at least 1 MiB (1 << 20 bytes), cut only between lines, and
        // the last line flushes the rest. An empty box skips the loop and commits an empty file.
        if (chunk.size() >= 1 << 20 || i + 1 == size()) {
            // A short write is a failure too (a full disk or a size limit): the file would be cut off.
            written = file.write(chunk) == chunk.size();
            chunk.clear();
        }
    }
    if (!written || file.error() != QFileDevice::NoError) {
        // Read before cancelWriting(), which sets an error of its own. A short write may come
        // without an error, hence the fixed text.
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("the disk took only part of it");
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot save the log to %1: %2").arg(path, reason));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Cannot save the log to %1: %2").arg(path, file.errorString()));
}

} // namespace varnel
