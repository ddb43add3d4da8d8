/*
 * Feeds hand-made records of router calls to the checks and compares the JUnit XML and JSON
 * reports made from them with the expected content. Rig builds the records and keeps its own clock
 * and log line counter, so durations and line references are known exactly and nothing goes over a
 * network. runOf() supplies a fixed description of the run, and readJunit() turns the XML back
 * into cases that a test looks up by name. The tests that touch files work in a temporary
 * directory of their own.
 */
#include "checks/CheckTable.h"
#include "checks/FindingsReport.h"
#include "checks/FindingsReportCases.h"
#include "checks/FindingsReportFiles.h"
#include "checks/RouterChecks.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReportSchemas.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

using namespace varnel;
using Outcome = RouterCallRecord::Outcome;

namespace {

// Nothing is sent to this address; it only completes the requests that the records carry.
const QByteArray kBase = QByteArrayLiteral("http://127.0.0.1:9");
// Must stay below kBase: globals of one source file are initialised in order, and both requests
// read it.
const RouterRequest kList = RouterRequest::listUsers(kBase);
const RouterRequest kAdd = RouterRequest::addUser(
    kBase, {"aa:bb:cc:dd:ee:01", "192.0.2.1", "phone", "U", "1000", "1000", "100000", "3600"});
const QByteArray kLoggedIn =
    "<?xml version=\"1.0\"?><Reply><Status>Logged In</Status><Message>m</Message></Reply>";
const QByteArray kEmptyList = "<ListUsersReply></ListUsersReply>";

// Stands where RouterCalls would be and reports finished calls straight to the checks. The calls
// follow each other without a gap, since the clock moves on by the length of each.
struct Rig
{
    RouterChecks checks;
    qint64 nowMs = 1000000;
    qint64 line = 1;

    void call(const RouterRequest& request, const QByteArray& reply, int status = 200, qint64 tookMs = 10)
    {
        RouterCallRecord r;
        r.request = request;
        // Parsed from raw bytes for the request's kind, so a test gives a reply as the text a
        // router would send.
        r.reply = RouterReply::read(request.kind, reply);
        r.outcome = Outcome::Complete;
        r.statusCode = status;
        // A call's length comes from these two values, so the default 10 ms reads as 0.010 s in a
        // report. Only this clock moves; finishedAt below is the same for every call.
        r.startedMs = nowMs;
        r.finishedMs = nowMs + tookMs;
        // 12:00:00 at UTC+02:00: the reports say 10:00:00+00:00.
        r.finishedAt = QDateTime(QDate(2026, 12, 25), QTime(12, 0, 0), QTimeZone(2 * 3600));
        r.requestLine = line;
        r.responseLine = line + 1;
        line += 10;
        checks.routerCallFinished(r);
        nowMs += tookMs;
    }
};

// The start, 11:58:30 at UTC+02:00, is 09:58:30 in UTC, and 90 seconds later is 12:00:00 local
// time, the moment Rig stamps on its calls. Tests compare these values literally, so a change here
// needs one there too.
FindingsReportRun runOf(const QString& logDir = {})
{
    FindingsReportRun run;
    run.programVersion = QStringLiteral("9.8.7");
    run.hostname = QStringLiteral("ci-host");
    run.routerUrl = QStringLiteral("http://127.0.0.1:9001");
    run.intervalSeconds = 5;
    run.durationSeconds = 90;
    run.start = QDateTime(QDate(2026, 12, 25), QTime(11, 58, 30), QTimeZone(2 * 3600));
    run.end = run.start.addSecs(90);
    run.logDir = logDir;
    return run;
}

// A run with a fault (a 500 to a list), a warning (a slow list), passes, and most cases never exercised.
void mixedCalls(Rig& rig)
{
    rig.call(kList, kEmptyList, 500);
    // The status is good but 5000 ms is above the 2000 ms limit for a slow reply, so this call
    // passes http-status and gets a warning from reply-time.
    rig.call(kList, kEmptyList, 200, 5000);
    rig.call(kAdd, kLoggedIn);
    // A second fault in a case that already has one, with a login in between; this shows how
    // failures are gathered and how calls are numbered.
    rig.call(kList, kEmptyList, 503);
}

// One testcase element as read back. Warnings do not show in failures, only in the text of out.
struct Case
{
    QString name;
    bool skipped = false;
    QStringList failures; // each failure's text
    QString out;
};

// Holds the attributes of a single testsuite; with several in a report, the last one read would
// replace the others.
struct Junit
{
    QXmlStreamAttributes suite;
    QList<Case> cases;
};

// Walks the XML once and adds skipped, failure and system-out to the testcase begun last. It
// relies on these elements coming after a testcase, because last() needs a list that is not empty.
Junit readJunit(const QByteArray& xml)
{
    Junit result;
    QXmlStreamReader reader(xml);
    QString element;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            element = reader.name().toString();
            if (element == QStringLiteral("testsuite"))
                result.suite = reader.attributes();
            else if (element == QStringLiteral("testcase"))
                result.cases.append(
                    {reader.attributes().value(QStringLiteral("name")).toString(), false, {}, {}});
            else if (element == QStringLiteral("skipped"))
                result.cases.last().skipped = true;
            else if (element == QStringLiteral("failure")) {
                // Has to be read before readElementText(), which moves the reader to the end tag,
                // where the attributes are no longer available.
                const QString message = reader.attributes().value(QStringLiteral("message")).toString();
                result.cases.last().failures.append(message + QLatin1Char('\n') + reader.readElementText());
            } else if (element == QStringLiteral("system-out"))
                result.cases.last().out = reader.readElementText();
        }
    }
    // atEnd() is true after an error as well, so broken XML ends the loop. The cases read up to
    // that point are still returned, and the warning says why others are absent.
    if (reader.hasError())
        qWarning("%s", qPrintable(reader.errorString()));
    return result;
}

