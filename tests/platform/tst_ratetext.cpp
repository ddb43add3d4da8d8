/*
 * Checks rateBytesPerSecond against a table of texts: an accepted text must give its exact number
 * of bytes per second, a refused one an empty optional. Qt Test fills the table once and then runs
 * readsRates for each row.
 */
#include "platform/RateText.h"

#include <QTest>

#include <optional>

using namespace varnel;

class TestRateText : public QObject
{
    Q_OBJECT

private slots:
    void readsRates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("bytes"); // -1: not a rate
        QTest::newRow("bare number") << QByteArray("100") << 100.0;
        QTest::newRow("kilo") << QByteArray("512k") << 512e3;
        // The bit unit is not divided by eight: 1mbit gives 1000000.
        QTest::newRow("mega bits, read as bytes") << QByteArray("1mbit") << 1e6;
        QTest::newRow("decimal") << QByteArray("1.5Mbps") << 1.5e6;
        QTest::newRow("giga") << QByteArray("2G") << 2e9;
        // Blanks around the text are dropped, but one between number and unit makes it no rate.
        QTest::newRow("blanks") << QByteArray(" 3 M ") << -1.0;
        QTest::newRow("trimmed") << QByteArray(" 3M ") << 3e6;
        QTest::newRow("bytes unit") << QByteArray("10B") << 10.0;
        QTest::newRow("zero") << QByteArray("0") << -1.0;
        QTest::newRow("no number") << QByteArray("fast") << -1.0;
        QTest::newRow("unknown unit") << QByteArray("5x") << -1.0;
        QTest::newRow("empty") << QByteArray() << -1.0;
    }
    void readsRates()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, bytes);
        const std::optional<double> read = rateBytesPerSecond(text);
        if (bytes < 0)
            QVERIFY2(!read, QByteArray::number(read.value_or(0)).constData());
        else
            QCOMPARE(read.value_or(-1), bytes);
    }
};

QTEST_GUILESS_MAIN(TestRateText)
#include "tst_ratetext.moc"
