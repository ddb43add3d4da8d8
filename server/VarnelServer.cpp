/*
 * Joins the portal, the login flow, the router calls, the refresh timer and the checks, and runs
 * their entry points. A browser request goes from the listener through the dispatch hook to the
 * login flow; timer ticks and manual logouts start their own flows, and each of these is counted
 * while it runs. Finished router calls come back through the observer interface and go on to the
 * checks.
 */
#include "server/VarnelServer.h"

#include "core/AccountsFile.h"
#include "core/ErrorReport.h"
#include "core/ProgramDirectory.h"

#include <QFileInfo>

namespace varnel {

template <typename F> void VarnelServer::inFlight(F&& flow)
{
    // The destructor lowers the count, so it also comes right when the flow leaves by an
    // exception.
    struct Count
    {
        int& n;
        explicit Count(int& counter) : n(counter) { ++n; }
        ~Count() { --n; }
    } count(m_inFlight);
    flow();
}

VarnelServer::VarnelServer(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_templates(m_settings),
      m_regional(RegionalSettings::fromProcessLocale()), m_router(m_settings, m_requestLog, m_responseLog),
      m_login(m_table, m_router, m_templates, m_regional), m_dispatch(m_settings, m_requestLog, m_templates),
      m_portal(m_listener, m_options.programDir, m_options.port), m_refresh(m_table, m_router),
      m_logout(m_table, m_router)
{
    m_router.setObserver(this);
    m_portal.setListenAddress(QHostAddress(m_options.listenAddress));
    m_dispatch.setLoginRoute([this](HttpConnection& client, const QByteArray& params) {
        inFlight([&] { m_login.run(client, params); });
    });
    m_listener.setHook(m_dispatch.hook());
    connect(&m_refreshTimer, &RefreshTimer::timeout, this, &VarnelServer::onRefreshTick);
}

VarnelServer::~VarnelServer()
{
    // Runs before the members are destroyed, while the listener, dispatch and login flow still
    // exist.
    m_portal.StopPortal();
}

bool VarnelServer::startUp()
{
    return runReportingErrors([this] {
        seedProgramDirectory(m_options.programDir);
        m_templates.LoadTemplates(m_options.programDir);
        // Reads Seconds as it stands now, so a starting value must be in the settings before
        // startUp().
        m_refreshTimer.applySeconds(m_settings.Seconds);
        // Joined without a separator, so programDir has to end in '/'.
        const QString accountsPath = m_options.programDir + QLatin1String(AccountsFile::kFileName);
        m_table.LoadAccountTable(accountsPath);
        // Start-up goes on with seven empty slots; without this line nothing says why every login fails.
        if (!QFileInfo::exists(accountsPath))
            ErrorReport::show(QStringLiteral("There is no accounts file \"%1\", so every login is refused; "
                                             "write one with varnel-accounts example \"%1\" and start again")
                                  .arg(accountsPath));
    });
}

quint16 VarnelServer::listeningPort() const
{
    return m_listener.serverPort();
}

void VarnelServer::applyInterval(qint32 seconds)
{
    m_refreshTimer.applySeconds(seconds);
}

void VarnelServer::logout(int row)
{
    // Errors are reported inside the count: the logout stays in flight until that is done.
    inFlight([this, row] { runReportingErrors([this, row] { m_logout.Delete1Click(row); }); });
}

void VarnelServer::reloadRegionalSettings()
{
    m_regional = RegionalSettings::fromProcessLocale();
}

void VarnelServer::onRefreshTick()
{
    inFlight([this] { runReportingErrors([this] { m_refresh.Timer_UpdateTimer(); }); });
}

void VarnelServer::routerCallFinished(const RouterCallRecord& call)
{
    // An abandoned call is counted and still handed to m_checks like the others.
    if (call.outcome == RouterCallRecord::Outcome::Abandoned)
        ++m_abandoned;
    m_checks.routerCallFinished(call);
}

} // namespace varnel
