#include "ui/LogView.h"

#include "platform/Text8.h"
#include "router/TrafficLog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace varnel {

LogView::LogView(TrafficLog& log, QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMaximumBlockCount(static_cast<int>(TrafficLog::MaxLines));
    // An undo history of every appended batch would grow without bound.
    setUndoRedoEnabled(false);

    m_batch.setSingleShot(true);
    m_batch.setInterval(BatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, &LogView::flushPending);
    connect(&log, &TrafficLog::linesAppended, this, &LogView::onLinesAppended);
    onLinesAppended(log.lines());
    flushPending();
}

void LogView::onLinesAppended(const QByteArrayList& lines)
{
    for (const QByteArray& line : lines)
        m_pending.append(decodeForDisplay(line));
    // Beyond what the box keeps, the oldest waiting lines would be dropped right after drawing.
    const qsizetype excess = m_pending.size() - TrafficLog::MaxLines;
    if (excess > 0)
        m_pending.remove(0, excess);
    if (!m_pending.isEmpty() && !m_batch.isActive())
        m_batch.start();
}

void LogView::flushPending()
{
    m_batch.stop();
    if (m_pending.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int oldValue = bar->value();

    dropOldestBlocks(m_pending.size());
    QString text = m_pending.join(QLatin1Char('\n'));
    m_pending.clear();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        text.prepend(QLatin1Char('\n'));
    cursor.insertText(text);

    bar->setValue(atEnd ? bar->maximum() : oldValue);
}

// The box would drop the same blocks itself after the insertion, but it selects them by moving a cursor
// block by block, which lays out (shapes) every dropped line: at a few thousand lines a second that
// costs more than the whole portal. Selecting by position lays out nothing.
void LogView::dropOldestBlocks(qsizetype incoming)
{
    QTextDocument* doc = document();
    const qsizetype existing = doc->isEmpty() ? 0 : doc->blockCount();
    const qsizetype excess = existing + incoming - maximumBlockCount();
    if (excess <= 0 || existing == 0)
        return;
    QTextCursor cursor(doc);
    const int end =
        excess >= existing ? doc->characterCount() - 1 : doc->findBlockByNumber(int(excess)).position();
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // As the box does: the paragraph that becomes the first keeps its character format.
    const QTextCharFormat format = cursor.blockCharFormat();
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(format);
}

} // namespace varnel
