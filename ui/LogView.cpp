/*
 * Shows a log as text that can be read, selected, searched and edited. Lines come from the log
 * through m_feed into m_lines, m_layout breaks them into rows, and paintEvent() draws from the top
 * row that m_scroll keeps. The selection is whatever lies between m_cursor and m_anchor, in either
 * order, and both must follow whenever lines leave. Key and mouse presses first bring in the
 * waiting lines, so that positions refer to the text as it now is. A held box stays where it is
 * while new lines arrive, and one that follows moves to the end.
 */
#include "ui/LogView.h"

#include "router/TrafficLog.h"
#include "ui/LogFindBar.h"
#include "ui/LogViewMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

namespace varnel {

LogView::LogView(TrafficLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), m_log(log), m_lines(log), m_layout(m_lines, *this),
      m_moves(m_lines, m_layout), m_scroll(*this, m_lines, m_layout), m_feed(log, m_lines, *this)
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
    m_lines.setDropObserver([this](const LogLines::Drop& drop) { onDropped(drop); });
    // Whether the box follows is noted before the lines come in, because afterwards the old top no
    // longer stands at the end.
    connect(&m_feed, &LogFeed::aboutToBringIn, this, [this] { m_follow = m_scroll.isFollowing(); });
    connect(&m_feed, &LogFeed::broughtIn, this, &LogView::onBroughtIn);
    connect(&m_feed, &LogFeed::showRequested, this, &LogView::onShowRequested);
}

LogView::~LogView() = default;

void LogView::setMaximumCharacters(qsizetype characters)
{
    m_lines.setMaximumCharacters(characters);
}

void LogView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    m_feed.viewShown();
}

// Several slices may come in before one drawing, so the scroll bar is only marked stale here and
// updated once in onShowRequested().
void LogView::onBroughtIn()
{
    if (m_follow)
        m_scroll.placeTop(m_layout.endTop());
    m_barStale = true;
}

void LogView::onShowRequested()
{
    if (m_barStale)
        updateScrollBar();
    viewport()->update();
}

void LogView::onDropped(const LogLines::Drop& drop)
{
    // A place whose line went moves to the oldest line kept after the operator's own.
    const qsizetype oldest = std::max<qsizetype>(0, std::min(drop.kept, blockCount() - 1));
    bool lost = false;
    for (Position* p : {&m_cursor, &m_anchor}) {
        const qsizetype line = drop.map(p->line);
        lost = lost || line < 0;
        *p = line >= 0 ? Position{line, p->column} : Position{oldest, 0};
    }
    // Layouts stay cached: they are keyed by log line numbers and by the operator's own texts.
    const Row was = m_scroll.top();
    // Piece and row mean something only within the same line, so a top whose line went starts at
    // the first row of its replacement.
    const qsizetype top = drop.map(was.line);
    m_scroll.placeTop(top >= 0 ? Row{top, was.piece, was.row} : Row{oldest, 0, 0});
    // A held box says so when the place the operator held is gone.
    if (lost || top < 0)
        m_scroll.heldLineLost();
}

void LogView::setPlainText(const QString& text)
{
    // Waiting lines are brought in first, so they are replaced with the rest and do not turn up
    // after the new text. The cursor, anchor and top go back to the start before the lines change,
    // since their old indexes may lie beyond the new text.
    flushPending();
    m_cursor = m_anchor = Position{};
    m_scroll.placeTop({});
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

void LogView::updateScrollBar()
{
    m_barStale = false;
    m_scroll.updateBar();
}

// This can only end a hold and never starts one. A selection that reaches the end, as after
// Ctrl+Shift+End, keeps the box held.
void LogView::followIfAtEnd()
{
    const bool atEnd = !hasSelection() && m_cursor == m_lines.end() && m_scroll.isAtEnd();
    m_scroll.setHeld(m_scroll.isHeld() && !atEnd);
}

void LogView::scrollContentsBy(int, int)
{
    // The operator dragged the scroll bar: its value is the top line.
    m_scroll.barMoved();
}

void LogView::resizeEvent(QResizeEvent* event)
{
    // Asked while the old rows still stand, since a new width breaks the lines elsewhere. For the
    // same reason a box away from the end keeps only its top line, not the piece and row in it.
    const bool atEnd = m_scroll.isAtEnd();
    QAbstractScrollArea::resizeEvent(event);
    m_layout.clear();
    if (atEnd)
        m_scroll.scrollToEnd();
    else
        m_scroll.setTop({m_scroll.top().line, 0, 0});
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
    // Lines the log has dropped leave before anything is drawn, so the top row and the selection
    // name lines that still exist.
    m_lines.syncWithLog();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setPen(palette().text().color());
    if (m_lines.isEmpty()) {
        // With no line to carry the cursor, it is drawn here as a bar one pixel wide.
        if (hasFocus())
            painter.fillRect(kMargin, 0, 1, fontMetrics().height(), palette().text());
        return;
    }
    m_layout.draw(painter, m_scroll.top(), std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor),
                  hasFocus() ? &m_cursor : nullptr);
}

