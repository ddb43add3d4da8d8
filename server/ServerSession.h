#pragma once

#include "core/ErrorReport.h"
#include "server/LogFiles.h"
#include "server/SessionOptions.h"
#include "server/VarnelServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace varnel {

struct Finding;
class ScenarioRun;

// One run of the program, with or without its window: the server built from the options, the settings'
// starting values, the log files, the scenario, the end (after a given time, at the scenario's end, at
// SIGINT / SIGTERM), the reports, the exit status, and every error line on standard error. The window
// adds its error box as a second sink; everything else is the same on both paths.
class ServerSession : public QObject
{
    Q_OBJECT

public:
    // How long calls still waiting for the router may take once the end is asked for.
    static constexpr std::chrono::milliseconds kEndGrace{2000};

    explicit ServerSession(SessionOptions options, QObject* parent = nullptr);
    ~ServerSession() override;

    VarnelServer& server() { return m_server; }
    const SessionOptions& options() const { return m_options; }

    // "varnel-testserver: <text>" on standard error: the one form of every error line.
    static void printErrorLine(const QString& text);
    // Errors shown through ErrorReport go to standard error and, when set, to this sink too.
    void setSecondSink(ErrorReport::Sink sink) { m_secondSink = std::move(sink); }

    // Loads the scenario, opens the log files and takes SIGINT / SIGTERM as the end. False when one of
    // them failed (said through the sinks).
    bool prepare();
    // Start-up of the server; its errors go through the sinks. Whether every step succeeded.
    bool startUp();
    // StartPortal, and the "ready" line once the portal listens. Throws its Error.
    void startPortal();
    // After start-up: starts the portal through startPortal (the window's button, or startPortal() itself)
    // when asked to or when a scenario runs, then the scenario and the time limit. False when the portal
    // was to start and does not listen.
    bool begin(const std::function<void()>& startPortal);
    // No further refreshes or scenario steps; calls in flight get kEndGrace, then the event loop ends.
    void requestEnd();
    // After the event loop: the summary and verdict lines, the reports; returns the exit status (0 when
    // calls were checked and passed, 1 when the verdict fails, 2 for a failed start or report).
    int finish();
    // Writes one report of the run now (the window's "Save report"), describing the run as the reports
    // at the end do. The error line, empty when the report was written.
    QString writeReport(const QString& path);

    // Whether a router check has this name ("time-left").
    static bool isCheckName(QByteArrayView name);
    // The one-line form of a finding that standard error shows.
    static QString summaryLine(const Finding& finding);

private:
    void onFinding(const Finding& finding);
    void pollSignals();
    void pollEnd();
    QStringList failedBecause() const;
    bool writeReports();

    SessionOptions m_options;
    VarnelServer m_server;
    ErrorReport::Sink m_secondSink;
    LogFiles m_logFiles;
    std::unique_ptr<ScenarioRun> m_scenario;
    QTimer m_signalPoll;
    QTimer m_endPoll;
    QElapsedTimer m_endClock;
    bool m_ending = false;
    bool m_startFailed = false;
};

} // namespace varnel
