#include "ui/LogFeed.h"

#include "router/LogLines.h"
#include "router/TrafficLog.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace varnel {

namespace {

// Lines are brought in this many at a time between two looks at the clock.
constexpr qint64 kLinesPerClockCheck = 4096;

} // namespace

LogFeed::LogFeed(const TrafficLog& log, LogLines& lines, QWidget& view)
    : m_log(log), m_lines(lines), m_view(view)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, [this] { bringIn(true); });
    m_show.setSingleShot(true);
    // The server may turn busy again soon after it answered: the box draws as soon as it sees the answer.
    m_show.setTimerType(Qt::PreciseTimer);
    connect(&m_show, &QTimer::timeout, this, &LogFeed::showBatch);
    connect(&log, &TrafficLog::linesAppended, this, &LogFeed::onLinesAppended);
    // What the log already holds waits, like every later line, until the box is shown.
    m_nextNumber = log.firstLineNumber();
}

qsizetype LogFeed::pendingCount() const
{
    return m_log.endLineNumber() - std::max(m_nextNumber, m_log.firstLineNumber());
}

void LogFeed::onLinesAppended()
{
    // Nothing is brought in while the box cannot be seen; showing it catches up.
    if (!m_batch.isActive() && canBeSeen())
        m_batch.start(kBatchDelayMs);
}

bool LogFeed::canBeSeen() const
{
    return m_view.isVisible() && !m_view.window()->isMinimized();
}

void LogFeed::viewShown()
{
    // The window's own state changes (minimized, restored) come to its filters, not to the box.
    if (m_watchedWindow != m_view.window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = m_view.window();
        m_watchedWindow->installEventFilter(this);
    }
    catchUp();
}

void LogFeed::catchUp()
{
    if (canBeSeen() && pendingCount() > 0)
        m_batch.start(0);
}

bool LogFeed::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(0, this, &LogFeed::catchUp);
    return QObject::eventFilter(watched, event);
}

void LogFeed::flushPending()
{
    m_batch.stop();
    bringIn(false);
}

void LogFeed::bringIn(bool timeBound)
{
    if (timeBound && !canBeSeen())
        return; // the box went out of sight meanwhile: catchUp() goes on when it is back
    m_lines.syncWithLog();
    emit aboutToBringIn();
    QElapsedTimer clock;
    clock.start();
    const qint64 end = m_log.endLineNumber();
    qint64 next = std::max(m_nextNumber, m_log.firstLineNumber());
    // Lines beyond what the box keeps would be dropped right after being brought in.
    next = std::max(next, end - qint64(m_lines.maximumLineCount()));
    while (next < end) {
        const qint64 stop = std::min(end, next + kLinesPerClockCheck);
        m_lines.appendLogLines(next, stop);
        next = stop;
        if (timeBound && clock.elapsed() >= kSliceMs)
            break;
    }
    m_nextNumber = next;
    if (next < end)
        m_batch.start(0);
    emit broughtIn();
    if (!timeBound)
        showNow();
    else if (!m_show.isActive())
        m_show.start(0);
}

void LogFeed::showBatch()
{
    // Painting over the last frame while the display has not read it would wait for the display.
    if (!m_pacer.caughtUp()) {
        m_show.start(kDisplayWaitMs);
        return;
    }
    showNow();
}

void LogFeed::showNow()
{
    m_show.stop();
    emit showRequested();
}

} // namespace varnel
