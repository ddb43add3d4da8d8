#include "platform/http/HttpConnection.h"

#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpConnectionContext.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/MimeTypes.h"
#include "platform/http/StaticDocument.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace varnel {

namespace {

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

HttpConnection::HttpConnection(std::shared_ptr<HttpConnectionContext> context, int fd, quint64 serial)
    : m_context(std::move(context)), m_serial(serial), m_fd(fd)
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
    processBuffered();
    if (m_open && !m_turnQueued && m_readBlocked && canProcess())
        readInput();
}

// The rest waits in m_in (or in the socket) until the listener comes back: edge-triggered epoll reports
// nothing new for it.
void HttpConnection::deferTurn()
{
    if (m_turnQueued || !m_context->wantsTurn)
        return;
    m_turnQueued = true;
    m_context->wantsTurn(*this);
}

bool HttpConnection::memoryShort() const
{
    return m_context->memoryShort();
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
    const qsizetype held = m_in.capacity() + m_output.bufferedBytes();
    m_context->bufferedBytes += held - m_accounted;
    m_accounted = held;
}

void HttpConnection::readInput()
{
    readSome();
    if (m_open)
        account();
}

void HttpConnection::readSome()
{
    char* buffer = m_context->readBuffer.get();
    while (m_open && !m_peerClosed) {
        const bool discard = m_closeAfterOutput || m_sendingShut;
        const bool bufferOnly = !discard && !canProcess();
        qsizetype room = HttpConnectionContext::kReadChunk;
        if (!discard && !bufferOnly && m_clock.turnSpent(m_context->turnBudget)) {
            m_readBlocked = true;
            deferTurn();
            return;
        }
        account();
        if (!discard && memoryShort()) {
            if (!bufferOnly && headUnfinished()) {
                closeSocket(true); // an unfinished head may not grow while memory is short
                return;
            }
            if (bufferOnly) { // read on once this side has caught up
                m_readBlocked = true;
                return;
            }
        }
        if (bufferOnly) {
            room = std::min(room, kMaxBufferedInput - (m_in.size() - m_inPos));
            if (room <= 0) {
                m_readBlocked = true;
                return;
            }
        }
        const ssize_t received = ::recv(m_fd, buffer, size_t(room), 0);
        if (received > 0) {
            if (discard) {
                m_drained += received;
                if (m_drained > kMaxDrainedInput)
                    closeSocket(true);
            } else if (bufferOnly) {
                m_in.append(buffer, received);
            } else {
                consumeInput(QByteArrayView(buffer, received));
            }
            continue;
        }
        if (received == 0) {
            onPeerClosed();
            return;
        }
        if (errno == EINTR)
            continue;
        if (!wouldBlock(errno))
            closeSocket(true);
        m_readBlocked = false;
        return;
    }
}

// fresh lives in the listener's shared read buffer, which the next read of any connection overwrites:
// whatever is left of it must be copied out before a hook can run a nested event loop.
void HttpConnection::consumeInput(QByteArrayView fresh)
{
    if (m_in.size() > m_inPos) {
        m_in.append(fresh);
        processBuffered();
        return;
    }
    m_in = QByteArray();
    m_inPos = 0;
    qsizetype position = 0;
    while (canProcess()) {
        qsizetype used = 0;
        const HttpRequestParser::Status status = m_parser.parse(fresh.sliced(position), used);
        position += used;
        if (status == HttpRequestParser::Status::Incomplete)
            break;
        if (status == HttpRequestParser::Status::Bad) {
            refuseRequest();
            return;
        }
        m_in = fresh.sliced(position).toByteArray();
        handleRequest();
        processBuffered();
        return;
    }
    if (position < fresh.size() && !m_closeAfterOutput)
        m_in = fresh.sliced(position).toByteArray();
    m_clock.noteHead(headUnfinished());
}

void HttpConnection::processBuffered()
{
    if (m_inHook)
        return;
    while (canProcess() && m_inPos < m_in.size()) {
        if (m_clock.turnSpent(m_context->turnBudget)) {
            deferTurn();
            break;
        }
        qsizetype used = 0;
        const HttpRequestParser::Status status = m_parser.parse(QByteArrayView(m_in).sliced(m_inPos), used);
        m_inPos += used;
        if (status == HttpRequestParser::Status::Incomplete)
            break;
        if (status == HttpRequestParser::Status::Bad) {
            refuseRequest();
            break;
        }
        handleRequest();
    }
    compactInput();
    if (m_open && !m_inHook) {
        m_clock.noteHead(headUnfinished());
        account();
    }
}

void HttpConnection::compactInput()
{
    if (m_inHook)
        return;
    if (m_closeAfterOutput || m_inPos >= m_in.size()) {
        m_in = QByteArray(); // an idle connection keeps no buffer
        m_inPos = 0;
    } else if (m_inPos > 0) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
}

void HttpConnection::handleRequest()
{
    m_request = m_parser.takeRequest();
    m_parser.reset();
    m_clock.headDone();
    const bool bodyUnframed = m_request.bodyUnframed;
    const QByteArray& method = m_request.method;
    const bool isGet = method == "GET";
    const bool isHead = method == "HEAD";

    if (isGet || isHead || method == "POST") {
        const HttpDocumentPath document = HttpDocumentPath::map(m_context->docDir, m_request.path);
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
    const QByteArray& version = m_request.version;
    const QByteArray& path = m_request.path;
    StaticDocument file;
    if (m_flags == THttpGetFlag::hgSendDoc)
        file = StaticDocument::open(m_context->docDir, document, m_context->defaultDoc,
                                    m_context->kernelPathCheck);
    if (m_flags != THttpGetFlag::hgSendDoc || file.state() != StaticDocument::State::Opened) {
        const bool forbidden =
            m_flags == THttpGetFlag::hg403 || file.state() == StaticDocument::State::Outside;
        sendStatusAnswer(forbidden ? forbiddenAnswer(version, path, headOnly)
                                   : notFoundAnswer(version, path, headOnly));
        return;
    }

    const qint64 size = file.size();
    const QByteArray head = documentHead(version, contentTypeForFile(file.relative()), size, file.modified(),
                                         m_request.keepAlive);
    const QByteArrayView whole =
        headOnly ? QByteArrayView()
                 : file.readSmall(m_context->fileBuffer.get(), HttpConnectionContext::kSmallDocument);
    if (!whole.isEmpty()) {
        // Head and document in one segment: half the packets and system calls of head plus sendfile.
        send(head, whole);
    } else {
        // A large one, or one that shrank meanwhile: sendfile sends what there is and then cuts the
        // connection.
        send(head);
        if (!headOnly && size > 0 && m_open) {
            m_output.queueFile(file.takeFd(), size);
            m_clock.sendMoved();
            flushOutput();
        }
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

void HttpConnection::refuseRequest()
{
    const QByteArray answer = refusedRequestAnswer(m_parser.version(), m_parser.errorStatus());
    m_parser.reset();
    send(answer);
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
    processBuffered();
    if (!m_open || outputPending() || m_turnQueued)
        return;
    if (m_peerClosed) {
        closeSocket(false);
        return;
    }
    if (m_readBlocked && canProcess())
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
    if (!m_inHook) {
        m_in = QByteArray();
        m_inPos = 0;
    }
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
