#include "platform/http/HttpConnection.h"

#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpConnectionContext.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/HttpStaticAnswer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace varnel {

HttpConnection::HttpConnection(std::shared_ptr<HttpConnectionContext> context, int fd, quint64 serial)
    : m_context(std::move(context)), m_input(*this), m_serial(serial), m_fd(fd)
{
}

HttpConnection::~HttpConnection()
{
    m_context->bufferedBytes -= m_accounted;
    if (m_open)
        ::close(m_fd);
}

void HttpConnection::onEvents(std::uint32_t events)
{
    if (!m_open)
        return;
    if (events & EPOLLERR) {
        closeSocket(true);
        return;
    }
    // One waiting for its deferred turn gets no fresh budget from its socket's events.
    if (!m_inHook && !m_turnQueued)
        m_clock.startTurn();
    // A peer that leaves while its request waits in the hook has given up on the answer.
    if (m_inHook && (events & (EPOLLRDHUP | EPOLLHUP))) {
        closeSocket(true);
        return;
    }
    if ((events & EPOLLOUT) && outputPending() && flushOutput())
        outputDrained();
    if (m_open && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)))
        readInput();
}

void HttpConnection::resumeTurn()
{
    m_turnQueued = false;
    if (!m_open || m_inHook)
        return; // the hook's caller goes on with the rest once it returns
    m_clock.startTurn();
    if (!outputPending()) {
        outputDrained();
        return;
    }
    m_input.processBuffered();
    if (m_open && !m_turnQueued && m_input.readBlocked() && canProcess())
        readInput();
}

// The rest waits in m_input (or in the socket) until the listener comes back: edge-triggered epoll reports
// nothing new for it.
void HttpConnection::deferTurn()
{
    if (m_turnQueued || !m_context->wantsTurn)
        return;
    m_turnQueued = true;
    m_context->wantsTurn(*this);
}

void HttpConnection::closeIfStalled(std::chrono::steady_clock::time_point now)
{
    if (!m_open)
        return;
    if (outputPending() && m_clock.sendStalled(m_fd, now, m_context->sendTimeout)) {
        closeSocket(true);
        return;
    }
    // Input that waits for this side (a hook, a later turn, queued output) is not the peer's delay.
    const bool waitingForPeer = !m_inHook && !m_turnQueued && !m_closeAfterOutput && !pausedForOutput();
    if (waitingForPeer && m_clock.headStalled(now, m_context->headerTimeout))
        closeSocket(true);
}

void HttpConnection::account()
{
    const qsizetype held = m_input.capacity() + m_output.bufferedBytes();
    m_context->bufferedBytes += held - m_accounted;
    m_accounted = held;
}

void HttpConnection::readInput()
{
    m_input.read(m_fd, m_context->readBuffer.get(), HttpConnectionContext::kReadChunk);
    if (m_open)
        account();
}

bool HttpConnection::memoryShort() const
{
    return m_context->memoryShort();
}

HttpInputSink::Mode HttpConnection::inputMode() const
{
    if (m_closeAfterOutput || m_sendingShut)
        return Mode::Discard;
    return canProcess() ? Mode::Parse : Mode::Buffer;
}

bool HttpConnection::yieldTurn()
{
    if (!m_clock.turnSpent(m_context->turnBudget))
        return false;
    deferTurn();
    return true;
}

void HttpConnection::onInputSettled(bool headUnfinished)
{
    if (!m_open || m_inHook)
        return;
    m_clock.noteHead(headUnfinished);
    account();
}

void HttpConnection::onRequest(HttpRequestParser::Request request)
{
    m_request = std::move(request);
    m_clock.headDone();
    const bool bodyUnframed = m_request.bodyUnframed;
    const QByteArray& method = m_request.method;
    const bool isGet = method == "GET";
    const bool isHead = method == "HEAD";

    if (isGet || isHead || method == "POST") {
        const HttpDocumentPath document =
            HttpDocumentPath::map(m_context->documentFolder.path(), m_request.path);
        m_flags = document.outside ? THttpGetFlag::hg403 : THttpGetFlag::hgSendDoc;
        if (isGet && m_context->hook && !runHook())
            return;
        if (isGet && m_flags == THttpGetFlag::hgWillSendMySelf) {
            if (!m_request.keepAlive)
                closeAfterSending();
        } else if (isGet || isHead) {
            serveStatic(document, isHead);
        } else {
            sendStatusAnswer(m_flags == THttpGetFlag::hg403
                                 ? forbiddenAnswer(m_request.version, m_request.path)
                                 : notFoundAnswer(m_request.version, m_request.path));
        }
    } else {
        sendStatusAnswer(unimplementedAnswer(m_request.version));
    }
    if (bodyUnframed)
        closeAfterSending();
    m_request = HttpRequestParser::Request();
}

