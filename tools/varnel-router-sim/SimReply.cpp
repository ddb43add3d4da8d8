/*
 * Builds HTTP/1.0 answers and turns them into the bytes to send. xml and error fill in the body
 * and the log text, and toBytes joins status line, headers and body. The delay is not applied
 * here.
 */
#include "tools/varnel-router-sim/SimReply.h"

namespace varnel::routersim {

QByteArray SimReply::toBytes() const
{
    QByteArray bytes;
    bytes.reserve(body.size() + 160);
    bytes.append("HTTP/1.0 ")
        .append(QByteArray::number(statusCode))
        .append(' ')
        .append(reason)
        .append("\r\n");
    bytes.append("Content-Type: ").append(contentType).append("\r\n");
    // Gives the full size even when the body is cut: with 100 bytes and cutBodyAt 50, the client
    // is promised 100 and receives 50.
    bytes.append("Content-Length: ").append(QByteArray::number(body.size())).append("\r\n");
    bytes.append("Connection: close\r\n\r\n");
    if (cutBodyAt >= 0 && cutBodyAt < body.size())
        bytes.append(body.first(cutBodyAt));
    else
        bytes.append(body);
    return bytes;
}

SimReply SimReply::xml(const QByteArray& body, const QByteArray& logStatus)
{
    SimReply reply;
    reply.body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body + '\n';
    reply.logStatus = logStatus;
    return reply;
}

SimReply SimReply::error(int statusCode, const QByteArray& reason)
{
    // error(404, "Not Found") has the body "Not Found" with a newline and is logged as "404 Not
    // Found".
    SimReply reply;
    reply.statusCode = statusCode;
    reply.reason = reason;
    reply.contentType = QByteArrayLiteral("text/plain");
    reply.body = reason + '\n';
    reply.logStatus = QByteArray::number(statusCode) + ' ' + reason;
    return reply;
}

} // namespace varnel::routersim
