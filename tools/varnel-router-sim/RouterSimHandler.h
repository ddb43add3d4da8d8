#pragma once

#include "tools/varnel-router-sim/ClientRegistry.h"
#include "tools/varnel-router-sim/SimFaults.h"
#include "tools/varnel-router-sim/SimReply.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

namespace varnel::routersim {

class RouterQuery;

// Answers the router's XML entries from the client registry and lets the registry's time follow the clock.
class RouterSimHandler
{
public:
    using LogSink = std::function<void(const QByteArray& line)>;

    RouterSimHandler(ClientRegistry& registry, LogSink log, SimFaults faults = {});

    SimReply handle(const QByteArray& method, const QByteArray& path, const QByteArray& query);
    // Advances the registry to now; dropped clients are logged.
    void catchUp();

private:
    SimReply addUser(const RouterQuery& query);
    SimReply delUser(const RouterQuery& query);
    SimReply listUsers() const;
    SimReply withFaults(SimReply reply) const;

    ClientRegistry& m_registry;
    LogSink m_log;
    SimFaults m_faults;
    QList<OnlineClient> m_sticky; // logged out, yet listed (sticky-client)
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
};

} // namespace varnel::routersim
