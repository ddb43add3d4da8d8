#pragma once

#include "server/LogFiles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace varnel {

struct Finding;
class VarnelServer;

// The program without a window, as a router's CI runs it: every warning and fault of the router checks
// as one line on standard error, the logs appended to files, an end after a given time or at SIGINT /
// SIGTERM, and an exit status that tells whether a check found a fault.
class ServerSession : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString logDir;             // empty: no log files
        std::optional<int> seconds; // run this long, then end
        QString reportPath;         // empty: no report
    };

    ServerSession(VarnelServer& server, Options options, QObject* parent = nullptr);

    // Opens the log files and arms the end; an error text, or empty.
    QString prepare();
    // After the event loop: the report and the summary line; returns the exit status (0 no fault,
    // 1 a fault, 2 when the report could not be written).
    int finish();

    // The one-line form of a finding that standard error shows.
    static QString summaryLine(const Finding& finding);

private:
    void onFinding(const Finding& finding);
    void pollSignals();

    VarnelServer& m_server;
    Options m_options;
    LogFiles m_logFiles;
    QTimer m_signalPoll;
};

} // namespace varnel
