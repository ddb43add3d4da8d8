/*
 * Checks how lines appended to two traffic logs reach files on disk, and how a report finds them
 * there again. The tests open a temporary folder through Logs, append entries, then read the files
 * back with read or fileLines and compare them with what was appended. Some also call describe,
 * whose segments tie line numbers of the log to a file and a place in it. That tie must survive a
 * rotation, a reused folder and a failed write.
 */
#include "checks/FindingsReportRun.h"
#include "core/ErrorReport.h"
#include "router/TrafficLog.h"
#include "server/LogFiles.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;

namespace {

// A file that cannot be opened reads as a marker text, so a comparison fails on it instead of
// taking it for an empty file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArrayList fileLines(const QString& path)
{
    QByteArray text = read(path);
    // The final break ends the last line and starts no new one: "a\nb\n" is two lines, not three.
    if (text.endsWith('\n'))
        text.chop(1);
    // Splitting empty text would give one empty line, but an empty file has to count as no lines.
    return text.isEmpty() ? QByteArrayList() : text.split('\n');
}

// Collects what ErrorReport shows while it lives.
struct ShownErrors
{
    QStringList texts;
    ShownErrors()
    {
        ErrorReport::setSink([this](const QString& text) { texts.append(text); });
    }
    // The sink holds a pointer to this object, so it has to go before texts does.
    ~ShownErrors() { ErrorReport::setSink({}); }
};

struct Logs
{
    TrafficLog requests;
    TrafficLog responses;
    // Declared last, so it is destroyed before the two logs it was opened on.
    LogFiles files;
};

} // namespace

