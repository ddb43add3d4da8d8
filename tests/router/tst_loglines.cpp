/*
 * Checks how LogLines shows the lines of a TrafficLog as editable text while the log below it
 * grows and drops its oldest lines. Most tests fill a Fixture, then edit, search, bound, undo or
 * save, and compare texts, positions and log line numbers. New entries reach the lines in a fixed
 * order: they go into the log, syncWithLog takes out what the log has dropped, and appendLogLines
 * brings in the new range of numbers. An edited line loses its log number, and that decides how it
 * fares when lines are dropped later.
 */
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
    // Has to be declared before lines, which is built from it: members are constructed in the
    // order of their declaration.
    TrafficLog log;
    LogLines lines{log};
    qsizetype dropped = 0;

    explicit Fixture(int count = 0)
    {
        // Set before the first append, so that drops during the first fill are counted too. Lines
        // can be kept inside the stretch that is cut, so cut - kept is the number really gone. The
        // observer holds this, so a Fixture must stay where it was built.
        lines.setDropObserver([this](const LogLines::Drop& drop) { dropped += drop.cut - drop.kept; });
        append(count);
    }
    void append(int count)
    {
        // A one-line entry takes two log lines, itself and its separator, so from / 2 is the
        // number of the next entry: after 4 lines the next text is "Entry 2".
        const qint64 from = log.endLineNumber();
        for (int i = 0; i < count; ++i)
            log.appendEntry("Entry " + QByteArray::number(from / 2 + i));
        lines.syncWithLog();
        // A large append can push out lines it has just added. With kMaxLines / 2 + 10 entries in
        // an empty log the first line still held is number 20, so the range starts there and not
        // at 0.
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
        // A line counts its text and one line break: "Entry 0" is 7 + 1 and the separator 71 + 1.
        QCOMPARE(f.lines.characterCount(), 2 * (8 + 72));
        QCOMPARE(f.lines.end(), (Position{3, 71}));
    }

    void decodesEachLineForDisplay()
    {
        TrafficLog log;
        LogLines lines(log);
        // One entry of two lines in different encodings, so the encoding has to be chosen line by
        // line: the lone byte E9 in the second line is not valid UTF-8, the first line is.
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
        // An edited line has no log number any more, while the untouched separator keeps its
        // number 3 although it now stands at index 2.
        QCOMPARE(f.lines.numberOf(0), -1);
        QCOMPARE(f.lines.numberOf(2), 3);
        QCOMPARE(f.lines.size(), 3);
        QCOMPARE(f.log.text(), before);
        QCOMPARE(f.lines.characterCount(), 8 + 4 + 72);
    }

    void keepsTheLogsLineBound()
    {
        // Ten entries more than the log can hold, which is 20 lines over its bound.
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
        // The two typed line breaks add two lines, so two must go and the total rises from 2 to 4.
        f.lines.enforceBounds();
        QCOMPARE(f.lines.size(), TrafficLog::kMaxLines);
        QCOMPARE(f.dropped, 4);
    }

    void keepsItsCharacterBound()
    {
        Fixture f(10);
        // The ten entries hold 800 characters. Three entries make 240, which fits in 241, and a
        // fourth would make 320, so 14 of the 20 lines go.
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
        // A backward search looks before the start position: the match standing exactly at {2, 0}
        // is passed over for the one at {0, 0}.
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
        // Starts as the "none" value, so the last comparison also shows that a failed search
        // leaves no position behind.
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
        // Makes kMaxLines + 6 lines in all, so numbers 0 to 5 are dropped and the first line left
        // is number 6. Number 8 then stands at index 2.
        f.append(TrafficLog::kMaxLines / 2);
        QCOMPARE(f.lines.lineOfNumber(0), -1); // dropped
        const qsizetype first = f.lines.lineOfNumber(f.log.firstLineNumber() + 2);
        QCOMPARE(first, 2);
        QCOMPARE(f.lines.entryEnd(first), 3);
        QCOMPARE(f.lines.textOf(3), kSeparator);
    }

    // Undoing brings back the lines an edit replaced as they were: log lines as the log's own numbers.
    void undoBringsBackTheLogsLines()
    {
        Fixture f(3);
        const Position end = f.lines.end();
        // Replaces six log lines by one typed line. The entry appended next stands after it, so
        // undo has to put the six back in front of the two new lines.
        f.lines.replace({}, end, QStringLiteral("x"));
        QCOMPARE(f.lines.size(), 1);
        f.append(1);
        Position from, to;
        QVERIFY(f.lines.undo(from, to));
        QCOMPARE(from, Position{});
        QCOMPARE(to, end);
        QCOMPARE(f.lines.size(), 8);
        // Each index equals its log number again, which holds only if the restored lines got their
        // own numbers back and none was lost or doubled.
        for (qsizetype i = 0; i < f.lines.size(); ++i)
            QCOMPARE(f.lines.numberOf(i), i);
        QCOMPARE(f.lines.characterCount(), 4 * (8 + 72));
        QVERIFY(!f.lines.undo(from, to));
    }

    // Typing that goes on where the last typing left the cursor is undone with it.
    void typingIsOneStep()
    {
        Fixture f(1);
        Position at = f.lines.replace({0, 7}, {0, 7}, QStringLiteral("a"), true);
        at = f.lines.replace(at, at, QStringLiteral("b"), true);
        // Takes out the "b" typed just before. It ends where the cursor was left, so it joins the
        // step in progress.
        at = f.lines.replace({0, 8}, at, QString(), true);          // a backspace
        f.lines.replace({1, 0}, {1, 0}, QStringLiteral("c"), true); // elsewhere
        QCOMPARE(f.lines.toPlainText(), QStringLiteral("Entry 0a\nc%1").arg(kSeparator));
        Position from, to;
        // The "c" went in on another line and is a step of its own. The second undo takes back
        // "a", "b" and the backspace together.
        QVERIFY(f.lines.undo(from, to));
        QCOMPARE(f.lines.toPlainText(), QStringLiteral("Entry 0a\n%1").arg(kSeparator));
        QVERIFY(f.lines.undo(from, to));
        QCOMPARE(f.lines.toPlainText(), QStringLiteral("Entry 0\n%1").arg(kSeparator));
        QCOMPARE(f.lines.numberOf(0), 0);
        QVERIFY(!f.lines.canUndo());
    }

    // The operator's own lines outlive the log's lines around them; a place on a line that went is told.
    void dropKeepsTheOperatorsLines()
    {
        Fixture f(4);
        f.lines.replace({2, 7}, {2, 7}, QStringLiteral(" noted"));
        f.lines.replace({5, 0}, {5, 0}, QStringLiteral("also "));
        LogLines::Drop seen;
        // Takes the place of the Fixture's observer, so that the whole Drop can be looked at.
        f.lines.setDropObserver([&seen](const LogLines::Drop& drop) { seen = drop; });
        for (int i = 0; i < TrafficLog::kMaxLines / 2 - 1; ++i)
            f.log.appendEntry("more"); // the log drops its first 6 lines
        f.lines.syncWithLog();
        QCOMPARE(seen.cut, 5); // line 5, the operator's, stands after them
        QCOMPARE(seen.kept, 1);
        QCOMPARE(seen.map(2), 0);
        QCOMPARE(seen.map(5), 1);
        QCOMPARE(seen.map(4), -1);
        QCOMPARE(seen.map(8), 4);
        f.lines.appendLogLines(8, f.log.endLineNumber());
        QCOMPARE(f.lines.textOf(0), QStringLiteral("Entry 1 noted"));
        QCOMPARE(f.lines.textOf(1), QStringLiteral("also ") + kSeparator);
        QCOMPARE(f.lines.numberOf(2), f.log.endLineNumber() - TrafficLog::kMaxLines + 2);
        QCOMPARE(f.lines.size(), TrafficLog::kMaxLines);
        // An edit whose lines went cannot be undone.
        QVERIFY(!f.lines.canUndo());
    }

    // The operator's lines go too, oldest first, only when they alone are over the bound.
    void operatorsLinesGoWhenTheyAloneAreOver()
    {
        Fixture f(2);
        QStringList many;
        for (int i = 0; i < 10; ++i)
            many << QStringLiteral("typed %1").arg(i);
        f.lines.replace({}, {}, many.join(u'\n'));
        // "typed 8" counts 8 and "typed 9Entry 0" counts 15, together 23 of the 24 allowed. The
        // log lines below them are newer in place but go first, then "typed 0" to "typed 7".
        f.lines.setMaximumCharacters(8 + 15 + 1);
        QCOMPARE(f.lines.size(), 2);
        QCOMPARE(f.lines.textOf(0), QStringLiteral("typed 8"));
        QCOMPARE(f.lines.textOf(1), QStringLiteral("typed 9Entry 0"));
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
        // The directory "missing" is never made, so the file cannot be opened for writing.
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
