#pragma once

#include "ui/DisplayPacer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace varnel {

class LogLines;
class TrafficLog;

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

} // namespace varnel