class TestLogFiles : public QObject
{
    Q_OBJECT

private slots:
    // A reused folder: the earlier run's files move aside, so the run's line N is line N of its file.
    void eachRunGetsItsOwnFiles()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("a/b"));
        const QByteArray separator = TrafficLog::separatorLine();
        for (const char* run : {"first", "second", "third"}) {
            // Destroyed at the end of each pass, so one run is over before the next opens the same
            // folder.
            Logs l;
            QCOMPARE(l.files.open(logs, l.requests, l.responses), QString());
            l.requests.appendEntry(QByteArray("GET ") + run);
            l.responses.appendEntry(QByteArray(run) + "\r\nline two");
        }
        QCOMPARE(read(logs + QStringLiteral("/requests.log")), "GET third\n" + separator + '\n');
        // Each open moves the older files up by one: "first" becomes .1 at the second open and .2
        // at the third.
        QCOMPARE(read(logs + QStringLiteral("/requests.log.1")), "GET second\n" + separator + '\n');
        QCOMPARE(read(logs + QStringLiteral("/requests.log.2")), "GET first\n" + separator + '\n');
        QCOMPARE(read(logs + QStringLiteral("/responses.log")), "third\nline two\n" + separator + '\n');
    }

    // Lines appended before the files opened are not in them; the references still count from the log's
    // first line.
    void referencesCountFromTheLogsFirstLine()
    {
        QTemporaryDir dir;
        Logs l;
        l.requests.appendEntry("before");
        QCOMPARE(l.files.open(dir.path(), l.requests, l.responses), QString());
        l.requests.appendEntry("after");
        FindingsReportRun run;
        l.files.describe(run);
        QCOMPARE(run.logDir, dir.path());
        QCOMPARE(run.requestFiles.size(), 1);
        QCOMPARE(run.requestFiles[0].firstLine, 3);
        QCOMPARE(run.requestFiles[0].fileName, QStringLiteral("requests.log"));
        QCOMPARE(fileLines(dir.filePath(QStringLiteral("requests.log"))).first(), QByteArray("after"));
    }

    // Files stay within the bound (a longer line alone in its file), keep no more than the kept count,
    // and every line a segment names is that line of the log.
    void rotatesAtTheBound_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("longLineEvery"); // 0: none
        QTest::addColumn<int>("files");
        // An entry is at least 92 bytes with its breaks: 8 for "entry 0", 12 for "second line", 72
        // for the separator. Twenty make 1840 bytes, more than six files of 300, so the three kept
        // files and the current one are all there.
        QTest::newRow("a few files") << qint64(300) << 3 << 20 << 0 << 4;
        QTest::newRow("more than kept") << qint64(200) << 2 << 60 << 0 << 3;
        QTest::newRow("none kept") << qint64(200) << 0 << 30 << 0 << 1;
        QTest::newRow("lines over the bound") << qint64(150) << 2 << 30 << 4 << 3;
        // The first line has 308 bytes against a bound of 150 and fills a file alone. The entry's
        // other two lines, 84 bytes, go to a second file, so a rotation can fall inside an entry.
        QTest::newRow("first line over the bound") << qint64(150) << 2 << 1 << 1 << 2;
    }
    void rotatesAtTheBound()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(int, kept);
        QFETCH(int, entries);
        QFETCH(int, longLineEvery);
        QFETCH(int, files);
        QTemporaryDir dir;
        Logs l;
        l.files.setLimits(maxBytes, kept);
        QCOMPARE(l.files.open(dir.path(), l.requests, l.responses), QString());
        for (int i = 0; i < entries; ++i) {
            QByteArray text = "entry " + QByteArray::number(i);
            if (longLineEvery > 0 && i % longLineEvery == 0)
                text += ' ' + QByteArray(int(maxBytes) * 2, 'x');
            l.requests.appendEntry(text + "\nsecond line");
        }
        // The pattern also matches numbers past the kept count, so a file that should have been
        // removed shows up in the comparison.
        QStringList names = QDir(dir.path()).entryList({QStringLiteral("requests.log*")}, QDir::Files);
        names.sort();
        QStringList expected = {QStringLiteral("requests.log")};
        // Built in number order, which equals the sorted text order only below ten:
        // "requests.log.10" would sort before "requests.log.2".
        for (int k = 1; k < files; ++k)
            expected.append(QStringLiteral("requests.log.%1").arg(k));
        QCOMPARE(names, expected);
        for (const QString& name : names) {
            const QByteArrayList lines = fileLines(dir.filePath(name));
            const qint64 size = read(dir.filePath(name)).size();
            QVERIFY2(size <= maxBytes || lines.size() == 1, qPrintable(name));
            QVERIFY2(!lines.isEmpty(), qPrintable(name)); // no file rotated while still empty
        }

        FindingsReportRun run;
        l.files.describe(run);
        qint64 checked = 0;
        for (const LogFileSegment& s : run.requestFiles) {
            // Without a file name there is nothing on disk to compare. The checked counter makes
            // sure that not every segment was skipped.
            if (s.fileName.isEmpty())
                continue;
            const QByteArrayList lines = fileLines(dir.filePath(s.fileName));
            // endLine is the first line past the segment, or 0 if the segment has no fixed end. In
            // that case the end comes from the file's own length, so only the loop below really
            // tests it.
            const qint64 end = s.endLine == 0 ? s.firstLine + lines.size() : s.endLine;
            QCOMPARE(qint64(lines.size()), end - s.firstLine);
            for (qint64 line = s.firstLine; line < end; ++line) {
                // Line numbers count from 1, the log's from 0.
                QCOMPARE(lines[line - s.firstLine], l.requests.lineByNumber(line - 1));
                ++checked;
            }
        }
        QVERIFY(checked > 0);
        QCOMPARE(run.requestFiles.last().fileName, QStringLiteral("requests.log"));
    }

    // A link at a log file's name is refused, and what it leads to is left alone.
    void linkAtTheNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("requests") << QStringLiteral("requests.log");
        QTest::newRow("responses") << QStringLiteral("responses.log");
    }
    void linkAtTheNameIsRefused()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("precious"));
        {
            // The inner scope closes the file, so its text is on disk before anything is linked to
            // it.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        QVERIFY(QFile::link(target, dir.filePath(name)));
        Logs l;
        const QString error = l.files.open(dir.path(), l.requests, l.responses);
        QVERIFY2(error.contains(QStringLiteral("is a symbolic link")), qPrintable(error));
        // Both logs get an entry after the refusal, to show that neither writes through the link.
        l.requests.appendEntry("GET x");
        l.responses.appendEntry("reply");
        QCOMPARE(read(target), QByteArray("keep me\n"));
    }

    // A full disk: each file that fails is said once, its earlier lines stay, and the other goes on.
    void fullDiskIsSaidOnce()
    {
        QTemporaryDir dir;
        ShownErrors shown;
        Logs l;
        QCOMPARE(l.files.open(dir.path(), l.requests, l.responses), QString());
        l.requests.appendEntry("GET before");
        {
            test::FileSizeLimit full(4096);
            QVERIFY(full.isActive());
            // "GET before" and its separator take 83 bytes and the first long entry 3077, together
            // 3160. The next long line needs 3005 more, which would pass 4096.
            for (int i = 0; i < 5; ++i)
                l.requests.appendEntry("GET " + QByteArray(3000, 'a'));
            l.responses.appendEntry("a short reply");
        }
        l.requests.appendEntry("GET after");
        l.responses.appendEntry("another reply");
        // Several entries come after the failed write, yet they add no message of their own.
        QCOMPARE(shown.texts.size(), 1);
        QVERIFY2(shown.texts.first().startsWith(QStringLiteral("Cannot write the log file ") +
                                                dir.filePath(QStringLiteral("requests.log"))),
                 qPrintable(shown.texts.first()));
        QVERIFY2(shown.texts.first().contains(QStringLiteral("the run goes on")),
                 qPrintable(shown.texts.first()));
        const QByteArrayList requests = fileLines(dir.filePath(QStringLiteral("requests.log")));
        QCOMPARE(requests.first(), QByteArray("GET before"));
        QVERIFY(!requests.contains("GET after"));
        QVERIFY(fileLines(dir.filePath(QStringLiteral("responses.log"))).contains("another reply"));

        // The report names no line past the failure.
        FindingsReportRun run;
        l.files.describe(run);
        QCOMPARE(run.requestFiles.size(), 1);
        // The first long entry fitted below the limit, the second did not.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(run.requestFiles[0].endLine, 5);
        QCOMPARE(run.responseFiles[0].endLine, 0);
    }

    // A regular file stands where the path needs a folder, so creating "file/logs" fails whatever
    // rights the user has.
    void unwritableFolderIsAnError()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Logs l;
        QVERIFY(!l.files.open(dir.filePath(QStringLiteral("file/logs")), l.requests, l.responses).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
