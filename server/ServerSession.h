#pragma once

#include "core/ErrorReport.h"
#include "server/LogFiles.h"
#include "server/SessionOptions.h"
#include "server/VarnelServer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace varnel {

struct Finding;

// One run of the program, with or without its window: the server built from the options, the settings'
// starting values, the log files, the end after a given time (and, without a window, at SIGINT /
// SIGTERM), the report, and every error line on standard error. The window adds its error box as a
// second sink; everything else is the same on both paths.
class ServerSession : public QObject
{
    Q_OBJECT

public:
    explicit ServerSession(SessionOptions options, QObject* parent = nullptr);
    ~ServerSession() override;

    VarnelServer& server() { return m_server; }
    const SessionOptions& options() const { return m_options; }

    // "varnel-testserver: <text>" on standard error: the one form of every error line.
    static void printErrorLine(const QString& text);
    // Errors shown through ErrorReport go to standard error and, when set, to this sink too.
    void setSecondSink(ErrorReport::Sink sink) { m_secondSink = std::move(sink); }

    // Opens the log files and arms the end; an error text, or empty.
    QString prepare();
    // Start-up of the server; its errors go through the sinks. Whether every step succeeded.
    bool startUp() { return m_server.startUp(); }
    // After the event loop: the report (and without a window the summary line); returns the exit status
    // (0 no fault, 1 a fault, 2 when the report could not be written).
    int finish();

    // The one-line form of a finding that standard error shows.
    static QString summaryLine(const Finding& finding);

private:
    void onFinding(const Finding& finding);
    void pollSignals();

    SessionOptions m_options;
    VarnelServer m_server;
    ErrorReport::Sink m_secondSink;
    LogFiles m_logFiles;
    QTimer m_signalPoll;
};

} // namespace varnel
