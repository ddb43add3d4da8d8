#include "server/ServerSession.h"

#include "checks/FindingsReport.h"
#include "core/ProgramDirectory.h"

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

VarnelServer::Options serverOptions(const SessionOptions& options)
{
    VarnelServer::Options result;
    result.programDir = programDirectory(options.dir);
    result.port = options.port;
    result.listenAddress = options.listenAddress;
    return result;
}

} // namespace

ServerSession::ServerSession(SessionOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_server(serverOptions(m_options))
{
    TSettings& settings = m_server.settings();
    if (m_options.routerUrl)
        settings.RouterURL = *m_options.routerUrl;
    if (m_options.redirPath)
        settings.RedirPath = *m_options.redirPath;
    if (m_options.loginPath)
        settings.LoginPath = *m_options.loginPath;
    if (m_options.interval)
        settings.Seconds = *m_options.interval;

    // Standard error always, so a run without a screen still tells what went wrong.
    ErrorReport::setSink([this](const QString& text) {
        printErrorLine(text);
        if (m_secondSink)
            m_secondSink(text);
    });
    if (m_options.headless)
        connect(&m_server.checks(), &RouterChecks::findingAdded, this, &ServerSession::onFinding);
}

ServerSession::~ServerSession()
{
    ErrorReport::setSink({});
}

void ServerSession::printErrorLine(const QString& text)
{
    std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString ServerSession::prepare()
{
    if (!m_options.logDir.isEmpty()) {
        const QString error =
            m_logFiles.open(m_options.logDir, m_server.requestLog(), m_server.responseLog());
        if (!error.isEmpty())
            return error;
    }
    if (m_options.duration)
        QTimer::singleShot(std::chrono::seconds(*m_options.duration), this, [] { QCoreApplication::quit(); });
    if (m_options.headless) {
        // The report is written on the way out; a signal handler may only set a flag.
        std::signal(SIGINT, requestStop);
        std::signal(SIGTERM, requestStop);
        connect(&m_signalPoll, &QTimer::timeout, this, &ServerSession::pollSignals);
        m_signalPoll.start(200);
    }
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
        printErrorLine(summaryLine(finding));
}

int ServerSession::finish()
{
    m_signalPoll.stop();
    const RouterChecks& checks = m_server.checks();
    if (m_options.headless)
        printErrorLine(QStringLiteral("router checks: %1 calls, %2 passes, %3 warnings, %4 faults")
                           .arg(checks.callCount())
                           .arg(checks.count(Verdict::Pass))
                           .arg(checks.count(Verdict::Warning))
                           .arg(checks.count(Verdict::Fault)));
    bool reportWritten = true;
    if (!m_options.reportPath.isEmpty()) {
        const QString error = FindingsReport::write(checks, m_options.reportPath);
        if (!error.isEmpty()) {
            printErrorLine(error);
            reportWritten = false;
        }
    }
    if (!m_options.headless)
        return 0;
    if (!reportWritten)
        return 2;
    return checks.count(Verdict::Fault) > 0 ? 1 : 0;
}

} // namespace varnel
