#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

namespace varnel {

// The refresh timer: created ticking every 1000 ms. Its interval is an unsigned 32-bit count of
// milliseconds, so it can exceed what one QTimer period holds; 0 means it does not tick.
class RefreshTimer : public QObject
{
    Q_OBJECT

public:
    explicit RefreshTimer(QObject* parent = nullptr);

    quint32 intervalMs() const { return m_interval; }

    // The interval rule: the same interval changes nothing (the countdown runs on); another one restarts
    // the countdown from zero; 0 stops the ticks until a non-zero interval is set.
    void setIntervalMs(quint32 interval);
    // (seconds x 1000) modulo 2^32, taken as unsigned.
    void applySeconds(qint32 seconds);

    bool isTicking() const { return m_interval != 0; }

signals:
    void timeout();

private:
    void armNextPeriod();
    void onTimer();

    QTimer m_timer;
    quint32 m_interval = 1000;
    QDeadlineTimer m_due; // only for periods longer than one QTimer can hold
};

} // namespace varnel
