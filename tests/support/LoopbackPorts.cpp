/*
 * Gets a free port by letting the system choose one for a short-lived listener, which gives it up
 * again when the function returns.
 */
#include "tests/support/LoopbackPorts.h"

#include <QHostAddress>
#include <QTcpServer>

namespace varnel::test {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot bind a loopback port");
    return probe.serverPort();
}

QByteArray refusedUrl()
{
    return QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(freeLoopbackPort());
}

} // namespace varnel::test
