#pragma once

#include "platform/http/DocumentFolder.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>

namespace varnel {

class HttpConnection;

// What a connection needs of the listener that accepted it: the serving settings, the shared scratch
// buffers, and where to report that it has closed and that it may go. Every connection shares it, so one
// that is still inside its hook when the listener goes finds the owner gone and cleans up after itself.
struct HttpConnectionContext
{
    // Called once per GET after its headers, with flags() preset from the mapping of the request path onto
    // the document folder (hg403 for a path that leaves it, hgSendDoc otherwise). It answers (and sets
    // hgWillSendMySelf) or leaves the flags for the static processing. An exception escaping it aborts that
    // connection without an answer.
    using Hook = std::function<void(HttpConnection& client)>;

    static constexpr qsizetype kReadChunk = 64 * 1024;
    // Documents up to this size are read and sent with their head in one call, as one segment.
    static constexpr qsizetype kSmallDocument = 64 * 1024;

    HttpConnectionContext() : readBuffer(new char[kReadChunk]), fileBuffer(new char[kSmallDocument]) {}

    // How long one connection may work before the others get their turn; a request is never cut, so a
    // costly one (a password check) ends its connection's turn by itself.
    static constexpr std::chrono::milliseconds kTurnBudget{4};

    // A peer that has not sent a whole request head, or has read none of its answer, for so long is cut off
    // (idle keep-alive connections holding no buffer stay). As client_header_timeout and send_timeout.
    static constexpr std::chrono::milliseconds kHeaderTimeout{60000};
    static constexpr std::chrono::milliseconds kSendTimeout{60000};
    // All connections' buffers together; beyond it unfinished heads are cut off, queued answers and
    // pipelined input wait.
    static constexpr qsizetype kMaxBufferedBytes = 16 * 1024 * 1024;

    bool memoryShort() const { return bufferedBytes >= maxBufferedBytes; }

    Hook hook;
    std::chrono::nanoseconds turnBudget = kTurnBudget;
    std::chrono::milliseconds headerTimeout = kHeaderTimeout;
    std::chrono::milliseconds sendTimeout = kSendTimeout;
    qsizetype maxBufferedBytes = kMaxBufferedBytes;
    qsizetype bufferedBytes = 0; // kept up to date by the connections
    DocumentFolder documentFolder;
    QByteArray defaultDoc = QByteArrayLiteral("index.html");
    bool kernelPathCheck = true;
    std::unique_ptr<char[]> readBuffer; // shared by every connection; never kept across a nested loop
    std::unique_ptr<char[]> fileBuffer; // a small document on its way into one send; never kept

    // Set by the listener, emptied when it goes.
    std::function<void(HttpConnection&)> closed;    // the socket is closed: no events for it any more
    std::function<void(HttpConnection&)> finished;  // closed and out of its hook: delete it soon
    std::function<void(HttpConnection&)> wantsTurn; // call resumeTurn() soon, after the others' events
};

} // namespace varnel