LogView::Position LogView::positionAt(QPoint point) const
{
    return m_layout.positionAt(m_scroll.top(), point);
}

QRect LogView::cursorRect(Position position) const
{
    return m_layout.cursorRect(m_scroll.top(), position);
}

void LogView::setCursorPosition(Position position, bool keepAnchor)
{
    m_lines.syncWithLog();
    // Without lines the upper bound below would be -1, less than the lower one, which std::clamp
    // does not allow.
    if (m_lines.isEmpty()) {
        m_cursor = m_anchor = Position{};
        return;
    }
    // The line is clamped first because the column's limit depends on it. A column equal to the
    // line's length is valid and stands after the last character.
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
    // A negative goal makes the next vertical move take its x from the new column.
    m_goalX = -1;
    ensureCursorVisible();
}

void LogView::ensureCursorVisible()
{
    if (m_lines.isEmpty())
        return;
    const Row top = m_layout.topShowing(m_scroll.top(), m_layout.rowOf(m_cursor));
    if (top != m_scroll.top())
        m_scroll.setTop(top);
}

// Does not use moveCursor(), which would forget the goal x. Going down from x 200 across a short
// row therefore returns to 200 on the next long one.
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
    m_scroll.setHeld(true);
}

QString LogView::selectedText() const
{
    return m_lines.text(std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor));
}

// The view does not scroll to the cursor at the end, so the operator keeps the place being read.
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
void LogView::replaceSelection(const QString& text, bool typing)
{
    m_lines.syncWithLog();
    const Position from = std::min(m_cursor, m_anchor);
    const Position to = std::max(m_cursor, m_anchor);
    // Nothing to remove and nothing to insert, as for Backspace at the very start of the text. The
    // cue is still updated, because the caller may just have changed the held state.
    if (from == to && text.isEmpty() && !m_lines.isEmpty()) {
        m_scroll.updateCue();
        return;
    }
    m_cursor = m_anchor = m_lines.replace(from, to, text, typing);
    edited();
}

void LogView::undo()
{
    m_lines.syncWithLog();
    if (!m_lines.undo(m_anchor, m_cursor)) {
        m_scroll.updateCue();
        return;
    }
    edited();
}

// The order matters: rows laid out from the old text go first, then the limits are applied, and
// only then do the scroll bar and the scroll to the cursor work on the text that remains.
void LogView::edited()
{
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
    // Inserting an empty text would delete the selection, so a clipboard without text changes
    // nothing.
    if (!text.isEmpty())
        insertText(text);
}

bool LogView::event(QEvent* event)
{
    // Tab is taken here because QWidget::event() uses it to move the focus before keyPressEvent()
    // would see it. With Shift, Ctrl or Alt it goes on to the base class.
    if (event->type() == QEvent::KeyPress && !m_tabChangesFocus) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            m_scroll.placeHeld(true);
            replaceSelection(QStringLiteral("\t"), true);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The box's own keys win over any shortcut of the window while it has the focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Find) ||
            key->key() == Qt::Key_F3) {
            // An accepted override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles.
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
    // Every key the box takes holds it; a move that ends at the text's end follows again.
    const bool held = m_scroll.isHeld();
    // Copy and select all have returned by now and leave the held state alone. A key that turns
    // out not to be for the box puts the old state back below.
    m_scroll.placeHeld(true);
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    if (m_lines.isEmpty() && event->text().isEmpty()) {
        m_scroll.placeHeld(held);
        event->ignore();
        return;
    }
    const Position here = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool left = event->key() == Qt::Key_Left;
        // Without Shift or Ctrl a selection collapses to its nearer end and the cursor takes no
        // further step: with columns 4 to 8 selected, Left goes to 4 and Right to 8.
        if (control)
            moveCursor(left ? m_moves.previousWord(here) : m_moves.nextWord(here), shift);
        else if (hasSelection() && !shift)
            moveCursor(left ? std::min(m_cursor, m_anchor) : std::max(m_cursor, m_anchor), false);
        else if (const Position to = left ? m_moves.previousCharacter(here) : m_moves.nextCharacter(here);
                 to != here)
            moveCursor(to, shift);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        moveVertically(event->key() == Qt::Key_Up ? -1 : 1, shift);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int rows = event->key() == Qt::Key_PageUp ? -m_scroll.pageRows() : m_scroll.pageRows();
        // View and cursor go by the same number of rows, so the cursor keeps its height in the
        // view while both have room to move.
        m_scroll.scrollRows(rows);
        moveVertically(rows, shift);
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        if (control)
            moveCursor(home ? Position{} : m_lines.end(), shift);
        else
            moveCursor(home ? m_moves.rowStart(here) : m_moves.rowEnd(here), shift);
        break;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // With nothing selected, the one character beside the cursor is selected and then removed
        // like any selection. At the start of a line that is the line break, so the two lines
        // join.
        if (!hasSelection())
            m_anchor = event->key() == Qt::Key_Backspace ? m_moves.previousCharacter(here)
                                                         : m_moves.nextCharacter(here);
        replaceSelection(QString(), true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertText(QStringLiteral("\n"));
        return;
    default: {
        const QString text = event->text();
        if (!text.isEmpty() && !control && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'))) {
            replaceSelection(text, true);
            return;
        }
        m_scroll.placeHeld(held);
        event->ignore();
        return;
    }
    }
    // Only cursor moves get here. Edits have returned above, so typing at the end keeps the box
    // held.
    followIfAtEnd();
}

