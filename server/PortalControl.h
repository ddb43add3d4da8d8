#pragma once

#include <QHostAddress>
#include <QString>

namespace varnel {

class HttpListener;

// Starts and stops the portal listener with its fixed configuration: every local IPv4 address, the given
// port, the listener's backlog (HttpListener::kListenBacklog), no client limit, documents from
// programDir + "www".
class PortalControl
{
public:
    PortalControl(HttpListener& listener, QString programDir, quint16 port);

    // Tests listen on loopback only.
    void setListenAddress(const QHostAddress& address) { m_address = address; }

    // Already listening: nothing happens. Throws Error "Cannot listen on port <port>: <reason>" when the
    // listener cannot start; it then is not listening.
    void StartPortal();
    // Not listening: nothing happens. Otherwise stops accepting, then aborts every open connection,
    // most recently accepted first.
    void StopPortal();
    bool isListening() const;

private:
    HttpListener& m_listener;
    QString m_programDir;
    QHostAddress m_address{QHostAddress::AnyIPv4};
    quint16 m_port;
};

} // namespace varnel
