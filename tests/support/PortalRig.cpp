/*
 * Sets up a running portal for a test: both public constructors delegate to the private one, which
 * fills the directory if needed, picks the router URL and then starts the server.
 */
#include "tests/support/PortalRig.h"

namespace varnel::test {

PortalRig::PortalRig(const QList<KnownAccount>& accounts, const QByteArray& routerUrl)
    : PortalRig(QString(), accounts, routerUrl)
{
}

PortalRig::PortalRig(const QString& programDir) : PortalRig(programDir, {}, QByteArray()) {}

// The server's options read dir.path() while members are still being initialized, so dir has to
// stay declared before server.
PortalRig::PortalRig(const QString& programDir, const QList<KnownAccount>& accounts,
                     const QByteArray& routerUrl)
    : server(VarnelServer::Options{programDir.isEmpty() ? dir.path() : programDir, 0,
                                   QStringLiteral("127.0.0.1")})
{
    if (programDir.isEmpty()) {
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), accounts);
    }
    server.settings().RouterURL = routerUrl.isEmpty() ? router.url() : routerUrl;
    server.startUp();
    server.refreshTimer().setIntervalMs(0);
    server.StartPortal();
}

} // namespace varnel::test
