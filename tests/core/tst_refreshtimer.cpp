/*
 * Checks how RefreshTimer turns seconds into a millisecond interval, when it ticks, and that zero
 * stops it until a new interval is set. The tick tests use real time, so they wait with generous
 * limits. A separate test covers withFullStop, which completes a message's punctuation.
 */
#include "core/Error.h"
#include "core/RefreshTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace varnel;

class TestRefreshTimer : public QObject
{
    Q_OBJECT

private slots:
    void startsTickingEverySecond()
    {
        RefreshTimer timer;
        // The timer is neither given an interval nor started here: the constructor alone must set
        // it ticking.
        QCOMPARE(timer.intervalMs(), 1000u);
        QSignalSpy ticks(&timer, &RefreshTimer::timeout);
        QVERIFY(ticks.wait(3000));
    }

    void intervalRule_data()
    {
        QTest::addColumn<qint32>("seconds");
        QTest::addColumn<quint32>("interval");
        QTest::newRow("default") << 5 << 5000u;
        QTest::newRow("zero stops") << 0 << 0u;
        QTest::newRow("upper limit") << 1000 << 1000000u;
        // The product is kept modulo 2^32: -1 * 1000 becomes 4294967296 - 1000 = 4294966296.
        QTest::newRow("negative wraps") << -1 << 4294966296u;
        // 4294968 * 1000 is 4294968000, which is 704 more than 2^32.
        QTest::newRow("beyond 2^32 ms wraps") << 4294968 << 704u;
        // Fits in 32 unsigned bits but exceeds 2147483647, the largest int, which is what QTimer
        // takes as a period in milliseconds.
        QTest::newRow("beyond one QTimer period") << 3000000 << 3000000000u;
    }
    void intervalRule()
    {
        QFETCH(qint32, seconds);
        QFETCH(quint32, interval);
        RefreshTimer timer;
        timer.applySeconds(seconds);
        QCOMPARE(timer.intervalMs(), interval);
        QCOMPARE(timer.isTicking(), interval != 0);
    }

    void zeroStopsAndNonZeroResumes()
    {
        RefreshTimer timer;
        QSignalSpy ticks(&timer, &RefreshTimer::timeout);
        timer.setIntervalMs(0);
        QVERIFY(!ticks.wait(300));
        timer.setIntervalMs(50);
        QVERIFY(ticks.wait(2000));
    }

    void sameIntervalKeepsTheCountdown()
    {
        RefreshTimer timer;
        timer.setIntervalMs(400);
        QSignalSpy ticks(&timer, &RefreshTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        // Setting the current interval again must not push the next tick further away.
        for (int i = 0; i < 6; ++i) {
            // Six waits make at least 600 ms, longer than one 400 ms interval. If each call
            // restarted the countdown, no more than about 100 ms would ever pass and no tick would
            // come.
            QTest::qWait(100);
            timer.setIntervalMs(400);
        }
        QVERIFY(ticks.count() >= 1);
    }

    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("abc") << QStringLiteral("abc.");
        QTest::newRow("quote") << QStringLiteral("'x' is not a valid integer value")
                               << QStringLiteral("'x' is not a valid integer value.");
        QTest::newRow("full stop") << QStringLiteral("done.") << QStringLiteral("done.");
        QTest::newRow("bang") << QStringLiteral("done!") << QStringLiteral("done!");
        QTest::newRow("digit") << QStringLiteral("port 80") << QStringLiteral("port 80.");
        // Empty text stays empty instead of turning into a lone full stop.
        QTest::newRow("empty") << QString() << QString();
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestRefreshTimer)
#include "tst_refreshtimer.moc"
