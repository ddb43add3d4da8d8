#include "platform/http/HttpConnection.h"

#include "platform/Text8.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpBufferPool.h"
#include "platform/http/HttpConnectionOwner.h"
#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/HttpStaticAnswer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace varnel {

HttpConnection::HttpConnection(HttpConnectionSettings& settings, HttpBufferPool& pool,
                               HttpConnectionOwner& owner, int fd, quint64 serial)
    : m_settings(&settings), m_pool(&pool), m_owner(&owner), m_serial(serial), m_fd(fd)
{
}

HttpConnection::~HttpConnection()
{
    if (m_pool)
        m_pool->addBufferedBytes(-m_accounted);
    if (isOpen())
        ::close(m_fd);
}

void HttpConnection::onEvents(std::uint32_t events)
{
    if (!isOpen())
        return;
    if (events & EPOLLERR) {
        closeSocket(true);
        return;
    }
    // One waiting for its deferred turn gets no fresh budget from its socket's events.
    if (m_state != State::InHook && m_state != State::TurnQueued)
        startTurn();
    // A peer that leaves while its request waits in the hook has given up on the answer.
    if (m_state == State::InHook && (events & (EPOLLRDHUP | EPOLLHUP))) {
        closeSocket(true);
        return;
    }
    if ((events & EPOLLOUT) && outputPending() && flushOutput())
        outputDrained();
    if (isOpen() && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP))) {
        m_input.socketReadable(events & (EPOLLRDHUP | EPOLLHUP));
        work();
    }
}

void HttpConnection::resumeTurn()
{
    if (m_state != State::TurnQueued)
        return;
    m_state = State::Ready;
    startTurn();
    if (outputPending())
        work();
    else
        outputDrained();
}

void HttpConnection::startTurn()
{
    m_turnStart = Clock::now();
    m_turnAnswered = false;
}

// Works through the input, step by step, until it needs more, the turn runs out or the connection can take
// no more for now. Inside the hook (a nested event loop) input is only buffered.
void HttpConnection::work()
{
    while (m_state != State::Closed && m_state != State::TurnQueued) {
        trackBufferedBytes();
        const InputMode mode = inputMode();
        // Every turn answers one request; the clock is read only when more input may follow.
        if (mode == InputMode::Parse && m_turnAnswered && m_input.hasMore() && m_owner &&
            m_owner->turnSpent(m_turnStart)) {
            queueTurn();
            return;
        }
        const bool shortOfMemory = mode != InputMode::Discard && memoryShort();
        switch (m_input.next(m_fd, m_pool->readBuffer(), HttpBufferPool::kReadChunk, mode, shortOfMemory)) {
        case HttpConnectionInput::Result::Request:
            m_turnAnswered = true;
            answer(m_input.takeRequest());
            continue;
        case HttpConnectionInput::Result::Refused:
            refuse();
            continue;
        case HttpConnectionInput::Result::Failed:
            closeSocket(true);
            return;
        case HttpConnectionInput::Result::PeerClosed:
            peerEnded();
            return;
        case HttpConnectionInput::Result::NeedMore:
            break;
        }
        trackBufferedBytes();
        if (mode == InputMode::Parse && memoryShort() && m_input.headUnfinished()) {
            closeSocket(true); // an unfinished head may not grow while memory is short
            return;
        }
        if (!m_input.canRead(mode, memoryShort())) {
            settleInput(mode);
            return;
        }
    }
}

void HttpConnection::settleInput(InputMode mode)
{
    if (m_state != State::InHook)
        m_input.compact(mode == InputMode::Discard);
    if (m_state == State::Ready && !outputPending())
        m_clock.awaitHead();
    trackBufferedBytes();
}

// The rest waits in m_input (or in the socket) until the listener comes back: edge-triggered epoll reports
// nothing new for it.
void HttpConnection::queueTurn()
{
    m_state = State::TurnQueued;
    m_owner->wantTurn(*this);
}

void HttpConnection::closeIfStalled(Clock::time_point now)
{
    if (!isOpen())
        return;
    if (outputPending()) {
        m_clock.noteKernelQueue(m_fd, now);
        if (m_clock.sendStalled(now, m_settings->sendTimeout)) {
            closeSocket(true);
            return;
        }
    }
    const auto timeout = m_input.anyReceived() ? m_settings->headerTimeout : m_settings->silentTimeout;
    // An idle connection is closed in order: a browser that reuses it at that moment retries at once.
    if (waitingForPeer() && m_clock.headStalled(now, timeout))
        closeSocket(outputPending() || m_input.headUnfinished());
}

// Input that waits for this side (a hook, a later turn, queued output) is not the peer's delay; a shut
// connection waits for the peer's end.
bool HttpConnection::waitingForPeer() const
{
    return (m_state == State::Ready && !pausedForOutput()) || m_state == State::Shut;
}

HttpConnection::Clock::time_point HttpConnection::idleSince() const
{
    return waitingForPeer() && !outputPending() ? m_clock.headOwedSince() : Clock::time_point();
}

