#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "ui/DisplayPacer.h"

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QMenu;
class QTextLayout;

namespace varnel {

class LogFindBar;
class TrafficLog;

// A text box showing one traffic log. It holds the numbers of the log's lines, not copies: lines are
// drawn straight from the log, and only those on screen are laid out, a long line in pieces of at most
// kPieceCharacters, so neither a busy portal nor a huge line holds the thread. Appended lines are brought
// in batches, in slices of at most kSliceMs, and not at all while the box cannot be seen (it catches up
// when shown). A batch is drawn in a later turn than it is brought in, once the display has answered that
// it keeps up (looked at every kDisplayWaitMs), so neither holds the thread long at a time. The operator may
// select, type and delete: a line they change becomes the box's own text; the log itself is never touched.
// Find (Ctrl+F, F3, Shift+F3) and "Save As..." work on the box's text.
class LogView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kBatchDelayMs = 50;
    static constexpr int kSliceMs = 2;
    static constexpr int kDisplayWaitMs = 1;
    static constexpr qsizetype kPieceCharacters = 1024;
    static constexpr int kMargin = 4;

    // A place in the box's text: a line and a character offset in it (UTF-16 units).
    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Asks the operator for the file to save to; an empty answer saves nothing.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit LogView(TrafficLog& log, QWidget* parent = nullptr);
    ~LogView() override;

    // Brings in every line still waiting, at once, without a time bound.
    void flushPending();
    qsizetype pendingCount() const;
    bool isBatchScheduled() const { return m_batch.isActive(); }

    // Like the log, the box keeps at most this much text (oldest lines dropped first), so a few huge
    // lines cannot grow it without bound. Defaults to the log's own byte bound.
    void setMaximumCharacters(qsizetype characters);
    qsizetype maximumLineCount() const;

    bool isReadOnly() const { return false; }
    qsizetype blockCount() const;     // the lines the box holds
    qsizetype characterCount() const; // their characters, each line counted with its line break
    QString lineText(qsizetype line) const;
    QString toPlainText() const;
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
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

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
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    // One line of the box: the number of a log line, or (number < 0) the operator's own text.
    struct Line
    {
        qint64 number = -1;
        qsizetype size = 0; // characters (a log line's bytes), for the character bound
        std::unique_ptr<QString> text;
    };
    // A row on screen: a line, one of its pieces, one laid-out row of that piece.
    struct Row
    {
        qsizetype line = 0;
        int piece = 0;
        int row = 0;
        auto operator<=>(const Row&) const = default;
    };

    bool findAgain(bool backward);
    void onLinesAppended();
    bool canBeSeen() const;
    void catchUp();
    void bringIn(bool timeBound);
    void showBatch();
    void showNow();
    void syncWithLog();
    void enforceBounds();
    void dropFront(qsizetype count);
    const QString& textOf(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const;
    static qsizetype pieceStart(const QString& text, int piece);
    static int pieceCount(const QString& text);
    int pieceOf(qsizetype line, qsizetype column) const;
    QTextLayout& layoutOf(qsizetype line, int piece) const;
    int rowCount(qsizetype line, int piece) const;
    bool nextRow(Row& row) const;
    bool previousRow(Row& row) const;
    Row rowOf(Position position) const;
    Row lastRow() const;
    Row endTop() const;
    qreal rowHeight(Row row) const;
    int textWidth() const;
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
    void copy() const;
    void cut();
    void paste();
    void operatorActed();

    TrafficLog& m_log;
    std::deque<Line> m_lines;
    qsizetype m_characters = 0;
    qsizetype m_maxCharacters;
    qint64 m_nextNumber = 0; // the first log line not yet brought in
    QTimer m_batch;
    QTimer m_show; // the batch's scroll bar and repaint, a turn after it was brought in
    bool m_barStale = false;
    DisplayPacer m_pacer;

    Position m_cursor;
    Position m_anchor;
    qreal m_goalX = -1;
    Row m_top;
    bool m_holdForOperator = false; // the operator works in the box: new lines do not scroll it
    bool m_selecting = false;
    bool m_syncingBar = false;
    bool m_tabChangesFocus = true;

    mutable QHash<std::pair<qint64, int>, std::shared_ptr<QTextLayout>> m_layouts;
    mutable int m_layoutWidth = -1;
    // Decoded log lines: the last one used, and the last long one, so that drawing a long line and the
    // short ones around it does not decode the long one again each time.
    struct Decoded
    {
        qint64 number = -1;
        QString text;
    };
    mutable Decoded m_decoded;
    mutable Decoded m_decodedLong;

    LogFindBar* m_findBar = nullptr;
    QString m_findText;
    bool m_findCaseSensitive = false;
    FileChooser m_chooseFile;
    QPointer<QMenu> m_menu;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace varnel
