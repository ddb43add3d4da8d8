#include "router/TrafficLog.h"

#include <QSignalSpy>
#include <QTest>

using namespace varnel;

namespace {

// The lines a linesAppended signal names, read from the log.
QByteArrayList announced(const TrafficLog& log, const QList<QVariant>& signal)
{
    QByteArrayList lines;
    for (qint64 number = signal.at(0).toLongLong(); number < signal.at(1).toLongLong(); ++number)
        lines.append(log.lineByNumber(number).toByteArray());
    return lines;
}

} // namespace

class TestTrafficLog : public QObject
{
    Q_OBJECT

private slots:
    void separator()
    {
        QCOMPARE(TrafficLog::separatorLine(),
                 QByteArray("-----------------------------------------------------------------------"));
        QCOMPARE(TrafficLog::separatorLine().size(), 71);
    }

    void splitsLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("empty") << QByteArray() << QByteArrayList{""};
        QTest::newRow("one line") << QByteArray("abc") << QByteArrayList{"abc"};
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\nc") << QByteArrayList{"a", "b", "c"};
        QTest::newRow("lone cr") << QByteArray("a\rb") << QByteArrayList{"a", "b"};
        QTest::newRow("lone lf") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
        QTest::newRow("lf cr is two breaks") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
        QTest::newRow("mixed") << QByteArray("a\r\n\r\nb\rc\n") << QByteArrayList{"a", "", "b", "c", ""};
        QTest::newRow("trailing crlf") << QByteArray("a\r\n") << QByteArrayList{"a", ""};
        QTest::newRow("only a break") << QByteArray("\r\n") << QByteArrayList{"", ""};
        QTest::newRow("bytes kept") << QByteArray("\xe9\t\0x", 4)
                                    << QByteArrayList{QByteArray("\xe9\t\0x", 4)};
    }
    void splitsLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, lines);
        TrafficLog log;
        QSignalSpy spy(&log, &TrafficLog::linesAppended);
        log.appendEntry(text);

        QByteArrayList expected = lines;
        expected.append(TrafficLog::separatorLine());
        QCOMPARE(log.lines(), expected);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(announced(log, spy.at(0)), expected);
    }

    void entriesFollowEachOther()
    {
        TrafficLog log;
        log.appendEntry("first");
        log.appendEntry("second\r\nentry");
        const QByteArray& sep = TrafficLog::separatorLine();
        QCOMPARE(log.lineCount(), 5);
        QCOMPARE(log.line(0), QByteArray("first"));
        QCOMPARE(log.line(3), QByteArray("entry"));
        QCOMPARE(log.text(), "first\n" + sep + "\nsecond\nentry\n" + sep + '\n');
    }

    void dropsOldestLinesAtBound()
    {
        TrafficLog log;
        // Each entry is two lines: its text and the separator.
        const qsizetype entries = TrafficLog::kMaxLines / 2;
        for (qsizetype i = 0; i < entries; ++i)
            log.appendEntry(QByteArray::number(i));
        QCOMPARE(log.lineCount(), TrafficLog::kMaxLines);
        QCOMPARE(log.line(0), QByteArray("0"));

        QSignalSpy spy(&log, &TrafficLog::linesAppended);
        log.appendEntry("a\nb\nc");
        QCOMPARE(log.lineCount(), TrafficLog::kMaxLines);
        QCOMPARE(log.line(0), QByteArray("2")); // "0", its separator, "1", its separator are gone
        QCOMPARE(log.line(log.lineCount() - 4), QByteArray("a"));
        QCOMPARE(log.line(log.lineCount() - 1), TrafficLog::separatorLine());
        // Every kept line is whole after the oldest ones went, across the blocks that hold them.
        for (qsizetype i = 0; i + 4 < log.lineCount(); ++i)
            QCOMPARE(log.line(i), i % 2 ? TrafficLog::separatorLine() : QByteArray::number(i / 2 + 2));
        QCOMPARE(announced(log, spy.at(0)), (QByteArrayList{"a", "b", "c", TrafficLog::separatorLine()}));
    }

    void entryLongerThanBoundKeepsItsNewestLines()
    {
        TrafficLog log;
        log.appendEntry("old");
        QByteArray text;
        for (qsizetype i = 0; i < TrafficLog::kMaxLines + 10; ++i)
            text += QByteArray::number(i) + '\n';
        QSignalSpy spy(&log, &TrafficLog::linesAppended);
        log.appendEntry(text);
        // text ends in a break: kMaxLines + 10 numbered lines, an empty line, the separator.
        QCOMPARE(log.lineCount(), TrafficLog::kMaxLines);
        QCOMPARE(log.line(0), QByteArray::number(12));
        QCOMPARE(log.line(log.lineCount() - 2), QByteArray());
        QCOMPARE(announced(log, spy.at(0)), log.lines());
    }

    // An entry may be one of the log's own lines, even the oldest one that the entry pushes out.
    void entryFromItsOwnLine()
    {
        TrafficLog log;
        const QByteArray big = QByteArray(LogLineStore::kBlockBytes + 1, 'a') + 'z'; // a block of its own
        log.appendEntry(big);
        for (qsizetype i = 1; i < TrafficLog::kMaxLines / 2; ++i)
            log.appendEntry("x");
        QCOMPARE(log.lineCount(), TrafficLog::kMaxLines);
        log.appendEntry(log.lineByNumber(log.firstLineNumber()));
        QCOMPARE(log.line(0), QByteArray("x")); // the big line and its separator went
        QCOMPARE(log.line(log.lineCount() - 2), big);
    }

    void longLinesAreBoundedByBytes()
    {
        TrafficLog log;
        log.appendEntry("first");
        // A router that answers with huge single-line replies: the oldest lines go once the text
        // outgrows the byte bound, although few lines are held.
        const QByteArray reply(TrafficLog::kMaxBytes / 3 - 100, 'x');
        for (int i = 0; i < 4; ++i)
            log.appendEntry(reply);
        QVERIFY(log.byteCount() <= TrafficLog::kMaxBytes);
        // Lines go one by one: the separator of the second reply, then three whole replies.
        QCOMPARE(log.lineCount(), 7);
        QCOMPARE(log.line(0), TrafficLog::separatorLine());
        QCOMPARE(log.line(1), reply);
        QCOMPARE(log.line(6), TrafficLog::separatorLine());
        QCOMPARE(log.byteCount(), 3 * reply.size() + 4 * TrafficLog::separatorLine().size());
    }
};

QTEST_GUILESS_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
