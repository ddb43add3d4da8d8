#pragma once

#include "ui/DisplayPacer.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QAbstractScrollArea;
class QPainter;
class QPoint;
class QTextLayout;
class QWidget;
class QMenu;

namespace varnel {

class TrafficLog;

// The text of a log box: the numbers of a log's lines, not copies, and among them the operator's own
// texts (every line they changed). It keeps at most the log's line bound and a character bound, oldest
// lines dropped first; the lines the log drops leave it too. The log itself is never changed.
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

    explicit LogLines(const TrafficLog& log);
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Told how many lines were just dropped from the front, so that places in the text can follow.
    void setDropObserver(std::function<void(qsizetype count)> observer) { m_dropped = std::move(observer); }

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
    // Replaces the whole text by the operator's own (lines split at LF, CR LF or CR).
    void setPlainText(const QString& text);
    // Replaces the text from from to to by the operator's text; returns the end of the new text. The
    // bounds are kept by the next enforceBounds().
    Position replace(Position from, Position to, const QString& text);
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

    void dropFront(qsizetype count);

    const TrafficLog& m_log;
    std::deque<Line> m_lines;
    qsizetype m_characters = 0;
    qsizetype m_maxCharacters;
    std::function<void(qsizetype)> m_dropped;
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

// Where the cursor keys move the cursor in a log box's text as it is laid out: by character, by row
// (keeping a goal x across rows of other widths), to a row's start or end; and the word around a place.
class LogCursorMoves
{
public:
    using Position = LogLines::Position;

    LogCursorMoves(const LogLines& lines, const LogViewLayout& layout);

    Position previousCharacter(Position at) const;
    Position nextCharacter(Position at) const;
    // rows down (up when negative); goalX < 0 is set from at first.
    Position vertical(Position at, int rows, qreal& goalX) const;
    Position rowStart(Position at) const;
    Position rowEnd(Position at) const;
    // The word characters around at (letters, digits, underscores): its start and end.
    std::pair<Position, Position> wordAround(Position at) const;

private:
    const LogLines& m_lines;
    const LogViewLayout& m_layout;
};

// Brings a log's appended lines into a box's lines: in batches, in slices of at most kSliceMs, and not
// at all while the box cannot be seen (it catches up when shown). A batch is shown in a later turn than it
// is brought in, once the display has answered that it keeps up (looked at every kDisplayWaitMs), so
// neither holds the thread long at a time.
class LogFeed : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBatchDelayMs = 50;
    static constexpr int kSliceMs = 2;
    static constexpr int kDisplayWaitMs = 1;

    LogFeed(const TrafficLog& log, LogLines& lines, QWidget& view);

    // Brings in every line still waiting, at once, without a time bound.
    void flushPending();
    qsizetype pendingCount() const;
    bool isBatchScheduled() const { return m_batch.isActive(); }
    // The box was shown: watches its window's state and catches up.
    void viewShown();

signals:
    // Around each bringing in: the lines the log dropped have left already.
    void aboutToBringIn();
    void broughtIn();
    // The time to draw what was brought in.
    void showRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLinesAppended();
    bool canBeSeen() const;
    void catchUp();
    void bringIn(bool timeBound);
    void showBatch();
    void showNow();

    const TrafficLog& m_log;
    LogLines& m_lines;
    QWidget& m_view;
    qint64 m_nextNumber = 0; // the first log line not yet brought in
    QTimer m_batch;
    QTimer m_show; // the batch's scroll bar and repaint, a turn after it was brought in
    DisplayPacer m_pacer;
    QPointer<QWidget> m_watchedWindow;
};

class LogView;

// A log box's context menu (Copy, Cut, Paste, Select All, Find..., Save As...) and its "Save As..."
// dialog; neither waits in a nested event loop, so the portal and the timer go on while they are open.
class LogViewMenu : public QObject
{
    Q_OBJECT

public:
    // Asks the operator for the file to save to; an empty answer saves nothing.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit LogViewMenu(LogView& view);

    void popup(const QPoint& globalPos);
    // Asks for a file (the chooser given, else a file dialog), writes the box's text to it, and shows a
    // failure in the error box.
    void saveAs();
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

private:
    void saveTo(const QString& path);

    LogView& m_view;
    FileChooser m_chooseFile;
    QPointer<QMenu> m_menu;
};

class LogFindBar;

