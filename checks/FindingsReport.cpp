/*
 * Turns what RouterChecks has gathered into a JUnit XML document or a JSON document, both returned
 * as bytes. The two formats start from reportCases, which lays out the fixed case table and
 * attaches tallies and non-passing findings to it by the name "check.call". The XML side renders
 * the cases through writeCase and callLine, while the JSON side also lists the kept findings,
 * passes included. Log line numbers go through filePlace, which maps them to a file in the log
 * folder. The cases borrow pointers from the checks, so the checks must not change while a report
 * is being built.
 */
#include "checks/FindingsReport.h"

#include "checks/FindingsReportCases.h"
#include "checks/FindingsReportFiles.h"
#include "checks/RouterChecks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <optional>

namespace varnel {

namespace {

// A log line's place as someone opening the folder would look for it: line counts from 1 within
// file, not from the start of the run.
struct FilePlace
{
    QString file;
    qint64 line = 0;
};

// Where a line of the run's log stands in the log folder, if it is still there.
std::optional<FilePlace> filePlace(const QList<LogFileSegment>& segments, qint64 line)
{
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (line < it->firstLine)
            continue;
        // A file rotated away has no name, and a line at or past endLine lies in a gap after the
        // segment. An endLine of 0 sets no upper bound, since that file is still growing.
        if (it->fileName.isEmpty() || (it->endLine != 0 && line >= it->endLine))
            return std::nullopt;
        return FilePlace{it->fileName, line - it->firstLine + 1};
    }
    return std::nullopt;
}

QString lineText(const char* log, qint64 line, const QList<LogFileSegment>& segments)
{
    QString text = QStringLiteral("%1 log line %2").arg(QLatin1String(log)).arg(line);
    if (const auto place = filePlace(segments, line))
        text += QStringLiteral(" (%1 line %2)").arg(place->file).arg(place->line);
    return text;
}

// Evidence first, then where to find the call: the evidence came from the router, so it is never
// formatted again.
QString callLine(const Finding& f, const FindingsReportRun& run)
{
    // Every problem, where the one-line evidence names only the first.
    const QString evidence = f.problems.isEmpty() ? f.evidence : f.problems.join(QStringLiteral("; "));
    // The arg() call binds to the last literal alone, so a "%1" inside the evidence stays as the
    // router sent it. The six values go in with one call, which replaces them in a single pass and
    // does not look for place markers inside values already inserted.
    return QLatin1String(verdictName(f.verdict)) + QStringLiteral(": ") + evidence +
           QStringLiteral(" [call %1 %2 at %3, %4 s; %5, %6]")
               .arg(QString::number(f.callNumber), QLatin1String(f.call), FindingsReport::utcText(f.time),
                    QString::number(f.seconds, 'f', 3), lineText("request", f.requestLine, run.requestFiles),
                    lineText("response", f.responseLine, run.responseFiles));
}

// An explicit null keeps the key in the finding, so a reader can tell a line without a file from a
// report that lacks the field.
QJsonValue filePlaceJson(const QList<LogFileSegment>& segments, qint64 line)
{
    const auto place = filePlace(segments, line);
    if (!place)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("file"), place->file}, {QStringLiteral("line"), place->line}};
}

// Fixed notation with three decimals and a point whatever the locale: 1.5 becomes "1.500", and a
// tiny value becomes "0.000" instead of an exponent.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// The cases to report: the fixed table, then any other that spoke (a call to an unknown entry).
struct ReportCase
{
    QByteArray name;
    const FindingCase* tally = nullptr; // null: never exercised
    QList<const Finding*> notPassed;    // warnings and faults, in the order found
};

// Works in three passes, each looking up names the earlier ones entered: the table, the tallies,
// then the findings. The result points into checks instead of copying, so it must be used up
// before checks takes another call.
QList<ReportCase> reportCases(const RouterChecks& checks)
{
    QList<ReportCase> cases;
    // From case name to position in cases. Positions stay right when the list grows, where
    // pointers to its elements would not.
    QHash<QByteArray, qsizetype> index;
    for (const QByteArray& name : findingsReportCases()) {
        index.insert(name, cases.size());
        cases.append({name, nullptr, {}});
    }
    for (const FindingCase& c : checks.cases()) {
        const QByteArray name = c.name();
        auto it = index.constFind(name);
        // A name outside the table goes to the end, so the table's own cases keep their order:
        // after 20 table cases, the first extra one gets position 20.
        if (it == index.constEnd()) {
            it = index.insert(name, cases.size());
            cases.append({name, nullptr, {}});
        }
        cases[*it].tally = &c;
    }
    for (const Finding& f : checks.findings()) {
        // RouterChecks tallies a finding before it keeps it, so the name is already indexed here.
        // An unknown name would get the default position 0 and land in the first case.
        if (f.verdict != Verdict::Pass)
            cases[index.value(f.check + '.' + f.call)].notPassed.append(&f);
    }
    return cases;
}

