/*
 * Feeds new lines of two traffic logs into two rotating files, one writer for each log. A log's
 * linesAppended signal leads to append, which passes the line range to that log's writer and
 * reports the moment it stops. Limits are read when open builds the writers, so later changes to
 * them do not reach these.
 */
#include "server/LogFiles.h"

#include "core/ErrorReport.h"
#include "router/TrafficLog.h"

#include <QDir>

namespace varnel {

LogFiles::LogFiles(QObject* parent) : QObject(parent) {}

LogFiles::~LogFiles() = default;

void LogFiles::setLimits(qint64 maxFileBytes, int keptFiles)
{
    m_maxFileBytes = maxFileBytes;
    m_keptFiles = keptFiles;
}

QString LogFiles::open(const QString& dir, TrafficLog& requestLog, TrafficLog& responseLog)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create the log folder %1").arg(dir);
    m_dir = dir;
    m_requests =
        std::make_unique<LogFilesWriter>(dir, QStringLiteral("requests.log"), m_maxFileBytes, m_keptFiles);
    m_responses =
        std::make_unique<LogFilesWriter>(dir, QStringLiteral("responses.log"), m_maxFileBytes, m_keptFiles);
    // Line references count from 1 over everything the log ever held.
    if (QString error = m_requests->open(requestLog.endLineNumber() + 1); !error.isEmpty())
        return error;
    if (QString error = m_responses->open(responseLog.endLineNumber() + 1); !error.isEmpty())
        return error;
    // Connected only after both files are open, so an error return above leaves neither log
    // feeding a writer.
    connect(&requestLog, &TrafficLog::linesAppended, this,
            [this, &requestLog](qint64 first, qint64 end) { append(*m_requests, requestLog, first, end); });
    connect(&responseLog, &TrafficLog::linesAppended, this, [this, &responseLog](qint64 first, qint64 end) {
        append(*m_responses, responseLog, first, end);
    });
    return {};
}

void LogFiles::append(LogFilesWriter& writer, const TrafficLog& log, qint64 first, qint64 end)
{
    if (!writer.isWriting())
        return;
    writer.append(log, first, end);
    // Said once: the writer stops at its first failure.
    if (!writer.isWriting())
        ErrorReport::show(writer.failure() + QStringLiteral("; the run goes on without it"));
}

void LogFiles::describe(FindingsReportRun& run) const
{
    // open creates both writers together, so testing one covers both. Without them the run keeps
    // the values it came with.
    if (!m_requests)
        return;
    run.logDir = m_dir;
    run.requestFiles = m_requests->segments();
    run.responseFiles = m_responses->segments();
}

} // namespace varnel
