#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace varnel {

// A stretch of one log's lines kept in one file of the log folder: the log's lines from firstLine (counted
// from 1 for the run) to endLine - 1 are that file's lines from its first.
struct LogFileSegment
{
    qint64 firstLine = 1;
    qint64 endLine = 0; // 0 while the file is still being written
    QString fileName;   // within the log folder, as it is named now; empty once rotated away
};

// What the reports say about the run beside the findings: enough for a CI system to tell runs apart and
// to rerun one the same way.
struct FindingsReportRun
{
    QString programVersion;
    QString hostname;
    QString routerUrl;
    qint64 intervalSeconds = 0;
    std::optional<qint64> durationSeconds; // the run length asked for, if any
    QDateTime start;
    QDateTime end;
    QString logDir; // empty without log files
    QList<LogFileSegment> requestFiles;
    QList<LogFileSegment> responseFiles;

    // The run's wall time in seconds.
    double seconds() const { return start.isValid() && end.isValid() ? start.msecsTo(end) / 1000.0 : 0; }
};

} // namespace varnel
