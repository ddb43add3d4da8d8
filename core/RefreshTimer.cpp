#include "core/RefreshTimer.h"

#include <limits>

namespace varnel {

namespace {
constexpr quint32 kLongestQtPeriod = static_cast<quint32>(std::numeric_limits<int>::max());
}

RefreshTimer::RefreshTimer(QObject* parent) : QObject(parent)
{
    // Ticks keep to their schedule, so a tick due when a timed run ends comes before that end.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RefreshTimer::onTimer);
    armNextPeriod();
}

void RefreshTimer::setIntervalMs(quint32 interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    armNextPeriod();
}

void RefreshTimer::applySeconds(qint32 seconds)
{
    setIntervalMs(static_cast<quint32>(seconds) * 1000u);
}

void RefreshTimer::armNextPeriod()
{
    m_timer.stop();
    if (m_interval == 0)
        return;
    if (m_interval <= kLongestQtPeriod) {
        m_timer.setSingleShot(false);
        m_timer.start(static_cast<int>(m_interval));
        return;
    }
    // Longer than a QTimer period: wait in pieces until the deadline.
    m_due = QDeadlineTimer(static_cast<qint64>(m_interval), Qt::CoarseTimer);
    m_timer.setSingleShot(true);
    m_timer.start(static_cast<int>(kLongestQtPeriod));
}

void RefreshTimer::onTimer()
{
    if (m_interval <= kLongestQtPeriod) {
        emit timeout();
        return;
    }
    const qint64 left = m_due.remainingTime();
    if (left > 0) {
        m_timer.start(static_cast<int>(std::min<qint64>(left, kLongestQtPeriod)));
        return;
    }
    armNextPeriod();
    emit timeout();
}

} // namespace varnel
