/*
 * Turns a reply body into a RouterReply; the request's kind picks the reader, and the parts it
 * does not fill keep their defaults.
 */
#include "router/RouterReply.h"

#include "router/ReplyReader.h"

namespace varnel {

RouterReply RouterReply::read(RouterRequest::Kind kind, QByteArray body)
{
    RouterReply reply;
    switch (kind) {
    case RouterRequest::Kind::AddUser:
    case RouterRequest::Kind::DelUser:
        reply.status = ReadStatusReply(body);
        break;
    case RouterRequest::Kind::ListUsers:
        reply.list = ReadUserList(body);
        break;
    case RouterRequest::Kind::Other:
        break;
    }
    // Moved last, because the readers above still need the bytes.
    reply.body = std::move(body);
    return reply;
}

} // namespace varnel
