#include "portal/SendPortalPage.h"

#include "platform/http/HttpConnection.h"

#include <charconv>
#include <cstring>

namespace varnel {

namespace {

constexpr char kHeadMiddle[] =
    " 200 OK\r\nContent-Type: text/html\r\nConnection: Keep-Alive\r\nContent-Length: ";
constexpr char kHeadEnd[] = "\r\n\r\n";

} // namespace

void SendPortalPage(HttpConnection& client, const QByteArray& page)
{
    client.setFlags(THttpGetFlag::hgWillSendMySelf);
    if (!client.isOpen())
        return;
    client.setKeepAlive(true);
    // The head's fixed parts are literals; it is put together on the stack, the version as the request
    // gave it (a longer one than fits goes the slow way).
    const QByteArray& version = client.version();
    char head[192];
    constexpr qsizetype kFixed = sizeof kHeadMiddle - 1 + sizeof kHeadEnd - 1 + 20;
    if (version.size() + kFixed > qsizetype(sizeof head)) {
        QByteArray longHead = version + kHeadMiddle + QByteArray::number(page.size()) + kHeadEnd;
        client.send(longHead, page);
        return;
    }
    char* at = head;
    std::memcpy(at, version.constData(), size_t(version.size()));
    at += version.size();
    std::memcpy(at, kHeadMiddle, sizeof kHeadMiddle - 1);
    at += sizeof kHeadMiddle - 1;
    at = std::to_chars(at, head + sizeof head, page.size()).ptr;
    std::memcpy(at, kHeadEnd, sizeof kHeadEnd - 1);
    at += sizeof kHeadEnd - 1;
    client.send(QByteArrayView(head, at - head), page);
}

} // namespace varnel
