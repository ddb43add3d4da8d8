#pragma once

#include "checks/FindingsReportRun.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

namespace varnel {

class TrafficLog;

// One log's lines appended to one file of the log folder ("requests.log"), for one run. The file the
// run finds there is rotated aside first, so the run's file holds the run's lines from its first line.
// When the file would grow past maxBytes it is rotated too: "requests.log" becomes "requests.log.1",
// ".1" becomes ".2", and so on, keeping keptFiles older files. A line longer than maxBytes still goes
// whole into a file of its own. The files are opened with O_NOFOLLOW: a link at the name is refused.
class LogFilesWriter
{
public:
    LogFilesWriter(QString dir, QString fileName, qint64 maxBytes, int keptFiles);
    ~LogFilesWriter();
    LogFilesWriter(const LogFilesWriter&) = delete;
    LogFilesWriter& operator=(const LogFilesWriter&) = delete;

    // Rotates the earlier file aside and creates the run's; firstLine is the run's number of the first
    // line that will be appended. An error text, or empty.
    QString open(qint64 firstLine);
    // Appends the lines of log numbered first to end - 1; after a failed write the file is closed and
    // failure() says why, once.
    void append(const TrafficLog& log, qint64 first, qint64 end);

    bool isWriting() const { return m_fd >= 0; }
    // Why writing stopped; empty while it goes on.
    const QString& failure() const { return m_failure; }
    QString path() const;
    // The files holding the run's lines, oldest first, named as they are now.
    QList<LogFileSegment> segments() const;

private:
    struct Segment
    {
        qint64 firstLine = 0;
        qint64 endLine = 0; // 0 while written
        int age = 0;        // how many rotations ago it was the current file
    };

    QString nameOfAge(int age) const;
    QString rotate();
    QString openCurrent();
    bool writeAll(const QByteArray& bytes);
    void fail(const QString& reason);

    QString m_dir;
    QString m_fileName;
    qint64 m_maxBytes;
    int m_keptFiles;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_nextLine = 1;
    QList<Segment> m_segments;
    QString m_failure;
};

} // namespace varnel
