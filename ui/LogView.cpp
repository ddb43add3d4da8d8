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
