#pragma once

#include "checks/RouterChecks.h"
#include "core/AccountTable.h"
#include "core/RefreshTimer.h"
#include "core/TSettings.h"
#include "platform/http/HttpListener.h"
#include "portal/LoginFlow.h"
#include "portal/PageTemplates.h"
#include "portal/PortalDispatch.h"
#include "portal/RegionalSettings.h"
#include "router/ManualLogout.h"
#include "router/RouterCallObserver.h"
#include "router/RouterCalls.h"
#include "router/StatusRefresh.h"
#include "router/TrafficLog.h"
#include "server/PortalControl.h"

#include <QObject>
#include <QString>

namespace varnel {

// Everything the test server is, but its window: settings, logs, account table, templates, the portal
// listener with its dispatch and login flow, the router calls, the refresh timer and the logout.
class VarnelServer : public QObject, private RouterCallObserver
{
    Q_OBJECT

public:
    struct Options
    {
        QString programDir; // ends in '/'
        quint16 port = 80;
        QString listenAddress = QStringLiteral("0.0.0.0"); // every local IPv4 address
    };

    explicit VarnelServer(Options options, QObject* parent = nullptr);
    ~VarnelServer() override;

    // Start-up after the program directory: an installed program's first pages, templates, refresh
    // interval, account table. Stops at the first step that fails and shows its error; returns whether
    // every step succeeded.
    bool startUp();

    void StartPortal() { m_portal.StartPortal(); }
    void StopPortal() { m_portal.StopPortal(); }
    bool isListening() const { return m_portal.isListening(); }
    quint16 listeningPort() const;
    // Browser connections the portal holds open now.
    qsizetype openConnections() const { return m_listener.connectionCount(); }

    // The interval rule with a new value of the Seconds setting.
    void applyInterval(qint32 seconds);
    // Delete1Click on an account row; an error goes to the error box.
    void logout(int row);
    // Re-reads the regional settings of the process locale.
    void reloadRegionalSettings();
    // One status refresh now, as a tick of the refresh timer runs it.
    void refreshNow() { onRefreshTick(); }

    // Logins, logouts and refreshes that are waiting for the router now.
    int callsInFlight() const { return m_inFlight; }
    // Router calls cut short because the program ended while they waited (they are not checked).
    qint64 abandonedCalls() const { return m_abandoned; }

    const QString& programDir() const { return m_options.programDir; }
    const QString& listenAddress() const { return m_options.listenAddress; }
    TSettings& settings() { return m_settings; }
    AccountTable& table() { return m_table; }
    TrafficLog& requestLog() { return m_requestLog; }
    TrafficLog& responseLog() { return m_responseLog; }
    RegionalSettings& regional() { return m_regional; }
    RouterCalls& router() { return m_router; }
    RefreshTimer& refreshTimer() { return m_refreshTimer; }
    StatusRefresh& statusRefresh() { return m_refresh; }
    LoginFlow& loginFlow() { return m_login; }
    // Watches every router call; never changes one.
    RouterChecks& checks() { return m_checks; }
    const RouterChecks& checks() const { return m_checks; }

private:
    void onRefreshTick();
    void routerCallFinished(const RouterCallRecord& call) override;
    // Counts a flow as in flight for its lifetime.
    template <typename F> void inFlight(F&& flow);

    Options m_options;
    TSettings m_settings;
    TrafficLog m_requestLog;
    TrafficLog m_responseLog;
    AccountTable m_table;
    PageTemplates m_templates;
    RegionalSettings m_regional;
    RouterChecks m_checks; // outlives the calls that report to it
    RouterCalls m_router;
    LoginFlow m_login;
    PortalDispatch m_dispatch;
    HttpListener m_listener;
    PortalControl m_portal;
    StatusRefresh m_refresh;
    ManualLogout m_logout;
    RefreshTimer m_refreshTimer;
    int m_inFlight = 0;
    qint64 m_abandoned = 0;
};

} // namespace varnel
