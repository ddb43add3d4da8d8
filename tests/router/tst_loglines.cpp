#include "core/Error.h"
#include "router/LogLines.h"
#include "router/TrafficLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;

namespace {

using Position = LogLines::Position;

// A log of count one-line entries "Entry N" (each followed by its separator), and lines holding them all.
struct Fixture
{
    TrafficLog log;
    LogLines lines{log};
    qsizetype dropped = 0;

    explicit Fixture(int count = 0)
    {
        lines.setDropObserver([this](qsizetype n) { dropped += n; });
        append(count);
    }
    void append(int count)
    {
        const qint64 from = log.endLineNumber();
        for (int i = 0; i < count; ++i)
            log.appendEntry("Entry " + QByteArray::number(from / 2 + i));
        lines.syncWithLog();
        lines.appendLogLines(std::max(from, log.firstLineNumber()), log.endLineNumber());
    }
};

const QString kSeparator = QString::fromLatin1(TrafficLog::separatorLine());

} // namespace

class TestLogLines : public QObject
{
    Q_OBJECT

private slots:
    void readsTheLogsLinesByNumber()
    {
        Fixture f(2);
        QCOMPARE(f.lines.size(), 4);
        QCOMPARE(f.lines.textOf(0), QStringLiteral("Entry 0"));
        QCOMPARE(f.lines.textOf(1), kSeparator);
        QCOMPARE(f.lines.numberOf(2), 2);
        QCOMPARE(f.lines.toPlainText(), QStringLiteral("Entry 0\n%1\nEntry 1\n%1").arg(kSeparator));
        QCOMPARE(f.lines.characterCount(), 2 * (8 + 72));
        QCOMPARE(f.lines.end(), (Position{3, 71}));
    }

    void decodesEachLineForDisplay()
    {
        TrafficLog log;
        LogLines lines(log);
        log.appendEntry("caf\xc3\xa9\ncaf\xe9");
        lines.appendLogLines(0, log.endLineNumber());
        QCOMPARE(lines.textOf(0), QStringLiteral("caf\u00e9")); // UTF-8
        QCOMPARE(lines.textOf(1), QStringLiteral("caf\u00e9")); // Windows-1252
    }

    void typingMakesALineTheOperatorsOwnAndLeavesTheLog()
    {
        Fixture f(2);
        const QByteArray before = f.log.text();
        const Position end = f.lines.replace({0, 6}, {2, 5}, QStringLiteral("X\nY"));
        QCOMPARE(end, (Position{1, 1}));
        QCOMPARE(f.lines.textOf(0), QStringLiteral("Entry X"));
        QCOMPARE(f.lines.textOf(1), QStringLiteral("Y 1"));
        QCOMPARE(f.lines.numberOf(0), -1);
        QCOMPARE(f.lines.numberOf(2), 3);
        QCOMPARE(f.lines.size(), 3);
        QCOMPARE(f.log.text(), before);
        QCOMPARE(f.lines.characterCount(), 8 + 4 + 72);
    }

    void keepsTheLogsLineBound()
    {
        Fixture f(TrafficLog::kMaxLines / 2 + 10);
        QCOMPARE(f.lines.size(), TrafficLog::kMaxLines);
        QCOMPARE(f.dropped, 0); // lines the log no longer held were never brought in
        QCOMPARE(f.lines.numberOf(0), f.log.firstLineNumber());
        f.append(1);
        QCOMPARE(f.lines.size(), TrafficLog::kMaxLines);
        QCOMPARE(f.dropped, 2);
        QCOMPARE(f.lines.numberOf(0), f.log.firstLineNumber());
        // The operator's own lines count too.
        f.lines.replace({0, 0}, {0, 0}, QStringLiteral("a\nb\n"));
        f.lines.enforceBounds();
        QCOMPARE(f.lines.size(), TrafficLog::kMaxLines);
        QCOMPARE(f.dropped, 4);
    }

    void keepsItsCharacterBound()
    {
        Fixture f(10);
        f.lines.setMaximumCharacters(3 * 80 + 1); // three entries of 8 + 72 characters
        QCOMPARE(f.lines.size(), 6);
        QCOMPARE(f.dropped, 14);
        QCOMPARE(f.lines.textOf(0), QStringLiteral("Entry 7"));
        // A single line over the bound is kept whole.
        f.lines.setMaximumCharacters(1);
        QCOMPARE(f.lines.size(), 1);
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Position>("start");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<Position>("match"); // {-1, -1}: none

        QTest::newRow("forward") << QStringLiteral("entry") << Position{0, 1} << false << false
                                 << Position{2, 0};
        QTest::newRow("wraps round") << QStringLiteral("Entry 0") << Position{2, 0} << false << false
                                     << Position{0, 0};
        QTest::newRow("backward") << QStringLiteral("entry") << Position{2, 0} << true << false
                                  << Position{0, 0};
        QTest::newRow("backward wraps")
            << QStringLiteral("entry 1") << Position{0, 0} << true << false << Position{2, 0};
        QTest::newRow("ignores case")
            << QStringLiteral("ENTRY 1") << Position{} << false << false << Position{2, 0};
        QTest::newRow("matches case")
            << QStringLiteral("ENTRY 1") << Position{} << false << true << Position{-1, -1};
        QTest::newRow("not ascii") << QStringLiteral("ntr\u00e9") << Position{} << false << false
                                   << Position{-1, -1};
        QTest::newRow("only at start")
            << QStringLiteral("Entry 0") << Position{0, 0} << false << false << Position{0, 0};
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(Position, start);
        QFETCH(bool, backward);
        QFETCH(bool, caseSensitive);
        QFETCH(Position, match);
        Fixture f(2);
        Position found{-1, -1};
        QCOMPARE(f.lines.find(text, start, backward, caseSensitive, found), match.line >= 0);
        QCOMPARE(found, match);
    }

    void findsInTheOperatorsText()
    {
        Fixture f(2);
        f.lines.replace({2, 0}, {2, 0}, QStringLiteral("r\u00e9ponse "));
        Position found;
        QVERIFY(f.lines.find(QStringLiteral("R\u00c9PONSE"), {}, false, false, found));
        QCOMPARE(found, (Position{2, 0}));
    }

    void findsTheEntryOfALogLineNumber()
    {
        Fixture f(3);
        f.append(TrafficLog::kMaxLines / 2);
        QCOMPARE(f.lines.lineOfNumber(0), -1); // dropped
        const qsizetype first = f.lines.lineOfNumber(f.log.firstLineNumber() + 2);
        QCOMPARE(first, 2);
        QCOMPARE(f.lines.entryEnd(first), 3);
        QCOMPARE(f.lines.textOf(3), kSeparator);
    }

    void savesEveryLineEndedByLf()
    {
        Fixture f(1);
        f.lines.replace({0, 0}, {0, 0}, QStringLiteral("\u00e9 "));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        f.lines.saveTo(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "\xc3\xa9 Entry 0\n" + TrafficLog::separatorLine() + '\n');
    }

    void failedSaveLeavesTheFileAndSaysWhy()
    {
        Fixture f(1);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/log.txt"));
        try {
            f.lines.saveTo(path);
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY(error.text().startsWith(QStringLiteral("Cannot save the log to ") + path + u':'));
        }
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_loglines.moc"
