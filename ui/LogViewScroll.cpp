/*
 * Keeps the row at the top of the box and keeps the scroll bar and the held cue in step with it.
 * The bar counts lines while the box moves by rows, so bar actions are translated into rows, and
 * setTop limits the result, updates the bar and requests a repaint. While the code moves the bar
 * itself, m_syncingBar makes barMoved ignore the change.
 */
#include "ui/LogViewScroll.h"

#include "ui/LogHeldCue.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace varnel {

LogViewScroll::LogViewScroll(QAbstractScrollArea& view, const LogLines& lines, const LogViewLayout& layout)
    : m_view(view), m_lines(lines), m_layout(layout)
{
    m_view.verticalScrollBar()->setSingleStep(1);
    connect(m_view.verticalScrollBar(), &QScrollBar::actionTriggered, this, &LogViewScroll::onBarAction);
}

void LogViewScroll::onBarAction(int action)
{
    int rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        rows = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        rows = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        rows = pageRows();
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -pageRows();
        break;
    default:
        return;
    }
    // Cleared before scrolling, because setTop already redraws the cue from it.
    m_held = false;
    scrollRows(rows);
    m_syncingBar = true;
    // The bar takes its slider position as its value after this slot; without this its own step
    // would skip a whole line, however many rows that wraps into.
    m_view.verticalScrollBar()->setSliderPosition(int(m_top.line));
    m_syncingBar = false;
}

void LogViewScroll::barMoved()
{
    if (m_syncingBar)
        return;
    m_held = false;
    const int value = m_view.verticalScrollBar()->value();
    if (value >= m_view.verticalScrollBar()->maximum())
        setTop(m_layout.endTop());
    else
        setTop({value, 0, 0});
}

int LogViewScroll::pageRows() const
{
    // One row less than fits, so a row stays in view across a page: 100 / 16 = 6 gives 5.
    return std::max(1, m_view.viewport()->height() / std::max(1, m_view.fontMetrics().lineSpacing()) - 1);
}

bool LogViewScroll::isAtEnd() const
{
    return m_top >= m_layout.endTop();
}

void LogViewScroll::setTop(Row top)
{
    m_top = std::min(top, m_layout.endTop());
    updateBar();
    m_view.viewport()->update();
}

void LogViewScroll::scrollRows(int rows)
{
    setTop(m_layout.scrolled(m_top, rows));
}

void LogViewScroll::scrollToEnd()
{
    setTop(m_layout.endTop());
}

void LogViewScroll::updateBar()
{
    QScrollBar* bar = m_view.verticalScrollBar();
    m_syncingBar = true;
    const Row end = m_layout.endTop();
    bar->setRange(0, int(end.line + (end.piece > 0 || end.row > 0 ? 1 : 0)));
    bar->setPageStep(
        std::max(1, m_view.viewport()->height() / std::max(1, m_view.fontMetrics().lineSpacing())));
    bar->setValue(int(m_top.line));
    m_syncingBar = false;
    showCue(m_top >= end);
}

void LogViewScroll::setHeld(bool held)
{
    m_held = held;
    updateCue();
}

void LogViewScroll::follow()
{
    m_held = false;
    scrollToEnd();
}

void LogViewScroll::heldLineLost()
{
    // Remembered only while the box is held or its cue shows; showCue forgets it once neither
    // applies.
    if (m_held || (m_cue && m_cue->isVisible()))
        m_lineLost = true;
}

void LogViewScroll::updateCue()
{
    showCue(isAtEnd());
}

void LogViewScroll::showCue(bool atEnd)
{
    // Being scrolled away from the end counts as held even when m_held is false; an empty box
    // never does.
    const bool held = !m_lines.isEmpty() && (m_held || !atEnd);
    if (!held)
        m_lineLost = false;
    // Made when first needed: a box that only ever follows has no cue to polish and lay out.
    if (!m_cue && !held)
        return;
    if (!m_cue) {
        m_cue = new LogHeldCue(&m_view);
        connect(m_cue, &QToolButton::clicked, this, &LogViewScroll::follow);
    }
    m_cue->showHeld(held, m_lineLost);
    m_cue->place(m_view.viewport()->geometry());
}

} // namespace varnel