bool HttpConnection::runHook()
{
    // Both kept here: the hook may replace the listener's hook, or destroy the listener, while it runs.
    const std::shared_ptr<HttpConnectionContext> context = m_context;
    const HttpConnectionContext::Hook hook = context->hook;
    bool failed = false;
    m_inHook = true;
    try {
        hook(*this);
    } catch (...) {
        failed = true;
    }
    m_inHook = false;
    if (!m_open) {
        finish();
        return false;
    }
    if (failed) {
        closeSocket(true);
        return false;
    }
    return true;
}

void HttpConnection::serveStatic(const HttpDocumentPath& document, bool headOnly)
{
    HttpStaticAnswer answer(*m_context, m_request, document, m_flags, headOnly);
    send(answer.head(), answer.body());
    if (answer.fileBytes() > 0 && m_open) {
        m_output.queueFile(answer.takeFd(), answer.fileBytes());
        m_clock.sendMoved();
        flushOutput();
    }
    if (!m_request.keepAlive)
        closeAfterSending();
}

void HttpConnection::sendStatusAnswer(const QByteArray& answer)
{
    send(answer);
    if (!m_request.keepAlive)
        closeAfterSending();
}

void HttpConnection::onBadRequest(const QByteArray& version, int status)
{
    send(refusedRequestAnswer(version, status));
    closeAfterSending();
}

void HttpConnection::send(QByteArrayView head, QByteArrayView body)
{
    if (!m_open || m_sendingShut)
        return;
    const bool waited = outputPending();
    if (!m_output.send(m_fd, head, body)) {
        closeSocket(true);
        return;
    }
    if (!waited && outputPending())
        m_clock.sendMoved();
    account();
}

bool HttpConnection::flushOutput()
{
    const qint64 before = m_output.sentBytes();
    const HttpOutputQueue::Flush result = m_output.flush(m_fd);
    if (result == HttpOutputQueue::Flush::Failed) {
        closeSocket(true);
        return false;
    }
    if (m_output.sentBytes() != before)
        m_clock.sendMoved();
    account();
    return result == HttpOutputQueue::Flush::Done;
}

void HttpConnection::outputDrained()
{
    if (!m_open || m_inHook)
        return;
    if (m_closeAfterOutput) {
        if (!m_sendingShut) {
            m_sendingShut = true;
            ::shutdown(m_fd, SHUT_WR);
        }
        if (m_peerClosed)
            closeSocket(false);
        return;
    }
    // Requests held back while the output was backed up.
    m_input.processBuffered();
    if (!m_open || outputPending() || m_turnQueued)
        return;
    if (m_peerClosed) {
        closeSocket(false);
        return;
    }
    if (m_input.readBlocked() && canProcess())
        readInput();
}

void HttpConnection::closeAfterSending()
{
    m_closeAfterOutput = true;
    if (m_open && !outputPending())
        outputDrained();
}

void HttpConnection::onPeerClosed()
{
    m_peerClosed = true;
    if (m_inHook) {
        closeSocket(true);
        return;
    }
    // Requests that arrived before the end are still answered; a partial one is dropped.
    if (!outputPending())
        outputDrained();
}

void HttpConnection::abort()
{
    closeSocket(true);
}

void HttpConnection::closeSocket(bool dropUnsent)
{
    if (!m_open)
        return;
    if (dropUnsent) {
        const linger reset{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(m_fd);
    m_open = false;
    m_output.clear();
    if (!m_inHook)
        m_input.clear();
    account();
    if (m_context->closed)
        m_context->closed(*this);
    if (!m_inHook)
        finish();
    emit closed();
}

// Deleted by the listener later, or by itself once the listener has gone.
void HttpConnection::finish()
{
    if (m_context->finished)
        m_context->finished(*this);
    else
        deleteLater();
}

} // namespace varnel
