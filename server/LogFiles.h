#pragma once

#include "server/LogFilesWriter.h"

#include <QObject>
#include <QString>

#include <memory>

namespace varnel {

class TrafficLog;
struct FindingsReportRun;

// Appends the two traffic logs to requests.log and responses.log in a folder as they grow (the logs
// themselves keep only their newest lines). Each run gets its own files, the earlier run's rotated aside,
// so a line reference of the run counts from its file's start; each file is bounded, rotated when full
// (LogFilesWriter). A file that can no longer be written is said once through ErrorReport, and the run
// goes on without it.
class LogFiles : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kDefaultMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kDefaultKeptFiles = 4; // requests.log.1 to requests.log.4

    explicit LogFiles(QObject* parent = nullptr);
    ~LogFiles() override;

    // Before open.
    void setLimits(qint64 maxFileBytes, int keptFiles);

    // Creates the folder as needed and opens both files; an error text, or empty.
    QString open(const QString& dir, TrafficLog& requestLog, TrafficLog& responseLog);

    // Where the report's line references stand in the folder.
    void describe(FindingsReportRun& run) const;

private:
    void append(LogFilesWriter& writer, const TrafficLog& log, qint64 first, qint64 end);

    QString m_dir;
    qint64 m_maxFileBytes = kDefaultMaxFileBytes;
    int m_keptFiles = kDefaultKeptFiles;
    std::unique_ptr<LogFilesWriter> m_requests;
    std::unique_ptr<LogFilesWriter> m_responses;
};

} // namespace varnel
