#include "platform/http/HttpConnectionInput.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace varnel {

qsizetype HttpConnectionInput::room(Mode mode, bool memoryShort, qsizetype readSize) const
{
    // Input that waits for the connection piles up only to its bound, and not while memory is short.
    if (mode != Mode::Buffer)
        return readSize;
    return memoryShort ? 0 : std::min(readSize, kMaxBufferedInput - (m_data.size() - m_pos));
}

HttpConnectionInput::Result HttpConnectionInput::next(int fd, char* buffer, qsizetype readSize, Mode mode,
                                                      bool memoryShort)
{
    if (mode == Mode::Parse && m_pos < m_data.size()) {
        const Result buffered = parseBuffered();
        if (buffered != Result::NeedMore)
            return buffered;
    }
    if (!m_socketReadable)
        return Result::NeedMore;
    const qsizetype size = room(mode, memoryShort, readSize);
    if (size <= 0)
        return Result::NeedMore;
    ssize_t received;
    do {
        received = ::recv(fd, buffer, size_t(size), 0);
    } while (received < 0 && errno == EINTR);
    if (received == 0) {
        m_socketReadable = false;
        return Result::PeerClosed;
    }
    if (received < 0) {
        m_socketReadable = false;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Result::NeedMore : Result::Failed;
    }
    m_anyReceived = true;
    // A short read has emptied the socket: edge-triggered epoll reports whatever arrives after it, so the
    // read that would only say EAGAIN is saved. An end the peer has reported is read to the end.
    if (received < size && !m_peerEnding)
        m_socketReadable = false;
    const QByteArrayView fresh(buffer, received);
    switch (mode) {
    case Mode::Discard:
        m_drained += received;
        return m_drained > kMaxDrainedInput ? Result::Failed : Result::NeedMore;
    case Mode::Buffer:
        m_data.append(fresh);
        return Result::NeedMore;
    case Mode::Parse:
        break;
    }
    return parseFresh(fresh);
}

HttpConnectionInput::Result HttpConnectionInput::parseBuffered()
{
    qsizetype used = 0;
    const HttpRequestParser::Status status = m_parser.parse(QByteArrayView(m_data).sliced(m_pos), used);
    m_pos += used;
    return finishParse(status);
}

HttpConnectionInput::Result HttpConnectionInput::parseFresh(QByteArrayView fresh)
{
    if (m_pos < m_data.size()) {
        m_data.append(fresh);
        return parseBuffered();
    }
    clear();
    qsizetype used = 0;
    const HttpRequestParser::Status status = m_parser.parse(fresh, used);
    // Copied before the connection sees the request: its hook may run a nested event loop.
    if (status != HttpRequestParser::Status::Bad && used < fresh.size())
        m_data = fresh.sliced(used).toByteArray();
    return finishParse(status);
}

HttpConnectionInput::Result HttpConnectionInput::finishParse(HttpRequestParser::Status status)
{
    switch (status) {
    case HttpRequestParser::Status::Incomplete:
        return Result::NeedMore;
    case HttpRequestParser::Status::Bad:
        return Result::Refused;
    case HttpRequestParser::Status::Ok:
        break;
    }
    return Result::Request;
}

HttpRequestParser::Request HttpConnectionInput::takeRequest()
{
    HttpRequestParser::Request request = m_parser.takeRequest();
    m_parser.reset();
    return request;
}

HttpConnectionInput::Refusal HttpConnectionInput::takeRefusal()
{
    Refusal refusal{m_parser.version(), m_parser.errorStatus()};
    m_parser.reset();
    return refusal;
}

void HttpConnectionInput::compact(bool dropAll)
{
    if (dropAll || m_pos >= m_data.size()) {
        clear(); // an idle connection keeps no buffer
    } else if (m_pos > 0) {
        m_data.remove(0, m_pos);
        m_pos = 0;
    }
}

void HttpConnectionInput::clear()
{
    m_data = QByteArray();
    m_pos = 0;
}

} // namespace varnel
