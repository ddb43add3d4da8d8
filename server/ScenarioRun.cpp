/*
 * Drives the steps of a scenario one after another from the event loop. runNext takes steps until
 * it meets a wait, arms the timer and returns; the timeout calls it again at the next step. Other
 * steps may run a nested event loop, in which this object can be stopped or destroyed, so
 * m_stopped and the shared alive flag are tested afterwards. A failed step is recorded and
 * reported, and the run goes on with the next one.
 */
#include "server/ScenarioRun.h"

#include "checks/FindingCase.h"
#include "platform/Text8.h"
#include "platform/http/HttpClient.h"
#include "router/PercentEncode.h"
#include "router/RouterCalls.h"
#include "server/VarnelServer.h"

namespace varnel {

namespace {

// A login waits for the router's reply, which has its own time limit.
constexpr std::chrono::milliseconds kLoginTimeLimit = 3 * kRouterCallTimeLimit;

} // namespace

ScenarioRun::ScenarioRun(VarnelServer& server, Scenario scenario, Report report, QObject* parent)
    : QObject(parent), m_server(server), m_scenario(std::move(scenario)), m_report(std::move(report))
{
    // One timeout for each wait: a repeating timer would call runNext again in the middle of a
    // later step.
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &ScenarioRun::runNext);
}

// runNext and login hold their own references to the flag, so they can still read it after this
// object is gone.
ScenarioRun::~ScenarioRun()
{
    *m_alive = false;
}

void ScenarioRun::start()
{
    // The first step runs from the event loop, not inside the caller's start(), which returns at
    // once.
    QTimer::singleShot(0, this, &ScenarioRun::runNext);
}

// A step already running is not interrupted. A pending wait is dropped, and finished() is not
// emitted after this.
void ScenarioRun::stop()
{
    m_stopped = true;
    m_wait.stop();
}

int ScenarioRun::unfinishedLine() const
{
    if (isFinished())
        return 0;
    // m_next is advanced before a step runs, so the running step is the one before it. With the
    // second of three steps running, m_next is 2 and the index is 1.
    const qsizetype at = m_busy ? m_next - 1 : m_next;
    return m_scenario.steps().at(std::min(at, m_scenario.steps().size() - 1)).line;
}

void ScenarioRun::runNext()
{
    // Each step but a wait runs to its end in one go (its router call waits in a nested loop).
    while (!m_stopped && m_next < m_scenario.steps().size()) {
        // A copy, because the scenario it comes from can be destroyed with this object while the
        // step runs.
        const ScenarioStep step = m_scenario.steps().at(m_next++);
        if (step.kind == ScenarioStep::Kind::Wait) {
            m_wait.start(step.wait);
            return;
        }
        m_busy = true;
        // Taken as a local before the step, since the member itself cannot be read once the object
        // is destroyed.
        const std::shared_ptr<bool> alive = m_alive;
        switch (step.kind) {
        case ScenarioStep::Kind::Login:
            login(step);
            break;
        case ScenarioStep::Kind::Logout:
            logout(step);
            break;
        case ScenarioStep::Kind::Refresh:
            m_server.refreshNow();
            break;
        case ScenarioStep::Kind::Expect:
            expect(step);
            break;
        case ScenarioStep::Kind::Wait:
            break;
        }
        // Must come before any member is touched, m_busy included.
        if (!*alive)
            return;
        m_busy = false;
    }
    if (!m_stopped)
        emit finished();
}

// The search starts at row 1, so row 0 never matches. An empty account name matches nothing, and
// of duplicate names the first row wins.
int ScenarioRun::rowOf(const QByteArray& account) const
{
    const AccountTable& table = m_server.table();
    for (int row = 1; row < table.rowCount(); ++row) {
        if (!account.isEmpty() && table.account(row).UserName == account)
            return row;
    }
    return -1;
}

void ScenarioRun::login(const ScenarioStep& step)
{
    const int row = rowOf(step.account);
    if (row < 0) {
        fail(step, QStringLiteral("no account %1 in the accounts file").arg(QString::fromUtf8(step.account)));
        return;
    }
    // As a browser sends it: to the portal's login path on the address it listens on.
    QString host = m_server.listenAddress();
    // The any-address is one to listen on, not one to connect to; loopback reaches the same
    // listener.
    if (QHostAddress(host) == QHostAddress::AnyIPv4)
        host = QStringLiteral("127.0.0.1");
    // The values are encoded because a raw '&' in a password would begin another parameter.
    const QByteArray url = "http://" + host.toLatin1() + ':' + QByteArray::number(m_server.listeningPort()) +
                           trim8(m_server.settings().LoginPath) +
                           "?userlogin=" + PercentEncode(step.account) +
                           "&userpass=" + PercentEncode(step.password) + "&mac=" + PercentEncode(step.mac) +
                           "&ip=" + PercentEncode(step.ip) + "&device=" + PercentEncode(step.device);
    HttpClient client;
    client.setTimeLimit(kLoginTimeLimit);
    const std::shared_ptr<bool> alive = m_alive;
    client.get(url);
    // The flag is tested first because m_stopped is a member. A login cut short by the end of the
    // run is not counted as a failed step.
    if (!*alive || m_stopped)
        return;
    if (client.outcome() != HttpClient::Outcome::Complete)
        fail(step, QStringLiteral("the portal did not answer the login"));
    else if (!m_server.table().isOnline(row))
        fail(step, QStringLiteral("%1 was not logged in").arg(QString::fromUtf8(step.account)));
}

void ScenarioRun::logout(const ScenarioStep& step)
{
    const int row = rowOf(step.account);
    if (row < 0) {
        fail(step, QStringLiteral("no account %1 in the accounts file").arg(QString::fromUtf8(step.account)));
        return;
    }
    // Logging out an offline account is a failed step, not a silent success.
    if (!m_server.table().isOnline(row)) {
        fail(step, QStringLiteral("%1 is not online, so there is nothing to log out")
                       .arg(QString::fromUtf8(step.account)));
        return;
    }
    m_server.logout(row);
}

void ScenarioRun::expect(const ScenarioStep& step)
{
    // The cases count every call, also passes past the findings kept.
    qint64 passes = 0, warnings = 0, faults = 0;
    for (const FindingCase& c : m_server.checks().cases()) {
        if (c.check != step.check)
            continue;
        passes += c.count(Verdict::Pass);
        warnings += c.count(Verdict::Warning);
        faults += c.count(Verdict::Fault);
    }
    const QString check = QString::fromUtf8(step.check);
    const QString seen =
        QStringLiteral("%1 passes, %2 warnings, %3 faults so far")
            .arg(QString::number(passes), QString::number(warnings), QString::number(faults));
    // A pass needs at least one pass and nothing worse; a fail needs one warning or fault,
    // whatever else was seen. A check that has not run yet meets neither, while 5 passes and 1
    // warning meet "fail".
    if (step.expectPass && (passes == 0 || warnings + faults > 0))
        fail(step, QStringLiteral("expected %1 to pass: %2").arg(check, seen));
    else if (!step.expectPass && warnings + faults == 0)
        fail(step, QStringLiteral("expected %1 to fail: %2").arg(check, seen));
}

void ScenarioRun::fail(const ScenarioStep& step, const QString& what)
{
    // Both values go into one arg() call, since the text can hold a "%1" from the scenario file
    // that a second call would fill.
    const QString text = QStringLiteral("scenario line %1: %2").arg(QString::number(step.line), what);
    m_failures.append(text);
    if (m_report)
        m_report(text);
}

} // namespace varnel
