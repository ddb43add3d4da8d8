#include "portal/SendPortalPage.h"

#include "platform/http/HttpConnection.h"

namespace varnel {

void SendPortalPage(HttpConnection& client, const QByteArray& page)
{
    client.setFlags(THttpGetFlag::hgWillSendMySelf);
    if (!client.isOpen())
        return;
    client.setKeepAlive(true);
    QByteArray head;
    head.reserve(client.version().size() + 96);
    head += client.version();
    head += " 200 OK\r\nContent-Type: text/html\r\nConnection: Keep-Alive\r\nContent-Length: ";
    head += QByteArray::number(page.size());
    head += "\r\n\r\n";
    client.send(head, page);
}

} // namespace varnel
