#pragma once

#include <QFile>
#include <QObject>
#include <QString>

namespace varnel {

class TrafficLog;

// Appends the two traffic logs to requests.log and responses.log in a folder as they grow, for a run
// without a window (the logs themselves keep only their newest lines).
class LogFiles : public QObject
{
    Q_OBJECT

public:
    explicit LogFiles(QObject* parent = nullptr);

    // Creates the folder as needed and opens both files for appending; an error text, or empty.
    QString open(const QString& dir, TrafficLog& requestLog, TrafficLog& responseLog);

private:
    static void append(QFile& file, const QByteArrayList& lines);

    QFile m_requests;
    QFile m_responses;
};

} // namespace varnel
