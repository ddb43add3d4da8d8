#include "checks/FindingsReport.h"

#include "checks/RouterChecks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace varnel {

namespace {

QString where(const Finding& f)
{
    return QStringLiteral("%1 call %2 (%3): request log line %4, response log line %5")
        .arg(f.time.toString(Qt::ISODateWithMs))
        .arg(f.callNumber)
        .arg(QLatin1String(f.call))
        .arg(f.requestLine)
        .arg(f.responseLine);
}

} // namespace

QByteArray FindingsReport::junitXml(const RouterChecks& checks)
{
    // One suite per check, in the order the checks first spoke.
    QList<QByteArray> order;
    QMap<QByteArray, QList<const Finding*>> byCheck;
    for (const Finding& f : checks.findings()) {
        if (!byCheck.contains(f.check))
            order.append(f.check);
        byCheck[f.check].append(&f);
    }

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("router checks"));
    xml.writeAttribute(QStringLiteral("tests"), QString::number(checks.findings().size()));
    qint64 faultsKept = 0;
    for (const Finding& f : checks.findings())
        faultsKept += f.verdict == Verdict::Fault ? 1 : 0;
    xml.writeAttribute(QStringLiteral("failures"), QString::number(faultsKept));
    for (const QByteArray& check : order) {
        const QList<const Finding*>& list = byCheck[check];
        qint64 failures = 0;
        for (const Finding* f : list)
            failures += f->verdict == Verdict::Fault ? 1 : 0;
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), QLatin1String(check));
        xml.writeAttribute(QStringLiteral("tests"), QString::number(list.size()));
        xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        for (const Finding* f : list) {
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("classname"), QLatin1String("router." + check));
            xml.writeAttribute(QStringLiteral("name"),
                               QStringLiteral("%1 #%2").arg(QLatin1String(f->call)).arg(f->callNumber));
            xml.writeAttribute(QStringLiteral("time"), QString::number(f->seconds, 'f', 3));
            if (f->verdict == Verdict::Fault) {
                xml.writeStartElement(QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("fault"));
                xml.writeAttribute(QStringLiteral("message"), f->evidence);
                xml.writeCharacters(where(*f));
                xml.writeEndElement();
            } else if (f->verdict == Verdict::Warning) {
                xml.writeTextElement(QStringLiteral("system-out"),
                                     QStringLiteral("warning: %1\n%2").arg(f->evidence, where(*f)));
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray FindingsReport::json(const RouterChecks& checks)
{
    QJsonArray findings;
    for (const Finding& f : checks.findings()) {
        findings.append(QJsonObject{
            {QStringLiteral("number"), f.number},
            {QStringLiteral("time"), f.time.toString(Qt::ISODateWithMs)},
            {QStringLiteral("callNumber"), f.callNumber},
            {QStringLiteral("call"), QLatin1String(f.call)},
            {QStringLiteral("check"), QLatin1String(f.check)},
            {QStringLiteral("verdict"), QLatin1String(verdictName(f.verdict))},
            {QStringLiteral("evidence"), f.evidence},
            {QStringLiteral("seconds"), f.seconds},
            {QStringLiteral("requestLogLine"), f.requestLine},
            {QStringLiteral("responseLogLine"), f.responseLine},
        });
    }
    const QJsonObject root{
        {QStringLiteral("calls"), checks.callCount()},
        {QStringLiteral("passes"), checks.count(Verdict::Pass)},
        {QStringLiteral("warnings"), checks.count(Verdict::Warning)},
        {QStringLiteral("faults"), checks.count(Verdict::Fault)},
        {QStringLiteral("passesNotKept"), checks.passesNotKept()},
        {QStringLiteral("findings"), findings},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString FindingsReport::write(const RouterChecks& checks, const QString& path)
{
    const bool xml = path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write the report %1: %2").arg(path, file.errorString());
    file.write(xml ? junitXml(checks) : json(checks));
    if (!file.commit())
        return QStringLiteral("Cannot write the report %1: %2").arg(path, file.errorString());
    return {};
}

} // namespace varnel
