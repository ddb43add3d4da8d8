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
    static constexpr int BatchDelayMs = 50;

    explicit LogView(TrafficLog& log, QWidget* parent = nullptr);

    // Draws the lines still waiting for the batch timer at once.
    void flushPending();
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    void onLinesAppended(const QByteArrayList& lines);
    void dropOldestBlocks(qsizetype incoming);

    QStringList m_pending;
    QTimer m_batch;
};

} // namespace varnel
