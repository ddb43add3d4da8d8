#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace varnel::routersim {

class RouterSimHandler;

// Accepts router calls on one address and hands each connection to a SimConnection.
class SimServer : public QObject
{
    Q_OBJECT

public:
    // More simultaneous connections than this are closed at once.
    static constexpr int kMaxConnections = 256;

    using LogSink = std::function<void(const QByteArray& line)>;

    SimServer(RouterSimHandler& handler, LogSink log, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void acceptPending();

    RouterSimHandler& m_handler;
    LogSink m_log;
    QTcpServer m_server;
    int m_open = 0;
};

} // namespace varnel::routersim