// A text box showing one traffic log. Its lines (LogLines) hold the numbers of the log's lines, not
// copies: lines are drawn straight from the log, and only those on screen are laid out (LogViewLayout),
// a long line in pieces of at most kPieceCharacters, so neither a busy portal nor a huge line holds the
// thread. Appended lines are brought in by its feed (LogFeed): in batches, in time slices, not while the
// box cannot be seen, and drawn once the display keeps up. The operator may select, type and delete: a
// line they change becomes the box's own text; the log itself is never touched. Find (Ctrl+F, F3,
// Shift+F3) and "Save As..." work on the box's text.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kBatchDelayMs = LogFeed::kBatchDelayMs;
    static constexpr int kSliceMs = LogFeed::kSliceMs;
    static constexpr int kDisplayWaitMs = LogFeed::kDisplayWaitMs;
    static constexpr qsizetype kPieceCharacters = LogViewLayout::kPieceCharacters;
    static constexpr int kMargin = LogViewLayout::kMargin;

    using Position = LogLines::Position;

    using FileChooser = LogViewMenu::FileChooser;

    explicit LogView(TrafficLog& log, QWidget* parent = nullptr);
    ~LogView() override;

    // Brings in every line still waiting, at once, without a time bound.
    void flushPending() { m_feed.flushPending(); }
    qsizetype pendingCount() const { return m_feed.pendingCount(); }
    bool isBatchScheduled() const { return m_feed.isBatchScheduled(); }

    // Like the log, the box keeps at most this much text (oldest lines dropped first), so a few huge
    // lines cannot grow it without bound. Defaults to the log's own byte bound.
    void setMaximumCharacters(qsizetype characters);
    qsizetype maximumLineCount() const { return m_lines.maximumLineCount(); }

    bool isReadOnly() const { return false; }
    qsizetype blockCount() const { return m_lines.size(); }               // the lines the box holds
    qsizetype characterCount() const { return m_lines.characterCount(); } // each line with its line break
    QString lineText(qsizetype line) const { return m_lines.textOf(line); }
    QString toPlainText() const { return m_lines.toPlainText(); }
    // Replaces the box's whole text by the operator's own (lines split at LF).
    void setPlainText(const QString& text);

    Position cursorPosition() const { return m_cursor; }
    Position anchorPosition() const { return m_anchor; }
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return m_cursor != m_anchor; }
    QString selectedText() const;
    void selectAll();
    // As typing or pasting: replaces the selection by text (line breaks in it start new lines).
    void insertText(const QString& text);

    // Searches from the cursor for text, wrapping once round the box; selects the match and scrolls it
    // into view. Case-insensitive unless caseSensitive.
    bool find(const QString& text, bool backward = false, bool caseSensitive = false);
    bool findNext();
    bool findPrevious();
    void openFind();
    LogFindBar* findBar() const { return m_findBar; }

    // Writes the box's text as UTF-8, every line ended by LF; throws Error when it cannot, and then the
    // file is left as it was.
    void saveTo(const QString& path);
    // "Save As...": asks for a file (the chooser given, else a file dialog), writes it, and shows a
    // failure in the error box.
    void saveAs();
    void setFileChooser(FileChooser chooser) { m_menu->setFileChooser(std::move(chooser)); }

    void copy() const;
    void cut();
    void paste();
    // The operator works in the box: new lines no longer scroll it.
    void hold();

    // Tab moves the focus by default, as in the window's tab order; off, it types a tab character.
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    bool tabChangesFocus() const { return m_tabChangesFocus; }

    // Selects the log entry that begins at that log line number (through its separator line) and scrolls it
    // into view; false when the box no longer holds that line.
    bool selectLogEntry(qint64 number);

    // The line at the top of the box, and whether the box shows the end of its text.
    qsizetype topLine() const { return m_top.line; }
    bool isAtEnd() const;
    // Where the cursor would stand at position, in the viewport; empty when that row is not on screen.
    QRect cursorRect(Position position) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    using Row = LogViewLayout::Row;

    bool findAgain(bool backward);
    void onDropped(qsizetype count);
    void onBroughtIn();
    void onShowRequested();
    const QString& textOf(qsizetype line) const { return m_lines.textOf(line); }
    qsizetype lineLength(qsizetype line) const { return m_lines.lineLength(line); }
    int pageRows() const;
    void scrollRows(int rows);
    void scrollToEnd();
    void setTop(Row top);
    void updateScrollBar();
    void ensureCursorVisible();
    Position positionAt(QPoint point) const;
    void moveCursor(Position position, bool keepAnchor);
    void moveVertically(int rows, bool keepAnchor);
    void replaceSelection(const QString& text);
    void removeSelection();
    void invalidateLayouts();

    TrafficLog& m_log;
    LogLines m_lines;
    LogViewLayout m_layout;
    LogCursorMoves m_moves;
    LogFeed m_feed;
    bool m_barStale = false;
    bool m_follow = false; // the box showed its end when the feed began bringing lines in

    Position m_cursor;
    Position m_anchor;
    qreal m_goalX = -1;
    Row m_top;
    bool m_holdForOperator = false; // the operator works in the box: new lines do not scroll it
    bool m_selecting = false;
    bool m_syncingBar = false;
    bool m_tabChangesFocus = true;

    LogFindBar* m_findBar = nullptr;
    QString m_findText;
    bool m_findCaseSensitive = false;
    LogViewMenu* m_menu;
};

} // namespace varnel