// Name and value pairs for the XML properties, in output order. An empty value means not known and
// is left out by junitXml, while a number that is zero becomes "0" and is still written.
QList<std::pair<QString, QString>> settingsList(const RouterChecks& checks, const FindingsReportRun& run)
{
    const CheckSettings& s = checks.settings();
    return {
        {QStringLiteral("programVersion"), run.programVersion},
        {QStringLiteral("routerUrl"), run.routerUrl},
        {QStringLiteral("intervalSeconds"), QString::number(run.intervalSeconds)},
        {QStringLiteral("durationSeconds"),
         run.durationSeconds ? QString::number(*run.durationSeconds) : QString()},
        {QStringLiteral("start"), FindingsReport::utcText(run.start)},
        {QStringLiteral("end"), FindingsReport::utcText(run.end)},
        {QStringLiteral("slowReplyMs"), QString::number(s.slowReplyMs)},
        {QStringLiteral("timeLeftSlackSeconds"), QString::number(s.timeLeftSlackSeconds)},
        {QStringLiteral("timeLeftSlackShare"), QString::number(s.timeLeftSlackShare)},
        {QStringLiteral("timeLimitGraceSeconds"), QString::number(s.timeLimitGraceSeconds)},
        {QStringLiteral("bandwidthSlackBytes"), QString::number(s.bandwidthSlackBytes)},
        {QStringLiteral("calls"), QString::number(checks.callCount())},
        {QStringLiteral("passesNotKept"), QString::number(checks.passesNotKept())},
    };
}

// The numbers come from the tally, not from the kept findings, so passes that were dropped for
// space are counted too: "5 calls: 3 passed, 1 warnings, 1 faults".
QString countsText(const FindingCase& c)
{
    return QStringLiteral("%1 calls: %2 passed, %3 warnings, %4 faults")
        .arg(c.calls())
        .arg(c.count(Verdict::Pass))
        .arg(c.count(Verdict::Warning))
        .arg(c.count(Verdict::Fault));
}

// Writes one testcase element and closes everything it opens, on both ways out. The caller must
// have the testsuite element open.
void writeCase(QXmlStreamWriter& xml, const ReportCase& rc, const FindingsReportRun& run)
{
    // Splits at the first dot, so a check's name must not contain one: "time-left.listusers" gives
    // the class "router-checks.time-left" and keeps the full name as the test's name.
    const qsizetype dot = rc.name.indexOf('.');
    xml.writeStartElement(QStringLiteral("testcase"));
    xml.writeAttribute(QStringLiteral("classname"), QLatin1String("router-checks." + rc.name.left(dot)));
    xml.writeAttribute(QStringLiteral("name"), QLatin1String(rc.name));
    xml.writeAttribute(QStringLiteral("time"), secondsText(rc.tally ? rc.tally->seconds : 0));
    // No tally means no result was ever counted under this name. Such a case is skipped, not
    // passed, and the early return protects the code below, which reads the tally.
    if (!rc.tally) {
        xml.writeStartElement(QStringLiteral("skipped"));
        xml.writeAttribute(QStringLiteral("message"), QStringLiteral("no call exercised this check"));
        xml.writeEndElement();
        xml.writeEndElement();
        return;
    }
    QStringList faults;
    QStringList warnings;
    QString firstFault;
    for (const Finding* f : rc.notPassed) {
        // The message takes the plain one-line evidence of the first fault; the full lines, with
        // all problems and log places, go into the element's text.
        if (f->verdict == Verdict::Fault && firstFault.isEmpty())
            firstFault = f->evidence;
        (f->verdict == Verdict::Fault ? faults : warnings).append(callLine(*f, run));
    }
    // Faults alone make the case fail. RouterChecks drops nothing but passes at its findings
    // limit, so this list is complete even after a long run, and "2 of 40 calls failed" can set it
    // against the tally.
    if (!faults.isEmpty()) {
        xml.writeStartElement(QStringLiteral("failure"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("fault"));
        xml.writeAttribute(
            QStringLiteral("message"),
            QStringLiteral("%1 of %2 calls failed; the first: ").arg(faults.size()).arg(rc.tally->calls()) +
                firstFault);
        xml.writeCharacters(faults.join(QLatin1Char('\n')));
        xml.writeEndElement();
    }
    // Written for failed and passed cases alike, after any failure element. Warnings show up here
    // and nowhere else in the XML, because they do not fail a case.
    QString out = countsText(*rc.tally);
    for (const QString& line : warnings)
        out += QLatin1Char('\n') + line;
    xml.writeTextElement(QStringLiteral("system-out"), out);
    xml.writeEndElement();
}

} // namespace

