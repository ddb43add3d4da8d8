#include "platform/http/HttpConnectionInput.h"

#include "platform/http/HttpInputSink.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace varnel {

void HttpConnectionInput::read(int fd, char* buffer, qsizetype readSize)
{
    using Mode = HttpInputSink::Mode;
    while (m_sink.inputOpen()) {
        const Mode mode = m_sink.inputMode();
        if (mode == Mode::Parse && m_sink.yieldTurn()) {
            m_readBlocked = true;
            return;
        }
        m_sink.account();
        const bool memoryShort = mode != Mode::Discard && m_sink.memoryShort();
        if (memoryShort && mode == Mode::Parse && headUnfinished()) {
            m_sink.onInputFailed(); // an unfinished head may not grow while memory is short
            return;
        }
        // Input that waits for the sink piles up only to its bound, and not while memory is short.
        const qsizetype room = mode != Mode::Buffer ? readSize
                               : memoryShort
                                   ? 0
                                   : std::min(readSize, kMaxBufferedInput - (m_data.size() - m_pos));
        if (room <= 0) {
            m_readBlocked = true;
            return;
        }
        const ssize_t received = ::recv(fd, buffer, size_t(room), 0);
        if (received > 0) {
            const QByteArrayView fresh(buffer, received);
            if (mode == Mode::Discard && (m_drained += received) > kMaxDrainedInput)
                m_sink.onInputFailed();
            else if (mode == Mode::Buffer)
                m_data.append(fresh);
            else if (mode == Mode::Parse)
                consume(fresh);
            continue;
        }
        if (received == 0) {
            m_sink.onPeerClosed();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            m_sink.onInputFailed();
        m_readBlocked = false;
        return;
    }
}

void HttpConnectionInput::consume(QByteArrayView fresh)
{
    if (m_pos < m_data.size()) {
        m_data.append(fresh);
        processBuffered();
        return;
    }
    clear();
    qsizetype used = 0;
    const HttpRequestParser::Status status = m_parser.parse(fresh, used);
    if (status == HttpRequestParser::Status::Bad) {
        refuse();
        return;
    }
    // Copied before the sink sees the request: its hook may run a nested event loop.
    if (used < fresh.size())
        m_data = fresh.sliced(used).toByteArray();
    if (status == HttpRequestParser::Status::Incomplete) {
        m_sink.onInputSettled(headUnfinished());
        return;
    }
    takeRequest();
    processBuffered();
}

void HttpConnectionInput::processBuffered()
{
    if (m_sink.inHook())
        return;
    while (m_sink.inputMode() == HttpInputSink::Mode::Parse && m_pos < m_data.size()) {
        if (m_sink.yieldTurn())
            break;
        qsizetype used = 0;
        const HttpRequestParser::Status status = m_parser.parse(QByteArrayView(m_data).sliced(m_pos), used);
        m_pos += used;
        if (status == HttpRequestParser::Status::Incomplete)
            break;
        if (status == HttpRequestParser::Status::Bad) {
            refuse();
            break;
        }
        takeRequest();
    }
    if (m_sink.inHook())
        return;
    compact(m_sink.inputMode() == HttpInputSink::Mode::Discard);
    m_sink.onInputSettled(headUnfinished());
}

void HttpConnectionInput::takeRequest()
{
    HttpRequestParser::Request request = m_parser.takeRequest();
    m_parser.reset();
    m_sink.onRequest(std::move(request));
}

void HttpConnectionInput::refuse()
{
    const QByteArray version = m_parser.version();
    const int status = m_parser.errorStatus();
    m_parser.reset();
    m_sink.onBadRequest(version, status);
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
