#include "server/ServerSession.h"

#include "checks/FindingsReport.h"
#include "server/VarnelServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace varnel {

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void requestStop(int)
{
    g_stopRequested = 1;
}

void printLine(const QString& text)
{
    std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

ServerSession::ServerSession(VarnelServer& server, Options options, QObject* parent)
    : QObject(parent), m_server(server), m_options(std::move(options))
{
    connect(&m_server.checks(), &RouterChecks::findingAdded, this, &ServerSession::onFinding);
}

QString ServerSession::prepare()
{
    if (!m_options.logDir.isEmpty()) {
        const QString error =
            m_logFiles.open(m_options.logDir, m_server.requestLog(), m_server.responseLog());
        if (!error.isEmpty())
            return error;
    }
    if (m_options.seconds)
        QTimer::singleShot(std::chrono::seconds(*m_options.seconds), this, [] { QCoreApplication::quit(); });
    // The report is written on the way out; a signal handler may only set a flag.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    connect(&m_signalPoll, &QTimer::timeout, this, &ServerSession::pollSignals);
    m_signalPoll.start(200);
    return {};
}

void ServerSession::pollSignals()
{
    if (g_stopRequested)
        QCoreApplication::quit();
}

QString ServerSession::summaryLine(const Finding& f)
{
    return QStringLiteral("%1 %2 %3 #%4 at %5: %6 (response log line %7)")
        .arg(QLatin1String(verdictName(f.verdict)), QLatin1String(f.check), QLatin1String(f.call))
        .arg(f.callNumber)
        .arg(f.time.toString(Qt::ISODateWithMs), f.evidence)
        .arg(f.responseLine);
}

void ServerSession::onFinding(const Finding& finding)
{
    if (finding.verdict != Verdict::Pass)
        printLine(summaryLine(finding));
}

int ServerSession::finish()
{
    m_signalPoll.stop();
    const RouterChecks& checks = m_server.checks();
    printLine(QStringLiteral("router checks: %1 calls, %2 passes, %3 warnings, %4 faults")
                  .arg(checks.callCount())
                  .arg(checks.count(Verdict::Pass))
                  .arg(checks.count(Verdict::Warning))
                  .arg(checks.count(Verdict::Fault)));
    if (!m_options.reportPath.isEmpty()) {
        const QString error = FindingsReport::write(checks, m_options.reportPath);
        if (!error.isEmpty()) {
            printLine(error);
            return 2;
        }
    }
    return checks.count(Verdict::Fault) > 0 ? 1 : 0;
}

} // namespace varnel
