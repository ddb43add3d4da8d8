#include "platform/http/HttpConnection.h"

#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/HttpListener.h"
#include "platform/http/MimeTypes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace varnel {

namespace {

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The canonical form of a path: every symbolic link followed. Empty when it does not exist.
QByteArray canonicalPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

QByteArray joinRelative(const QByteArray& folder, const QByteArray& name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

enum class DocumentOpen
{
    Opened,
    Missing,
    Outside,
};

// Opens relative below the document folder without ever leaving it: no "..", no symbolic link that
// points out. The kernel checks every step (RESOLVE_BENEATH); older kernels get the same test on the
// canonical paths.
DocumentOpen openBelow(int rootFd, const QByteArray& root, const QByteArray& relative, int& fd,
                       bool kernelCheck)
{
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long opened =
        kernelCheck ? ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how) : -1;
    if (opened >= 0) {
        fd = int(opened);
        return DocumentOpen::Opened;
    }
    if (kernelCheck && (errno == EXDEV || errno == ELOOP))
        return DocumentOpen::Outside;
    if (kernelCheck && errno != ENOSYS)
        return DocumentOpen::Missing;

    const QByteArray canonical = canonicalPath(root + '/' + relative);
    const QByteArray canonicalRoot = canonicalPath(root);
    if (canonical.isEmpty() || canonicalRoot.isEmpty())
        return DocumentOpen::Missing;
    if (!canonical.startsWith(canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/'))
        return DocumentOpen::Outside;
    fd = ::open(canonical.constData(), flags | O_NOFOLLOW);
    return fd >= 0 ? DocumentOpen::Opened : DocumentOpen::Missing;
}

} // namespace

HttpConnection::HttpConnection(HttpListener& listener, int fd, quint64 serial)
    : m_listener(&listener), m_serial(serial), m_fd(fd)
{
}

HttpConnection::~HttpConnection()
{
    if (m_fileFd >= 0)
        ::close(m_fileFd);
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

void HttpConnection::readInput()
{
    char* buffer = m_listener->m_readBuffer.get();
    while (m_open && !m_peerClosed) {
        const bool discard = m_closeAfterOutput || m_sendingShut;
        const bool bufferOnly = !discard && !canProcess();
        qsizetype room = HttpListener::kReadChunk;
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
}

void HttpConnection::processBuffered()
{
    if (m_inHook)
        return;
    while (canProcess() && m_inPos < m_in.size()) {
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
    const bool bodyUnframed = m_request.bodyUnframed;
    const QByteArray& method = m_request.method;
    const bool isGet = method == "GET";
    const bool isHead = method == "HEAD";

    if (isGet || isHead || method == "POST") {
        const HttpDocumentPath document = HttpDocumentPath::map(m_listener->m_docDirBytes, m_request.path);
        m_flags = document.outside ? THttpGetFlag::hg403 : THttpGetFlag::hgSendDoc;
        if (isGet && m_listener->m_hook) {
            bool failed = false;
            HttpListener* listener = m_listener;
            listener->m_inHook.push_back(this);
            m_inHook = true;
            try {
                // A copy: the hook may replace the listener's hook while it runs.
                const HttpListener::Hook hook = listener->m_hook;
                hook(*this);
            } catch (...) {
                failed = true;
            }
            m_inHook = false;
            if (!m_listener) { // the listener went away while the hook ran
                m_open = false;
                deleteLater();
                return;
            }
            m_listener->m_inHook.pop_back();
            if (!m_open) {
                m_listener->retire(this);
                return;
            }
            if (failed) {
                closeSocket(true);
                return;
            }
        }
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

void HttpConnection::serveStatic(const HttpDocumentPath& document, bool headOnly)
{
    const QByteArray& version = m_request.version;
    const QByteArray& path = m_request.path;
    if (m_flags == THttpGetFlag::hg403) {
        sendStatusAnswer(forbiddenAnswer(version, path, headOnly));
        return;
    }
    if (m_flags != THttpGetFlag::hgSendDoc) {
        sendStatusAnswer(notFoundAnswer(version, path, headOnly));
        return;
    }
    if (!document.belowExactly) {
        sendStatusAnswer(forbiddenAnswer(version, path, headOnly));
        return;
    }

    const QByteArray& root = m_listener->m_docDirBytes;
    const QByteArray& defaultDoc = m_listener->m_defaultDoc;
    QByteArray relative = document.relative;
    int fileFd = -1;
    DocumentOpen opened = DocumentOpen::Missing;
    struct stat status
    {
    };
    const int rootFd = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0) {
        const bool folder = document.namesDirectory || relative.isEmpty();
        if (folder)
            relative = joinRelative(relative, defaultDoc);
        opened = openBelow(rootFd, root, relative, fileFd, m_listener->m_kernelPathCheck);
        if (!folder && opened == DocumentOpen::Opened && ::fstat(fileFd, &status) == 0 &&
            S_ISDIR(status.st_mode)) {
            ::close(fileFd);
            fileFd = -1;
            relative = joinRelative(relative, defaultDoc);
            opened = openBelow(rootFd, root, relative, fileFd, m_listener->m_kernelPathCheck);
        }
        ::close(rootFd);
    }
    if (opened == DocumentOpen::Opened && (::fstat(fileFd, &status) != 0 || !S_ISREG(status.st_mode)))
        opened = DocumentOpen::Missing;
    if (opened != DocumentOpen::Opened) {
        if (fileFd >= 0)
            ::close(fileFd);
        sendStatusAnswer(opened == DocumentOpen::Outside ? forbiddenAnswer(version, path, headOnly)
                                                         : notFoundAnswer(version, path, headOnly));
        return;
    }

    QByteArray head;
    head.reserve(256);
    head += version;
    head += " 200 OK\r\nContent-Type: ";
    head += contentTypeForFile(relative);
    head += "\r\nContent-Length: ";
    head += QByteArray::number(qint64(status.st_size));
    head += "\r\nLast-Modified: ";
    head += httpDate(status.st_mtime);
    head += m_request.keepAlive ? "\r\nConnection: Keep-Alive\r\n\r\n" : "\r\nConnection: Close\r\n\r\n";
    if (!headOnly && status.st_size > 0 && status.st_size <= HttpListener::kSmallDocument) {
        // Head and document in one segment: half the packets and system calls of head plus sendfile.
        char* body = m_listener->m_fileBuffer.get();
        ssize_t got;
        do {
            got = ::pread(fileFd, body, size_t(status.st_size), 0);
        } while (got < 0 && errno == EINTR);
        if (got == status.st_size) {
            ::close(fileFd);
            send(head, QByteArrayView(body, got));
            if (!m_request.keepAlive)
                closeAfterSending();
            return;
        }
        // Shrunk meanwhile: sendfile below sends what there is and then cuts the connection.
    }
    send(head);
    if (headOnly || status.st_size == 0 || !m_open) {
        ::close(fileFd);
    } else {
        m_fileFd = fileFd;
        m_fileOffset = 0;
        m_fileLeft = status.st_size;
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
    if (!outputPending()) {
        iovec parts[2] = {{const_cast<char*>(head.data()), size_t(head.size())},
                          {const_cast<char*>(body.data()), size_t(body.size())}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = body.isEmpty() ? 1 : 2;
        ssize_t written;
        do {
            written = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            if (!wouldBlock(errno)) {
                closeSocket(true);
                return;
            }
            written = 0;
        }
        const auto sent = qsizetype(written);
        if (sent < head.size()) {
            m_out.append(head.sliced(sent));
            m_out.append(body);
        } else if (sent < head.size() + body.size()) {
            m_out.append(body.sliced(sent - head.size()));
        }
        return;
    }
    m_out.append(head);
    m_out.append(body);
}

bool HttpConnection::flushOutput()
{
    while (m_outPos < m_out.size()) {
        const ssize_t written =
            ::send(m_fd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos), MSG_NOSIGNAL);
        if (written > 0) {
            m_outPos += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && wouldBlock(errno))
            return false;
        closeSocket(true);
        return false;
    }
    m_out = QByteArray();
    m_outPos = 0;
    while (m_fileFd >= 0) {
        off_t offset = off_t(m_fileOffset);
        const ssize_t written =
            ::sendfile(m_fd, m_fileFd, &offset, size_t(std::min<qint64>(m_fileLeft, 1 << 20)));
        if (written > 0) {
            m_fileOffset = offset;
            m_fileLeft -= written;
            if (m_fileLeft == 0) {
                ::close(m_fileFd);
                m_fileFd = -1;
            }
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && wouldBlock(errno))
            return false;
        // The file shrank under us or the socket failed: the announced length can no longer be kept.
        closeSocket(true);
        return false;
    }
    return true;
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
    if (!m_open || outputPending())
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
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    m_out = QByteArray();
    m_outPos = 0;
    if (!m_inHook) {
        m_in = QByteArray();
        m_inPos = 0;
    }
    if (m_listener) {
        m_listener->unlink(this);
        if (!m_inHook)
            m_listener->retire(this);
    }
    emit closed();
}

} // namespace varnel