// This connection's buffers, counted into the pool's total.
void HttpConnection::trackBufferedBytes()
{
    const qsizetype held = m_input.capacity() + m_output.bufferedBytes();
    m_pool->addBufferedBytes(held - m_accounted);
    m_accounted = held;
}

bool HttpConnection::memoryShort() const
{
    return m_pool->memoryShort();
}

HttpConnection::InputMode HttpConnection::inputMode() const
{
    switch (m_state) {
    case State::Ready:
        return pausedForOutput() ? InputMode::Buffer : InputMode::Parse;
    case State::Finishing:
    case State::Shut:
        return InputMode::Discard;
    case State::InHook:
    case State::TurnQueued:
    case State::Closed:
        break;
    }
    return InputMode::Buffer;
}

void HttpConnection::answer(HttpRequestParser::Request request)
{
    m_request = std::move(request);
    m_clock.headDone();
    const bool bodyUnframed = m_request.bodyUnframed;
    const QByteArray& method = m_request.method;
    const bool isGet = bytesEqual(method, "GET");
    const bool isHead = bytesEqual(method, "HEAD");

    if (isGet || isHead || bytesEqual(method, "POST")) {
        const HttpDocumentPath document =
            HttpDocumentPath::map(m_settings->documentFolder.root(), m_request.path);
        m_flags = document.outside ? THttpGetFlag::hg403 : THttpGetFlag::hgSendDoc;
        if (isGet && m_settings->hook && !runHook())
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
    // A copy: the hook may replace the listener's hook while it runs. It may also destroy the listener,
    // which aborts this connection and detaches it.
    const HttpConnectionSettings::Hook hook = m_settings->hook;
    bool failed = false;
    m_state = State::InHook;
    try {
        hook(*this);
    } catch (...) {
        failed = true;
    }
    if (m_state == State::Closed) {
        finish();
        return false;
    }
    m_state = State::Ready;
    if (failed) {
        closeSocket(true);
        return false;
    }
    return true;
}

void HttpConnection::serveStatic(const HttpDocumentPath& document, bool headOnly)
{
    HttpStaticAnswer answer(*m_settings, m_pool->fileBuffer(), m_request, document, m_flags, headOnly);
    send(answer.head(), answer.body());
    if (answer.fileBytes() > 0 && isOpen()) {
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

void HttpConnection::refuse()
{
    const HttpConnectionInput::Refusal refusal = m_input.takeRefusal();
    send(refusedRequestAnswer(refusal.version, refusal.status));
    closeAfterSending();
}

void HttpConnection::send(QByteArrayView head, QByteArrayView body)
{
    if (!isOpen() || m_state == State::Shut)
        return;
    const bool waited = outputPending();
    if (!m_output.send(m_fd, head, body, m_pool->sendBuffer())) {
        closeSocket(true);
        return;
    }
    if (!waited && outputPending())
        m_clock.sendMoved();
    trackBufferedBytes();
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
    trackBufferedBytes();
    return result == HttpOutputQueue::Flush::Done;
}

void HttpConnection::outputDrained()
{
    switch (m_state) {
    case State::Finishing:
        m_state = State::Shut;
        ::shutdown(m_fd, SHUT_WR);
        m_clock.headDone(); // the peer's end is owed from now on
        m_clock.awaitHead();
        [[fallthrough]];
    case State::Shut:
        if (m_peerEnded)
            closeSocket(false);
        return;
    case State::Ready:
        break;
    case State::InHook:
    case State::TurnQueued:
    case State::Closed:
        return;
    }
    // Requests held back while the output was backed up.
    work();
    if (m_state == State::Ready && !outputPending() && m_peerEnded)
        closeSocket(false);
}

void HttpConnection::closeAfterSending()
{
    if (m_state == State::Ready)
        m_state = State::Finishing;
    if (isOpen() && !outputPending())
        outputDrained();
}

// Requests that arrived before the end are still answered; a partial one is dropped.
void HttpConnection::peerEnded()
{
    m_peerEnded = true;
    if (m_state == State::InHook) {
        closeSocket(true);
        return;
    }
    if (!outputPending())
        outputDrained();
}

void HttpConnection::abort()
{
    closeSocket(true);
}

void HttpConnection::closeSocket(bool dropUnsent)
{
    if (!isOpen())
        return;
    if (dropUnsent) {
        const linger reset{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(m_fd);
    const bool inHook = m_state == State::InHook;
    m_state = State::Closed;
    m_output.clear();
    if (!inHook)
        m_input.clear();
    trackBufferedBytes();
    if (m_owner)
        m_owner->connectionClosed(*this, inHook);
    if (!inHook)
        finish();
    emit closed();
}

// Deleted by the listener later, or by itself once the listener has gone.
void HttpConnection::finish()
{
    if (m_owner)
        m_owner->connectionFinished(*this);
    else
        deleteLater();
}

} // namespace varnel
