#pragma once

#include <QByteArray>

namespace varnel {

class HttpConnection;

// Answers client's request with page as an HTML page and keeps the connection open. Marks the request as
// answered (hgWillSendMySelf) in any case; sends nothing when the connection has closed meanwhile.
void SendPortalPage(HttpConnection& client, const QByteArray& page);

} // namespace varnel
