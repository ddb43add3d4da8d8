#include "ui/LogView.h"

#include "platform/Text8.h"
#include "router/TrafficLog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace varnel {

LogView::LogView(TrafficLog& log, QWidget* parent)
    : QPlainTextEdit(parent), m_maxCharacters(TrafficLog::kMaxBytes)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMaximumBlockCount(static_cast<int>(TrafficLog::kMaxLines));
    // An undo history of every appended batch would grow without bound.
    setUndoRedoEnabled(false);

    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, &LogView::flushPending);
    connect(&log, &TrafficLog::linesAppended, this, &LogView::onLinesAppended);
    onLinesAppended(log.lines());
    flushPending();
}

void LogView::onLinesAppended(const QByteArrayList& lines)
{
    for (const QByteArray& line : lines) {
        m_pending.append(decodeForDisplay(line));
        m_pendingCharacters += m_pending.back().size() + 1;
    }
    // Beyond what the box keeps, the oldest waiting lines would be dropped right after drawing.
    const qsizetype excess = m_pending.size() - TrafficLog::kMaxLines;
    if (excess > 0) {
        for (qsizetype i = 0; i < excess; ++i)
            m_pendingCharacters -= m_pending.at(i).size() + 1;
        m_pending.remove(0, excess);
    }
    while (m_pendingCharacters > m_maxCharacters && m_pending.size() > 1) {
        m_pendingCharacters -= m_pending.front().size() + 1;
        m_pending.removeFirst();
    }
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

    dropOldestBlocks(m_pending.size(), m_pendingCharacters);
    QString text = m_pending.join(QLatin1Char('\n'));
    m_pending.clear();
    m_pendingCharacters = 0;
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
void LogView::dropOldestBlocks(qsizetype incomingBlocks, qsizetype incomingCharacters)
{
    QTextDocument* doc = document();
    const qsizetype existing = doc->isEmpty() ? 0 : doc->blockCount();
    if (existing == 0)
        return;
    const int all = doc->characterCount() - 1;
    int end = 0;
    const qsizetype excess = existing + incomingBlocks - maximumBlockCount();
    if (excess > 0)
        end = excess >= existing ? all : doc->findBlockByNumber(int(excess)).position();
    // Whole blocks go until the text fits: the one holding the excess character goes too.
    const qsizetype excessCharacters =
        qsizetype(doc->characterCount()) + incomingCharacters - m_maxCharacters;
    if (excessCharacters > 0) {
        const QTextBlock last = doc->findBlock(int(std::min<qsizetype>(excessCharacters - 1, all)));
        end = std::max(end, last.next().isValid() ? last.next().position() : all);
    }
    if (end <= 0)
        return;
    QTextCursor cursor(doc);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // As the box does: the paragraph that becomes the first keeps its character format.
    const QTextCharFormat format = cursor.blockCharFormat();
    cursor.removeSelectedText();
    cursor.setBlockCharFormat(format);
}

} // namespace varnel
