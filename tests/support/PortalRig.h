#pragma once

#include "server/VarnelServer.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/TempProgramDir.h"

namespace varnel::test {

// A portal in this process, listening on 127.0.0.1, with a fake router as its router and no refresh
// ticks: started up and listening once constructed.
class PortalRig
{
public:
    // The shipped pages and these accounts in a fresh program directory; routerUrl, when given, replaces
    // the fake router's URL.
    explicit PortalRig(const QList<KnownAccount>& accounts, const QByteArray& routerUrl = QByteArray());
    // A program directory the test prepared itself.
    explicit PortalRig(const QString& programDir);

    quint16 port() const { return server.listeningPort(); }
    QByteArray cell(AccountTable::Column column, int row) { return server.table().cell(column, row); }

    TempProgramDir dir; // the fresh program directory (unused with a prepared one)
    FakeRouter router;
    VarnelServer server;

private:
    PortalRig(const QString& programDir, const QList<KnownAccount>& accounts, const QByteArray& routerUrl);
};

} // namespace varnel::test
