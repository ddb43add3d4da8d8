/*
 * Takes each waiting socket from the TCP server and gives it to a new SimConnection, while m_open
 * counts the connections not yet finished.
 */
#include "tools/varnel-router-sim/SimServer.h"

#include "tools/varnel-router-sim/SimConnection.h"

#include <QTcpSocket>

namespace varnel::routersim {

SimServer::SimServer(RouterSimHandler& handler, LogSink log, QObject* parent)
    : QObject(parent), m_handler(handler), m_log(std::move(log))
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::acceptPending);
}

bool SimServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void SimServer::acceptPending()
{
    // One signal may stand for several waiting sockets, so the loop runs until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_open >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        auto* connection = new SimConnection(socket, m_handler, m_log, this);
        // The count falls only here, so a connection has to emit finished exactly once to give its
        // place back.
        connect(connection, &SimConnection::finished, this, [this] { --m_open; });
    }
}

} // namespace varnel::routersim
