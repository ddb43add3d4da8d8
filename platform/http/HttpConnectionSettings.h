#pragma once

#include "platform/http/DocumentFolder.h"
#include "platform/http/StaticDocumentCache.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace varnel {

class HttpConnection;

// How a listener's connections serve: the request hook, the document folder (and what is kept of it) and the
// peer time limits. The listener owns and changes them; every connection reads them.
struct HttpConnectionSettings
{
    // Called once per GET after its headers, with flags() preset from the mapping of the request path onto
    // the document folder (hg403 for a path that leaves it, hgSendDoc otherwise). It answers (and sets
    // hgWillSendMySelf) or leaves the flags for the static processing. An exception escaping it aborts that
    // connection without an answer.
    using Hook = std::function<void(HttpConnection& client)>;

    // A peer that owes a whole request head for so long, counted from the accept and from the end of the
    // last answer (an idle keep-alive connection too), or has read none of its pending answer, is cut off.
    static constexpr std::chrono::milliseconds kHeaderTimeout{60000};
    static constexpr std::chrono::milliseconds kSendTimeout{60000};
    // The head time of a connection that has not sent a single byte since its accept.
    static constexpr std::chrono::milliseconds kSilentTimeout{20000};

    Hook hook;
    std::chrono::milliseconds headerTimeout = kHeaderTimeout;
    std::chrono::milliseconds sendTimeout = kSendTimeout;
    std::chrono::milliseconds silentTimeout = kSilentTimeout;
    DocumentFolder documentFolder;
    StaticDocumentCache documentCache; // small documents of the folder's current opening
    QByteArray defaultDoc = QByteArrayLiteral("index.html");
    bool kernelPathCheck = true;
};

} // namespace varnel