// The result points into junit.cases, so it holds only while junit lives and its list is
// unchanged. Null when no case has the name.
const Case* findCase(const Junit& junit, const QString& name)
{
    for (const Case& c : junit.cases)
        if (c.name == name)
            return &c;
    return nullptr;
}

// A file that cannot be opened reads as "<missing>", so a comparison with expected bytes fails and
// shows the reason.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is closed when the function returns, so the bytes are in place for whatever the test
// does next.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestFindingsReport : public QObject
{
    Q_OBJECT

private slots:
    void junitValidatesAgainstJenkinsSchema()
    {
        Rig rig;
        // Gives the schema failures, warnings, passes and skipped cases to judge; without calls
        // every case would be a skipped one.
        mixedCalls(rig);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.xml"));
        QCOMPARE(FindingsReportFiles::write(rig.checks, runOf(), {path}), QStringList());
        const QString problem = test::junitSchemaProblem(path);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void jsonValidatesAgainstItsSchema()
    {
        Rig rig;
        mixedCalls(rig);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.json"));
        FindingsReportRun run = runOf(dir.path());
        run.requestFiles = {{1, 0, QStringLiteral("requests.log")}};
        run.responseFiles = {{1, 20, QStringLiteral("responses.log.1")},
                             {20, 0, QStringLiteral("responses.log")}};
        QCOMPARE(FindingsReportFiles::write(rig.checks, run, {path}), QStringList());
        const QString problem = test::jsonSchemaProblem(path);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The same cases, by name and in order, whatever the run did; one per check and kind of call.
    void casesAreTheSameEveryRun()
    {
        // One report comes from no calls at all, the other from four.
        Rig quiet;
        Rig busy;
        mixedCalls(busy);
        const Junit a = readJunit(FindingsReport::junitXml(quiet.checks, runOf()));
        const Junit b = readJunit(FindingsReport::junitXml(busy.checks, runOf()));
        QStringList namesA;
        QStringList namesB;
        for (const Case& c : a.cases)
            namesA.append(c.name);
        for (const Case& c : b.cases)
            namesB.append(c.name);
        QCOMPARE(namesA, namesB);
        QCOMPARE(namesA.size(), findingsReportCases().size());
        // removeDuplicates() returns how many names it took out, so 0 means that each is unique.
        // It may change namesA, so it comes after the comparisons.
        QCOMPARE(namesA.removeDuplicates(), 0);
        QVERIFY(namesA.contains(QStringLiteral("time-left.listusers")));
        for (const Case& c : a.cases)
            QVERIFY2(c.skipped, qPrintable(c.name));
        // With no calls made, the suite's own count must equal the number of cases.
        QCOMPARE(a.suite.value(QStringLiteral("skipped")).toInt(), a.cases.size());
    }

    // Every check of the table has its cases, and a session of every entry (a login, lists, a logout,
    // a list after it) speaks only in cases of the table: no run adds a case another run lacks.
    void checksSpeakOnlyInTheTablesCases()
    {
        QSet<QByteArray> checks;
        // A case is named after its check and entry with a dot between: "time-left.listusers"
        // gives "time-left".
        for (const QByteArray& name : findingsReportCases())
            checks.insert(name.left(name.indexOf('.')));
        // A check added to kCheckTable without a case in findingsReportCases() fails here.
        for (const CheckSpec& spec : kCheckTable)
            QVERIFY2(checks.contains(spec.name.toByteArray()), spec.name.data());

        Rig rig;
        // U is the user that kAdd logs in, at the same address; X has no login. One list thus
        // gives both the checks on known clients and those on strangers something to say.
        const QByteArray listed =
            "<ListUsersReply><OnlineUser><UserName>U</UserName><IP>192.0.2.1</IP>"
            "<Bandwidth>10</Bandwidth><TimeLeft>3599</TimeLeft></OnlineUser>"
            "<OnlineUser><UserName>X</UserName><IP>192.0.2.9</IP>"
            "<Bandwidth>1</Bandwidth><TimeLeft>9</TimeLeft></OnlineUser></ListUsersReply>";
        rig.call(kAdd, kLoggedIn);
        rig.call(kList, listed);
        // Listed again for the checks that hold a list against an earlier one.
        rig.call(kList, listed);
        rig.call(
            RouterRequest::delUser(kBase, "aa:bb:cc:dd:ee:01", "192.0.2.1"),
            "<?xml version=\"1.0\"?><Reply><Status>Logged Out</Status><Bandwidth>20</Bandwidth></Reply>");
        rig.call(kList, kEmptyList);
        // Keeps the loop below from passing merely because there was little or nothing to loop
        // over.
        QVERIFY(rig.checks.cases().size() > 20);
        for (const FindingCase& c : rig.checks.cases())
            QVERIFY2(findingsReportCases().contains(c.name()), c.name().constData());
    }

    void caseSaysItsCallsAndEveryFailure()
    {
        Rig rig;
        mixedCalls(rig);
        const Junit junit = readJunit(FindingsReport::junitXml(rig.checks, runOf()));

        const Case* status = findCase(junit, QStringLiteral("http-status.listusers"));
        QVERIFY(status);
        QVERIFY(!status->skipped);
        // Three of the four calls were lists: 500 and 503 are faults and the slow 200 passes. The
        // login counts in http-status.adduser instead.
        QCOMPARE(status->out, QStringLiteral("3 calls: 1 passed, 0 warnings, 2 faults"));
        // Both faults share one failure element, whose message gives the number and the first
        // fault, and whose text has a line for each.
        QCOMPARE(status->failures.size(), 1);
        const QString failure = status->failures.first();
        // readJunit() puts a newline between message and text, so matching up to it also proves
        // that the message ends there.
        QVERIFY2(failure.startsWith(QStringLiteral("2 of 3 calls failed; the first: HTTP status 500\n")),
                 qPrintable(failure));
        // The time is when the call finished, turned to UTC: 12:00:00 at UTC+02:00 becomes
        // 10:00:00. The length and the log lines are those Rig gives its first call.
        QVERIFY2(
            failure.contains(QStringLiteral("fault: HTTP status 500 [call 1 listusers at "
                                            "2026-12-25T10:00:00.000+00:00, 0.010 s; request log line 1, "
                                            "response log line 2]")),
            qPrintable(failure));
        // Numbers run over all calls and not within a case: this is the third list but call 4, as
        // the login was call 3.
        QVERIFY2(failure.contains(QStringLiteral("fault: HTTP status 503 [call 4 ")), qPrintable(failure));

        const Case* slow = findCase(junit, QStringLiteral("reply-time.listusers"));
        QVERIFY(slow);
        // A warning is no failure for JUnit; it follows the line of counts in system-out, hence
        // the newline at the start of the text looked for below.
        QVERIFY(slow->failures.isEmpty());
        QVERIFY2(slow->out.contains(QStringLiteral("\nwarning: 5000 ms, above 2000 ms [call 2 ")),
                 qPrintable(slow->out));

        // The one login passed, so its case is neither skipped nor failed, while the logout case
        // further down is skipped because no logout was made.
        const Case* added = findCase(junit, QStringLiteral("status-text.adduser"));
        QVERIFY(added);
        QVERIFY(!added->skipped);
        QVERIFY(added->failures.isEmpty());
        QVERIFY(findCase(junit, QStringLiteral("logout-bandwidth.deluser"))->skipped);
        // Counts failed cases, not failed calls: the two bad statuses make one.
        QCOMPARE(junit.suite.value(QStringLiteral("failures")).toInt(), 1);
    }

    // The suite's time is the run's wall time, not the calls' times summed.
    void suiteCarriesTheRun()
    {
        Rig rig;
        mixedCalls(rig);
        const Junit junit = readJunit(FindingsReport::junitXml(rig.checks, runOf()));
        // The calls took 10 + 5000 + 10 + 10 = 5030 ms, so their sum would read 5.030 here.
        QCOMPARE(junit.suite.value(QStringLiteral("time")).toString(), QStringLiteral("90.000"));
        // The start in UTC, in this format without milliseconds or offset, unlike the times in the
        // JSON report.
        QCOMPARE(junit.suite.value(QStringLiteral("timestamp")).toString(),
                 QStringLiteral("2026-12-25T09:58:30"));
        QCOMPARE(junit.suite.value(QStringLiteral("hostname")).toString(), QStringLiteral("ci-host"));
        QCOMPARE(junit.suite.value(QStringLiteral("tests")).toInt(), junit.cases.size());
    }

    void jsonCarriesVersionSettingsAndUtcTimes()
    {
        Rig rig;
        mixedCalls(rig);
        // Set after the calls were judged: the report carries the thresholds as they stand when it
        // is made.
        rig.checks.settings().slowReplyMs = 1234;
        const QJsonObject json = QJsonDocument::fromJson(FindingsReport::json(rig.checks, runOf())).object();
        QCOMPARE(json[QStringLiteral("version")].toInt(), FindingsReport::kJsonVersion);
        QCOMPARE(json[QStringLiteral("programVersion")].toString(), QStringLiteral("9.8.7"));
        QCOMPARE(json[QStringLiteral("start")].toString(), QStringLiteral("2026-12-25T09:58:30.000+00:00"));
        QCOMPARE(json[QStringLiteral("end")].toString(), QStringLiteral("2026-12-25T10:00:00.000+00:00"));
        QCOMPARE(json[QStringLiteral("seconds")].toDouble(), 90.0);
        const QJsonObject settings = json[QStringLiteral("settings")].toObject();
        QCOMPARE(settings[QStringLiteral("routerUrl")].toString(), QStringLiteral("http://127.0.0.1:9001"));
        QCOMPARE(settings[QStringLiteral("intervalSeconds")].toInt(), 5);
        QCOMPARE(settings[QStringLiteral("durationSeconds")].toInt(), 90);
        QCOMPARE(settings[QStringLiteral("thresholds")][QStringLiteral("slowReplyMs")].toInt(), 1234);
        const QJsonArray findings = json[QStringLiteral("findings")].toArray();
        QVERIFY(!findings.isEmpty());
        // The first finding belongs to a call that finished at 12:00:00 at UTC+02:00.
        QCOMPARE(findings.first()[QStringLiteral("time")].toString(),
                 QStringLiteral("2026-12-25T10:00:00.000+00:00"));
        // Cases that no call exercised are listed too.
        QCOMPARE(json[QStringLiteral("cases")].toArray().size(), findingsReportCases().size());
    }

    // Line references name the file of the log folder that holds the line, and its line there.
    void lineReferencesNameTheirFile_data()
    {
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QString>("file"); // empty: not in a file
        QTest::addColumn<qint64>("fileLine");
        QTest::newRow("before any file") << qint64(1) << QString() << qint64(0);
        QTest::newRow("rotated away") << qint64(5) << QString() << qint64(0);
        QTest::newRow("first of the older file")
            << qint64(10) << QStringLiteral("responses.log.1") << qint64(1);
        QTest::newRow("last of the older file")
            << qint64(19) << QStringLiteral("responses.log.1") << qint64(10);
        QTest::newRow("first of the current file")
            << qint64(20) << QStringLiteral("responses.log") << qint64(1);
        QTest::newRow("later in the current file")
            << qint64(31) << QStringLiteral("responses.log") << qint64(12);
        QTest::newRow("after a write failed") << qint64(40) << QString() << qint64(0);
    }
    void lineReferencesNameTheirFile()
    {
        QFETCH(qint64, line);
        QFETCH(QString, file);
        QFETCH(qint64, fileLine);
        Rig rig;
        rig.line = line - 1; // the response line is the one after
        rig.call(kList, kEmptyList);
        FindingsReportRun run = runOf(QStringLiteral("/logs"));
        run.responseFiles = {{3, 10, QString()},
                             {10, 20, QStringLiteral("responses.log.1")},
                             {20, 35, QStringLiteral("responses.log")}};
        const QJsonObject json = QJsonDocument::fromJson(FindingsReport::json(rig.checks, run)).object();
        const QJsonValue place = json[QStringLiteral("findings")][0][QStringLiteral("responseLogFile")];
        // The line within the whole log is given even when no file holds it.
        QCOMPARE(json[QStringLiteral("findings")][0][QStringLiteral("responseLogLine")].toInteger(), line);
        if (file.isEmpty()) {
            // An absent key would give an undefined value, for which isNull() is false, so the key
            // must be there with null as its value.
            QVERIFY(place.isNull());
        } else {
            QCOMPARE(place[QStringLiteral("file")].toString(), file);
            QCOMPARE(place[QStringLiteral("line")].toInteger(), fileLine);
        }
    }

    void formatFollowsTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format"); // -1: none
        QTest::newRow("xml") << QStringLiteral("r.xml") << int(FindingsReportFiles::Format::JUnitXml);
        QTest::newRow("XML") << QStringLiteral("R.XML") << int(FindingsReportFiles::Format::JUnitXml);
        QTest::newRow("json") << QStringLiteral("r.json") << int(FindingsReportFiles::Format::Json);
        QTest::newRow("Json") << QStringLiteral("r.Json") << int(FindingsReportFiles::Format::Json);
        QTest::newRow("other") << QStringLiteral("r.txt") << -1;
        QTest::newRow("none") << QStringLiteral("report") << -1;
        // Only the end of the name decides, so ".xml" before ".bak" counts for nothing.
        QTest::newRow("xml inside") << QStringLiteral("r.xml.bak") << -1;
    }
    void formatFollowsTheName()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        const auto found = FindingsReportFiles::formatOf(name);
        QCOMPARE(found ? int(*found) : -1, format);
        Rig rig;
        QTemporaryDir dir;
        const QStringList errors = FindingsReportFiles::write(rig.checks, runOf(), {dir.filePath(name)});
        // write() has to agree with formatOf(): "r.txt" brings an error line, "R.XML" none.
        QCOMPARE(errors.isEmpty(), format >= 0);
        if (format >= 0) {
            const QByteArray written = readFile(dir.filePath(name));
            // The XML declaration tells which format was written. Comparing two booleans also
            // makes the JSON rows fail if their file starts with one.
            QCOMPARE(written.startsWith("<?xml"), format == int(FindingsReportFiles::Format::JUnitXml));
        }
    }

    void eachPathGetsItsFormat()
    {
        Rig rig;
        mixedCalls(rig);
        QTemporaryDir dir;
        const QString xml = dir.filePath(QStringLiteral("a.xml"));
        const QString json = dir.filePath(QStringLiteral("a.json"));
        QCOMPARE(FindingsReportFiles::write(rig.checks, runOf(), {xml, json}), QStringList());
        // The same checks and the same fixed run give the same bytes each time, so the file can be
        // compared with a second rendering.
        QCOMPARE(readFile(xml), FindingsReport::junitXml(rig.checks, runOf()));
        QCOMPARE(readFile(json), FindingsReport::json(rig.checks, runOf()));
    }

    void pathProblemsAreFoundBeforeTheRun_data()
    {
        // The names refer to what the test creates: "file" is a plain file, "folder.xml" a
        // directory and "locked" a directory without write permission. Nothing creates "missing".
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("fine");
        QTest::newRow("fine") << QStringLiteral("r.json") << true;
        QTest::newRow("no folder") << QStringLiteral("missing/r.json") << false;
        QTest::newRow("a file as folder") << QStringLiteral("file/r.xml") << false;
        QTest::newRow("a folder at the path") << QStringLiteral("folder.xml") << false;
        QTest::newRow("read-only folder") << QStringLiteral("locked/r.xml") << false;
        QTest::newRow("no format") << QStringLiteral("r.txt") << false;
    }
    void pathProblemsAreFoundBeforeTheRun()
    {
        QFETCH(QString, relative);
        QFETCH(bool, fine);
        if (relative.startsWith(QStringLiteral("locked")) && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("file")), "x");
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.xml")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        // The owner may list and enter the folder but not create a file in it.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                                      QFile::ReadOwner | QFile::ExeOwner));
        const QString problem = FindingsReportFiles::pathProblem(dir.filePath(relative));
        QCOMPARE(problem.isEmpty(), fine);
        // Gives write permission back before dir goes out of scope and removes the whole tree.
        QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A link at the report's path is replaced by the report; the file it led to is left alone.
    void linkAtThePathIsReplaced()
    {
        Rig rig;
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("precious"));
        const QString path = dir.filePath(QStringLiteral("report.json"));
        writeFile(target, "keep me");
        // Makes path a link that leads to target.
        QVERIFY(QFile::link(target, path));
        QCOMPARE(FindingsReportFiles::write(rig.checks, runOf(), {path}), QStringList());
        // Had the report been written through the link, its JSON would stand here in place of the
        // text.
        QCOMPARE(readFile(target), QByteArray("keep me"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(readFile(path).contains("\"findings\""));
    }

    // A full disk: the write fails, the error line says so, and the earlier report is still whole.
    void failedWriteKeepsTheEarlierReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("json") << QStringLiteral("report.json");
        QTest::newRow("xml") << QStringLiteral("report.xml");
    }
    void failedWriteKeepsTheEarlierReport()
    {
        QFETCH(QString, name);
        Rig rig;
        mixedCalls(rig);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Puts a known text at the path, so that a lost or half-written file can be told from an
        // untouched one.
        writeFile(path, "the earlier report");
        QStringList errors;
        {
            // The limit of 64 is far below the size of a report, so the write cannot finish. The
            // object lives only for this block, around the write and not around the comparisons
            // after it.
            test::FileSizeLimit full(64);
            QVERIFY(full.isActive());
            errors = FindingsReportFiles::write(rig.checks, runOf(), {path});
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors.first().startsWith(QStringLiteral("The report was not written: Cannot write \"") + path),
            qPrintable(errors.first()));
        QCOMPARE(readFile(path), QByteArray("the earlier report"));
        // Hidden files are listed as well, so a temporary file left behind by the failed write
        // would show up beside the report.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
    }
};

// Runs the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestFindingsReport)
#include "tst_findingsreport.moc"
