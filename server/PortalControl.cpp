/*
 * Configures an HTTP listener and switches it on and off. It keeps no running flag of its own: the
 * listener is asked each time.
 */
#include "server/PortalControl.h"

#include "core/Error.h"
#include "platform/http/HttpListener.h"

namespace varnel {

PortalControl::PortalControl(HttpListener& listener, QString programDir, quint16 port)
    : m_listener(listener), m_programDir(std::move(programDir)), m_port(port)
{
}

void PortalControl::StartPortal()
{
    // The folder name is appended without a separator, so the program directory must end with one:
    // "/srv/" gives "/srv/www".
    m_listener.setDocDir(m_programDir + QStringLiteral("www"));
    m_listener.setDefaultDoc(QByteArrayLiteral("index.html"));
    if (m_listener.isListening())
        return;
    if (!m_listener.listen(m_address, m_port))
        throw Error(QStringLiteral("Cannot listen on port %1: %2").arg(m_port).arg(m_listener.errorString()));
}

void PortalControl::StopPortal()
{
    if (!m_listener.isListening())
        return;
    m_listener.close();
    m_listener.abortAllConnections();
}

bool PortalControl::isListening() const
{
    return m_listener.isListening();
}

} // namespace varnel
