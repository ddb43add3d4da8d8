#pragma once

#include <QByteArray>

namespace varnel::routersim {

// One HTTP/1.0 answer; the connection is closed after it.
struct SimReply
{
    int statusCode = 200;
    QByteArray reason = QByteArrayLiteral("OK");
    QByteArray contentType = QByteArrayLiteral("text/xml");
    QByteArray body;
    // What the request log line shows: the XML Status text, or the HTTP status.
    QByteArray logStatus;
    // Faults: the answer waits this long; only this many body bytes are sent (-1: all).
    int delayMs = 0;
    qsizetype cutBodyAt = -1;

    QByteArray toBytes() const;

    static SimReply xml(const QByteArray& body, const QByteArray& logStatus);
    static SimReply error(int statusCode, const QByteArray& reason);
};

} // namespace varnel::routersim