void LogView::inputMethodEvent(QInputMethodEvent* event)
{
    // Text composed by an input method arrives as a commit string and not as a key press; it takes
    // the same path as typed text.
    if (!event->commitString().isEmpty()) {
        m_scroll.placeHeld(true);
        replaceSelection(event->commitString(), true);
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
    // Bringing lines in can move the top row, from which positionAt() reads the point, so it has
    // to come first.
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
    // Each move outside the viewport scrolls one row, before the position is read, so the
    // selection reaches the row that just appeared.
    if (at.y() < 0)
        m_scroll.scrollRows(-1);
    else if (at.y() > viewport()->height())
        m_scroll.scrollRows(1);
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
    // The first click has already held the box, and its release ended the dragging, so moving the
    // mouse now does not change the selected word.
    std::tie(m_anchor, m_cursor) = m_moves.wordAround(positionAt(event->position().toPoint()));
    viewport()->update();
}

void LogView::wheelEvent(QWheelEvent* event)
{
    // One notch of a usual wheel is 120. A delta of 240 is two steps, which at three lines a step
    // scrolls six rows up, hence the minus sign below.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    m_scroll.placeHeld(false);
    m_scroll.scrollRows(-steps * QApplication::wheelScrollLines());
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
    // The release of the button may go to another widget, so a drag ends with the focus.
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
    // The bar is made on first use and kept, so its signals are connected just once and it
    // remembers its text.
    if (!m_findBar) {
        m_findBar = new LogFindBar(this);
        connect(m_findBar, &LogFindBar::findRequested, this,
                [this](const QString& text, bool backward, bool caseSensitive) {
                    m_findBar->setFound(find(text, backward, caseSensitive));
                });
        connect(m_findBar, &LogFindBar::closeRequested, this, [this] {
            m_findBar->hide();
            setViewportMargins(0, 0, 0, 0);
            setFocus(Qt::OtherFocusReason);
        });
    }
    // The bar is opened first because the margin is taken from its geometry. With a bottom of 31
    // and a frame of 1 the margin is 32, counted from inside the frame.
    m_findBar->open(selectedText(), m_findText, verticalScrollBar()->width());
    // The text starts below the bar, so the bar covers no match.
    setViewportMargins(0, m_findBar->geometry().bottom() + 2 - frameWidth(), 0, 0);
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
    // Remembered even when nothing matches, so F3 repeats this search and a reopened bar can offer
    // the text.
    m_findText = text;
    m_findCaseSensitive = caseSensitive;
    // Forward from the selection's end, backward from its start.
    const Position start = backward ? std::min(m_cursor, m_anchor) : std::max(m_cursor, m_anchor);
    Position match;
    if (!m_lines.find(text, start, backward, caseSensitive, match))
        return false;
    // The anchor takes the match's start and the cursor its end. For a match of 7 characters at
    // column 12 the next search goes forward from 19 or backward from 12.
    m_anchor = match;
    m_cursor = {match.line, match.column + text.size()};
    m_goalX = -1;
    ensureCursorVisible();
    viewport()->update();
    return true;
}

void LogView::saveTo(const QString& path)
{
    // Without this the file would lack the lines still waiting for the batch timer.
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
    // The entry is read from its first line: that line at the top, and the box held there.
    m_scroll.placeHeld(true);
    m_scroll.setTop({first, 0, 0});
    return true;
}

} // namespace varnel
