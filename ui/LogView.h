#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace varnel {

class TrafficLog;

// A text box showing one traffic log. Appended lines are collected and drawn in batches, so a busy
// portal is never slowed by drawing; the view follows the end only while it is at the end. The operator
// may select, type and delete; the log itself is not touched.
class LogView : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kBatchDelayMs = 50;

    explicit LogView(TrafficLog& log, QWidget* parent = nullptr);

    // Draws the lines still waiting for the batch timer at once.
    void flushPending();
    qsizetype pendingCount() const { return m_pending.size(); }

    // Like the log, the box keeps at most this much text (oldest lines dropped first), so a few huge
    // lines cannot grow it without bound. Defaults to the log's own byte bound.
    void setMaximumCharacters(qsizetype characters) { m_maxCharacters = characters; }

private:
    void onLinesAppended(const QByteArrayList& lines);
    void dropOldestBlocks(qsizetype incomingBlocks, qsizetype incomingCharacters);

    QStringList m_pending;
    qsizetype m_pendingCharacters = 0;
    qsizetype m_maxCharacters;
    QTimer m_batch;
};

} // namespace varnel
