#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace varnel {

class TrafficLog;

// The text of a log box: the numbers of a log's lines, not copies, and among them the operator's own
// texts (every line they changed). It keeps at most the log's line bound and a character bound, oldest
// lines dropped first; the lines the log drops leave it too. The operator's own lines among those dropped
// stay, moved to the front, unless they alone are over a bound. The log itself is never changed, so
// undoing an edit brings back the log lines it replaced.
class LogLines
{
public:
    // A place in the text: a line and a character offset in it (UTF-16 units).
    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Which lines a drop from the front kept, and where: lines [0, cut) went, but for the operator's own
    // ones among them, now lines [0, kept) in their order; the others moved up by cut - kept.
    struct Drop
    {
        qsizetype cut = 0;
        qsizetype kept = 0;
        std::vector<qsizetype> keptLines; // their lines before the drop
        // A line's number after the drop, or -1 when it left.
        qsizetype map(qsizetype line) const;
    };

    static constexpr int kMaxUndoSteps = 100;

    explicit LogLines(const TrafficLog& log);
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Told of every drop from the front, so that places in the text can follow.
    void setDropObserver(std::function<void(const Drop&)> observer) { m_dropped = std::move(observer); }

    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    qsizetype characterCount() const { return m_characters; } // each line counted with its line break
    qsizetype maximumLineCount() const;
    void setMaximumCharacters(qsizetype characters);

    const QString& textOf(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const { return textOf(line).size(); }
    // The log line number a line shows; -1 for the operator's own text.
    qint64 numberOf(qsizetype line) const { return m_lines[std::size_t(line)].number; }
    // Names a line's text while it stays as it is: its log line number, or for the operator's own text a
    // negative key of its own.
    qint64 textKey(qsizetype line) const;
    QString toPlainText() const;
    QString text(Position from, Position to) const;
    Position end() const;

    // Appends the log's lines numbered from to end - 1, then keeps the bounds.
    void appendLogLines(qint64 from, qint64 end);
    // Drops the lines the log no longer holds, with every line before them.
    void syncWithLog();
    void enforceBounds();
    // Replaces the whole text by the operator's own (lines split at LF, CR LF or CR); nothing to undo.
    void setPlainText(const QString& text);
    // Replaces the text from from to to by the operator's text; returns the end of the new text. The
    // bounds are kept by the next enforceBounds(). A typing edit that continues the last one (it starts
    // or ends where that one left the cursor, within its lines) is undone with it.
    Position replace(Position from, Position to, const QString& text, bool typing = false);
    bool canUndo() const { return !m_undo.empty(); }
    // Undoes the last edit: its lines come back as they were, log lines as log lines. from and to are set
    // to the text it had replaced. The bounds are kept by the next enforceBounds().
    bool undo(Position& from, Position& to);
    // Forgets the decoded texts it keeps.
    void forgetDecoded();

    // The first match of text after start (backward: the last one before it), wrapping once round the
    // text; false when there is none. Case-insensitive unless caseSensitive.
    bool find(const QString& text, Position start, bool backward, bool caseSensitive, Position& match) const;
    // The line showing that log line number, or -1.
    qsizetype lineOfNumber(qint64 number) const;
    // The last line of the entry whose first line is first: its separator line, or the last line.
    qsizetype entryEnd(qsizetype first) const;

    // Writes the text as UTF-8, every line ended by LF; throws Error when it cannot, and then the file is
    // left as it was.
    void saveTo(const QString& path) const;

private:
    struct Line
    {
        qint64 number = -1;
        qsizetype size = 0; // characters (a log line's bytes), for the character bound
        std::unique_ptr<QString> text;
    };
    // An edit: lines [line, line + added) replaced the removed ones.
    struct Edit
    {
        qsizetype line = 0;
        qsizetype added = 0;
        std::deque<Line> removed;
        qsizetype removedCharacters = 0;
        Position from;
        Position to;
        Position end; // where the edit left the cursor
        bool typing = false;
    };

    // Lines [0, cut) go but for the operator's own, except the first dropOwn of those.
    void dropFront(qsizetype cut, qsizetype dropOwn = 0);
    void boundUndo();

    const TrafficLog& m_log;
    std::deque<Line> m_lines;
    qsizetype m_characters = 0;
    qsizetype m_maxCharacters;
    std::function<void(const Drop&)> m_dropped;
    std::deque<Edit> m_undo; // the newest last
    qsizetype m_undoLines = 0;
    qsizetype m_undoCharacters = 0;
    // Decoded log lines: the last one used, and the last long one, so that drawing a long line and the
    // short ones around it does not decode the long one again each time.
    struct Decoded
    {
        qint64 number = -1;
        QString text;
    };
    mutable Decoded m_decoded;
    mutable Decoded m_decodedLong;
};

} // namespace varnel
