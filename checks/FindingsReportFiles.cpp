/*
 * Picks a report's format from its file name, tests a path before the run and writes the finished
 * reports. write fills in the unknown run fields once, has FindingsReport build the bytes for each
 * path, and hands them to AtomicFile. Problems come back as text for the operator, with an empty
 * result meaning success.
 */
#include "checks/FindingsReportFiles.h"

#include "checks/FindingsReport.h"
#include "checks/RouterChecks.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <unistd.h>

namespace varnel::FindingsReportFiles {

std::optional<Format> formatOf(const QString& path)
{
    if (path.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return Format::JUnitXml;
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return Format::Json;
    return std::nullopt;
}

// The tests run from the name outwards, and the first that fails gives the message.
QString pathProblem(const QString& path)
{
    if (!formatOf(path))
        return QStringLiteral("The report \"%1\" must end in .xml (JUnit) or .json").arg(path);
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder needs the second test: it is let through
    // because writing replaces the link itself.
    if (info.isDir() && !info.isSymLink())
        return QStringLiteral("The report \"%1\" is a folder").arg(path);
    // absolutePath() resolves a bare name such as "report.xml" against the current folder.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("The report's folder \"%1\" does not exist").arg(folder.filePath());
    // The report is a new file renamed into the folder: the folder must take new names.
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The report's folder \"%1\" cannot be written").arg(folder.filePath());
    return {};
}

// run is a copy, so the caller's stays as it was. Filling it before the loop gives all reports of
// one call the same end time.
QStringList write(const RouterChecks& checks, FindingsReportRun run, const QStringList& paths)
{
    if (run.programVersion.isEmpty())
        run.programVersion = QCoreApplication::applicationVersion();
    if (run.hostname.isEmpty())
        run.hostname = QSysInfo::machineHostName();
    if (!run.start.isValid())
        run.start = checks.startedAt();
    if (!run.end.isValid())
        run.end = QDateTime::currentDateTimeUtc();

    QStringList errors;
    for (const QString& path : paths) {
        const std::optional<Format> format = formatOf(path);
        if (!format) {
            // Never empty here, as pathProblem begins with the same format test. One bad path does
            // not stop the others.
            errors.append(pathProblem(path));
            continue;
        }
        const QByteArray bytes = *format == Format::JUnitXml ? FindingsReport::junitXml(checks, run)
                                                             : FindingsReport::json(checks, run);
        // A report is for others to read, as a CI system's artefact.
        const AtomicFile::Result result = AtomicFile::replace(path, bytes, AtomicFile::Link::Replace, 0644);
        if (!result.done())
            errors.append(QStringLiteral("The report was not written: ") + result.reason);
    }
    return errors;
}

} // namespace varnel::FindingsReportFiles
