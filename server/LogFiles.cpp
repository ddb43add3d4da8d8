#include "server/LogFiles.h"

#include "router/TrafficLog.h"

#include <QDir>

namespace varnel {

LogFiles::LogFiles(QObject* parent) : QObject(parent) {}

QString LogFiles::open(const QString& dir, TrafficLog& requestLog, TrafficLog& responseLog)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create the log folder %1").arg(dir);
    m_requests.setFileName(QDir(dir).filePath(QStringLiteral("requests.log")));
    m_responses.setFileName(QDir(dir).filePath(QStringLiteral("responses.log")));
    for (QFile* file : {&m_requests, &m_responses}) {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("Cannot open the log file %1: %2")
                .arg(file->fileName(), file->errorString());
    }
    connect(&requestLog, &TrafficLog::linesAppended, this,
            [this](const QByteArrayList& lines) { append(m_requests, lines); });
    connect(&responseLog, &TrafficLog::linesAppended, this,
            [this](const QByteArrayList& lines) { append(m_responses, lines); });
    return {};
}

void LogFiles::append(QFile& file, const QByteArrayList& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines) {
        text += line;
        text += '\n';
    }
    file.write(text);
    // A CI job reads the files while the run goes on, or after a kill.
    file.flush();
}

} // namespace varnel