// With one path there is at most one error, so value(0) gives that error, or an empty string when
// the list is empty.
QString FindingsReport::write(const RouterChecks& checks, const QString& path)
{
    return FindingsReportFiles::write(checks, {}, {path}).value(0);
}

// An invalid time gives an empty string, which settingsList passes on as not known and json turns
// into null.
QString FindingsReport::utcText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    // The offset is added by hand because the pattern has none; this is right only after toUTC().
    // A time of 20:00 at two hours ahead of UTC is written as 18:00:00.000+00:00.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+00:00");
}

// Counts over the cases first, because the totals are attributes of the outer elements and have to
// be written before the cases inside them.
QByteArray FindingsReport::junitXml(const RouterChecks& checks, const FindingsReportRun& run)
{
    const QList<ReportCase> cases = reportCases(checks);
    qint64 failures = 0;
    qint64 skipped = 0;
    // Both totals count cases, not calls: a case with three faults adds 1 to failures, and one
    // with nothing but warnings adds 0.
    for (const ReportCase& rc : cases) {
        skipped += rc.tally ? 0 : 1;
        failures += rc.tally && rc.tally->count(Verdict::Fault) > 0 ? 1 : 0;
    }
    // Skipped cases are included, so the number stays the same between runs that differ only in
    // which table cases were exercised.
    const QString tests = QString::number(cases.size());
    // The time from start to end of the run, 0 if either is unknown. It is not the sum of the
    // cases' times, which hold the calls' own durations.
    const QString wallTime = secondsText(run.seconds());

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("router-checks"));
    xml.writeAttribute(QStringLiteral("tests"), tests);
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("time"), wallTime);
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("router-checks"));
    xml.writeAttribute(QStringLiteral("tests"), tests);
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    xml.writeAttribute(QStringLiteral("time"), wallTime);
    // The form JUnit writers use, in UTC; the JSON report carries the offset.
    if (run.start.isValid())
        xml.writeAttribute(QStringLiteral("timestamp"),
                           run.start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    // The last attribute of testsuite. The writer accepts attributes only until the element gets
    // content, so new ones belong above the properties element.
    if (!run.hostname.isEmpty())
        xml.writeAttribute(QStringLiteral("hostname"), run.hostname);
    xml.writeStartElement(QStringLiteral("properties"));
    for (const auto& [name, value] : settingsList(checks, run)) {
        if (value.isEmpty())
            continue; // not known to whoever asked for the report
        xml.writeStartElement(QStringLiteral("property"));
        xml.writeAttribute(QStringLiteral("name"), name);
        xml.writeAttribute(QStringLiteral("value"), value);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    for (const ReportCase& rc : cases)
        writeCase(xml, rc, run);
    // Closes testsuite, then testsuites; properties was closed before the first case, which makes
    // the cases its siblings.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Builds the same cases as junitXml from the same helper, then adds the findings one by one.
// Numbers stay JSON numbers here, where the XML has text.
QByteArray FindingsReport::json(const RouterChecks& checks, const FindingsReportRun& run)
{
    // A default QJsonValue is null, so text that is not known reads as null and not as an empty
    // string.
    const auto nullable = [](const QString& text) {
        return text.isEmpty() ? QJsonValue() : QJsonValue(text);
    };

    QJsonArray cases;
    for (const ReportCase& rc : reportCases(checks)) {
        const FindingCase* t = rc.tally;
        const qsizetype dot = rc.name.indexOf('.');
        // A skipped case has zeros in all its numbers, and the skipped flag tells it from a case
        // that was exercised. The name is also given in its two halves, so readers need not split
        // it.
        cases.append(QJsonObject{
            {QStringLiteral("name"), QLatin1String(rc.name)},
            {QStringLiteral("check"), QLatin1String(rc.name.left(dot))},
            {QStringLiteral("call"), QLatin1String(rc.name.mid(dot + 1))},
            {QStringLiteral("skipped"), t == nullptr},
            {QStringLiteral("calls"), t ? t->calls() : 0},
            {QStringLiteral("passes"), t ? t->count(Verdict::Pass) : 0},
            {QStringLiteral("warnings"), t ? t->count(Verdict::Warning) : 0},
            {QStringLiteral("faults"), t ? t->count(Verdict::Fault) : 0},
            {QStringLiteral("seconds"), t ? t->seconds : 0},
        });
    }

    QJsonArray findings;
    // Kept passes are listed too, unlike in the XML. Passes beyond the limit appear only in the
    // counts and in passesNotKept.
    for (const Finding& f : checks.findings()) {
        QJsonObject finding{
            {QStringLiteral("number"), f.number},
            {QStringLiteral("time"), nullable(utcText(f.time))},
            {QStringLiteral("callNumber"), f.callNumber},
            {QStringLiteral("call"), QLatin1String(f.call)},
            {QStringLiteral("check"), QLatin1String(f.check)},
            {QStringLiteral("case"), QLatin1String(f.check + '.' + f.call)},
            {QStringLiteral("verdict"), QLatin1String(verdictName(f.verdict))},
            {QStringLiteral("evidence"), f.evidence},
            {QStringLiteral("seconds"), f.seconds},
            {QStringLiteral("requestLogLine"), f.requestLine},
            {QStringLiteral("responseLogLine"), f.responseLine},
            {QStringLiteral("requestLogFile"), filePlaceJson(run.requestFiles, f.requestLine)},
            {QStringLiteral("responseLogFile"), filePlaceJson(run.responseFiles, f.responseLine)},
        };
        // The key is left out when there is no list, either because the evidence says it all or
        // because RouterChecks dropped the list to stay within its bound.
        if (!f.problems.isEmpty())
            finding.insert(QStringLiteral("problems"), QJsonArray::fromStringList(f.problems));
        findings.append(finding);
    }

    const CheckSettings& s = checks.settings();
    const QJsonObject settings{
        {QStringLiteral("routerUrl"), run.routerUrl},
        {QStringLiteral("intervalSeconds"), run.intervalSeconds},
        {QStringLiteral("durationSeconds"),
         run.durationSeconds ? QJsonValue(*run.durationSeconds) : QJsonValue()},
        {QStringLiteral("logDir"), nullable(run.logDir)},
        {QStringLiteral("thresholds"),
         QJsonObject{
             {QStringLiteral("slowReplyMs"), s.slowReplyMs},
             {QStringLiteral("timeLeftSlackSeconds"), s.timeLeftSlackSeconds},
             {QStringLiteral("timeLeftSlackShare"), s.timeLeftSlackShare},
             {QStringLiteral("timeLimitGraceSeconds"), s.timeLimitGraceSeconds},
             {QStringLiteral("bandwidthSlackBytes"), s.bandwidthSlackBytes},
         }},
    };
    // QJsonObject keeps its keys sorted, so the order here does not set the order in the output.
    // Verdict totals count check results, and one call can yield several, so they need not add up
    // to calls.
    const QJsonObject root{
        {QStringLiteral("version"), kJsonVersion},
        {QStringLiteral("program"), QStringLiteral("varnel-testserver")},
        {QStringLiteral("programVersion"), run.programVersion},
        {QStringLiteral("hostname"), run.hostname},
        {QStringLiteral("start"), nullable(utcText(run.start))},
        {QStringLiteral("end"), nullable(utcText(run.end))},
        {QStringLiteral("seconds"), run.seconds()},
        {QStringLiteral("settings"), settings},
        {QStringLiteral("calls"), checks.callCount()},
        {QStringLiteral("passes"), checks.count(Verdict::Pass)},
        {QStringLiteral("warnings"), checks.count(Verdict::Warning)},
        {QStringLiteral("faults"), checks.count(Verdict::Fault)},
        {QStringLiteral("passesNotKept"), checks.passesNotKept()},
        {QStringLiteral("cases"), cases},
        {QStringLiteral("findings"), findings},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace varnel
