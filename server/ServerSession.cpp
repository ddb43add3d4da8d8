/*
 * Carries a server run from its options to its exit code. The constructor applies the options and
 * routes error texts; prepare, startUp and begin then bring up the parts, and finish belongs after
 * the event loop has ended. A first signal, the duration and a finished scenario all lead to
 * requestEnd, after which pollEnd waits a limited time for open router calls and quits. Start
 * failures are remembered on the way, and finish weighs them with the checks, the scenario and the
 * reports.
 */
#include "server/ServerSession.h"

#include "checks/CheckTable.h"
#include "core/ProgramDirectory.h"
#include "server/ScenarioRun.h"
#include "server/SessionReports.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace varnel {

namespace {

// The type a signal handler may write portably. The handler only counts; pollSignals acts on the
// count from the event loop.
volatile std::sig_atomic_t g_stopRequests = 0;

// The count stops at 2 because only none, one and more than one are told apart, so repeated
// signals cannot overflow it.
extern "C" void requestStop(int)
{
    if (g_stopRequests < 2)
        g_stopRequests = g_stopRequests + 1;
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
    // An option that was not given leaves the server's own setting in place.
    TSettings& settings = m_server.settings();
    if (m_options.routerUrl)
        settings.RouterURL = *m_options.routerUrl;
    if (m_options.redirPath)
        settings.RedirPath = *m_options.redirPath;
    if (m_options.loginPath)
        settings.LoginPath = *m_options.loginPath;
    if (m_options.interval)
        settings.Seconds = *m_options.interval;
    m_server.checks().settings() = m_options.checkSettings;

    // Standard error always, so a run without a screen still tells what went wrong.
    ErrorReport::setSink([this](const QString& text) {
        printErrorLine(text);
        if (m_secondSink)
            m_secondSink(text);
    });
    connect(&m_server.checks(), &RouterChecks::findingAdded, this, &ServerSession::onFinding);
    connect(&m_signalPoll, &QTimer::timeout, this, &ServerSession::pollSignals);
    connect(&m_endPoll, &QTimer::timeout, this, &ServerSession::pollEnd);
}

ServerSession::~ServerSession()
{
    // The sink captures this object, so it must be gone before the object is.
    ErrorReport::setSink({});
}

void ServerSession::printErrorLine(const QString& text)
{
    std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The scenario is loaded first, and a bad one keeps the log files from being opened, so an earlier
// run's logs are not rotated for nothing. The signal handlers are installed even on failure.
bool ServerSession::prepare()
{
    bool ok = true;
    if (!m_options.scenarioPath.isEmpty()) {
        QString error;
        // Checking names while loading makes a misspelt check an error at the start, not an
        // expectation that fails late in the run.
        if (auto scenario = Scenario::load(m_options.scenarioPath, &error, &isCheckName)) {
            m_scenario = std::make_unique<ScenarioRun>(m_server, std::move(*scenario), &printErrorLine);
            connect(m_scenario.get(), &ScenarioRun::finished, this, &ServerSession::requestEnd);
        } else {
            ErrorReport::show(error);
            ok = false;
        }
    }
    if (ok && !m_options.logDir.isEmpty()) {
        const QString error =
            m_logFiles.open(m_options.logDir, m_server.requestLog(), m_server.responseLog());
        if (!error.isEmpty()) {
            ErrorReport::show(error);
            ok = false;
        }
    }
    // The report is written on the way out; a signal handler may only count.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // A signal is noticed at the next poll, up to about 100 ms later.
    m_signalPoll.start(100);
    // A failure sticks: a later step that succeeds does not clear it, and finish then returns 2.
    m_startFailed = m_startFailed || !ok;
    return ok;
}

bool ServerSession::startUp()
{
    const bool ok = m_server.startUp();
    m_startFailed = m_startFailed || !ok;
    return ok;
}

void ServerSession::startPortal()
{
    m_server.StartPortal();
    // A CI job waits for this line before it sends its first request.
    printErrorLine(QStringLiteral("ready: the portal listens on %1:%2")
                       .arg(m_server.listenAddress(), QString::number(m_server.listeningPort())));
}

// Starting the portal is left to the caller's function, so success is read from isListening
// afterwards. A scenario needs the portal for its logins and has it started even without the start
// option.
bool ServerSession::begin(const std::function<void()>& startPortal)
{
    if (m_options.start || m_scenario) {
        startPortal();
        if (!m_server.isListening()) {
            m_startFailed = true;
            return false;
        }
    }
    if (m_scenario)
        m_scenario->start();
    // The duration counts from here, after the portal has started, and not from the start of the
    // program.
    if (m_options.duration)
        QTimer::singleShot(std::chrono::seconds(*m_options.duration), Qt::PreciseTimer, this,
                           &ServerSession::requestEnd);
    return true;
}

void ServerSession::pollSignals()
{
    if (g_stopRequests >= 2)
        QCoreApplication::quit(); // asked twice: no more grace
    else if (g_stopRequests == 1)
        requestEnd();
}

void ServerSession::requestEnd()
{
    // pollSignals calls this again at each poll after one signal. Without the guard the grace
    // clock would restart every time and might not run out.
    if (m_ending)
        return;
    m_ending = true;
    if (m_scenario)
        m_scenario->stop();
    m_server.refreshTimer().setIntervalMs(0);
    m_endClock.start();
    m_endPoll.start(20);
    // Checked at once, so a run with no call in flight does not wait for the first 20 ms tick.
    pollEnd();
}

void ServerSession::pollEnd()
{
    // The reply that arrives as the run ends is still checked.
    if (m_server.callsInFlight() == 0 || m_endClock.elapsed() >= kEndGrace.count()) {
        m_endPoll.stop();
        QCoreApplication::quit();
    }
}

// The comparison is exact, including upper and lower case.
bool ServerSession::isCheckName(QByteArrayView name)
{
    for (const CheckSpec& spec : kCheckTable) {
        if (spec.name == name)
            return true;
    }
    return false;
}

QString ServerSession::summaryLine(const Finding& f)
{
    // One arg() for all: the evidence holds the router's and browsers' text, and a chained arg() would
    // fill a "%1" in it again.
    return QStringLiteral("%1 %2 %3 #%4 at %5: %6 (response log line %7)")
        .arg(QLatin1String(verdictName(f.verdict)), QLatin1String(f.check), QLatin1String(f.call),
             QString::number(f.callNumber), f.time.toString(Qt::ISODateWithMs), f.evidence,
             QString::number(f.responseLine));
}

void ServerSession::onFinding(const Finding& finding)
{
    // The window shows them on its Router checks page.
    if (m_options.headless && finding.verdict != Verdict::Pass)
        printErrorLine(summaryLine(finding));
}

namespace {

// "1 fault", "2 faults": the verdict's reasons are read by people.
QString counted(qint64 n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace

// An empty list means the run passed, so each condition added here also changes the exit code that
// finish returns.
QStringList ServerSession::failedBecause() const
{
    const RouterChecks& checks = m_server.checks();
    QStringList reasons;
    if (const qint64 faults = checks.count(Verdict::Fault))
        reasons.append(counted(faults, QStringLiteral("fault"), QStringLiteral("faults")));
    // Warnings count against the run only in strict mode; otherwise they show in the totals alone.
    if (const qint64 warnings = checks.count(Verdict::Warning); warnings && m_options.strict)
        reasons.append(counted(warnings, QStringLiteral("warning"), QStringLiteral("warnings")) +
                       QStringLiteral(" (--strict)"));
    // Without this a run that never reached the router would pass with nothing tested.
    if (checks.callCount() == 0)
        reasons.append(QStringLiteral("no router call was checked"));
    if (const qint64 waiting = m_server.abandonedCalls())
        reasons.append(counted(waiting, QStringLiteral("router call"), QStringLiteral("router calls")) +
                       QStringLiteral(" still waiting at the end"));
    // A scenario can give two reasons, one for its failed steps and one for where it stopped.
    // unfinishedLine returns 0 when it came to its end, which adds nothing.
    if (m_scenario) {
        if (const qsizetype failed = m_scenario->failures().size())
            reasons.append(
                counted(failed, QStringLiteral("scenario step"), QStringLiteral("scenario steps")) +
                QStringLiteral(" failed"));
        if (const int line = m_scenario->unfinishedLine())
            reasons.append(QStringLiteral("the scenario ended before its line %1").arg(line));
    }
    return reasons;
}

bool ServerSession::writeReports()
{
    const QStringList errors =
        writeSessionReports(m_server, m_logFiles, m_options.reportPaths, m_options.duration);
    for (const QString& error : errors)
        printErrorLine(error);
    return errors.isEmpty();
}

QString ServerSession::writeReport(const QString& path)
{
    // One path gives at most its own error of interest here: value(0) is the first error text, or
    // an empty string when the list is empty.
    return writeSessionReports(m_server, m_logFiles, {path}, m_options.duration).value(0);
}

// Returns 2 when the start failed or a report could not be written, even if the checks failed as
// well; otherwise 1 for a failed verdict and 0 for a pass.
int ServerSession::finish()
{
    m_signalPoll.stop();
    m_endPoll.stop();
    // A second signal quits without passing through requestEnd again, and other ways out of the
    // event loop may skip it entirely, so the scenario is stopped here too.
    if (m_scenario)
        m_scenario->stop();
    const RouterChecks& checks = m_server.checks();
    printErrorLine(QStringLiteral("router checks: %1 calls, %2 passes, %3 warnings, %4 faults")
                       .arg(checks.callCount())
                       .arg(checks.count(Verdict::Pass))
                       .arg(checks.count(Verdict::Warning))
                       .arg(checks.count(Verdict::Fault)));
    const QStringList reasons = failedBecause();
    printErrorLine(reasons.isEmpty()
                       ? QStringLiteral("verdict: pass")
                       : QStringLiteral("verdict: fail: ") + reasons.join(QStringLiteral("; ")));
    // Written after the verdict is printed, so the verdict reaches standard error even when a
    // report cannot be saved.
    const bool reportsWritten = writeReports();
    if (m_startFailed || !reportsWritten)
        return 2;
    return reasons.isEmpty() ? 0 : 1;
}

} // namespace varnel
