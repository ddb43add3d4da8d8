#pragma once

#include "router/LogLines.h"
#include "ui/LogCursorMoves.h"
#include "ui/LogFeed.h"
#include "ui/LogViewLayout.h"
#include "ui/LogViewMenu.h"
#include "ui/LogViewScroll.h"

#include <QAbstractScrollArea>
#include <QString>

#include <utility>

namespace varnel {

class LogFindBar;
class TrafficLog;

// A text box showing one traffic log. Its lines (LogLines) hold the numbers of the log's lines, not
// copies: lines are drawn straight from the log, and only those on screen are laid out (LogViewLayout),
// a long line in pieces of at most kPieceCharacters, so neither a busy portal nor a huge line holds the
// thread. Appended lines are brought in by its feed (LogFeed): in batches, in time slices, not while the
// box cannot be seen, and drawn once the display keeps up. The box follows the log's end until the operator
// holds it (LogViewScroll). The operator may select, type, delete and undo: a line they change becomes the
// box's own text; the log itself is never touched. Find (Ctrl+F, F3, Shift+F3) and "Save As..." work on
// the box's text.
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
    // Undoes the operator's last edit (typing runs as one), bringing back the log lines it replaced.
    void undo();
    // The operator works in the box: new lines no longer scroll it, and the held cue shows. Reaching the
    // end by moving the cursor there (Ctrl+End, End or Down on the last line), the wheel or the scroll
    // bar, or a click on the cue, follows again.
    void hold();
    void follow() { m_scroll.follow(); }
    // New lines scroll the box: it shows its end and is not held.
    bool isFollowing() const { return m_scroll.isFollowing(); }
    LogHeldCue* heldCue() const { return m_scroll.cue(); } // null until the box is first held

    // Tab moves the focus by default, as in the window's tab order; off, it types a tab character.
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    bool tabChangesFocus() const { return m_tabChangesFocus; }

    // Selects the log entry that begins at that log line number (through its separator line) and scrolls it
    // into view; false when the box no longer holds that line.
    bool selectLogEntry(qint64 number);

    // The line at the top of the box, and whether the box shows the end of its text.
    qsizetype topLine() const { return m_scroll.top().line; }
    bool isAtEnd() const { return m_scroll.isAtEnd(); }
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
    void onDropped(const LogLines::Drop& drop);
    void followIfAtEnd();
    void edited();
    void onBroughtIn();
    void onShowRequested();
    const QString& textOf(qsizetype line) const { return m_lines.textOf(line); }
    qsizetype lineLength(qsizetype line) const { return m_lines.lineLength(line); }
    void updateScrollBar();
    void ensureCursorVisible();
    Position positionAt(QPoint point) const;
    void moveCursor(Position position, bool keepAnchor);
    void moveVertically(int rows, bool keepAnchor);
    void replaceSelection(const QString& text, bool typing = false);
    void removeSelection();
    void invalidateLayouts();

    TrafficLog& m_log;
    LogLines m_lines;
    LogViewLayout m_layout;
    LogCursorMoves m_moves;
    LogViewScroll m_scroll;
    LogFeed m_feed;
    bool m_barStale = false;
    bool m_follow = false; // the box showed its end when the feed began bringing lines in

    Position m_cursor;
    Position m_anchor;
    qreal m_goalX = -1;
    bool m_selecting = false;
    bool m_tabChangesFocus = true;

    LogFindBar* m_findBar = nullptr;
    QString m_findText;
    bool m_findCaseSensitive = false;
    LogViewMenu* m_menu;
};

} // namespace varnel
