/*
 * Talks to a loopback port through one descriptor that is non-blocking once the constructor or
 * connectNonBlocking() is done. sendAll() and readUntil() therefore try the system call first and
 * wait in poll() only when it cannot go on, against one deadline for the whole call. The value -1
 * stands for a closed socket, which the methods that use the descriptor check for.
 * raiseOpenFileLimit() is independent of the class and acts on the whole process.
 */
#include "tests/support/RawSocket.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace varnel::test {

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns the events poll() reported, or 0 on a timeout, an error or a signal. sendAll() and
// readUntil() ignore the result and simply try their call again.
int waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd entry{fd, events, 0};
    const int wait = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
    const int ready = ::poll(&entry, 1, wait);
    return ready > 0 ? entry.revents : 0;
}

} // namespace

RawSocket::RawSocket(quint16 port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    // A failed connect leaves the object closed, so isOpen() tells the outcome.
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        close();
    // Switched only after the blocking connect, so that later sends and reads can keep to their
    // time limits.
    if (m_fd >= 0)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

RawSocket RawSocket::connectNonBlocking(quint16 port)
{
    RawSocket socket;
    socket.m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in address = loopback(port);
    // EINPROGRESS is the usual answer here: the handshake goes on and connected() asks for its
    // result.
    if (socket.m_fd >= 0 &&
        ::connect(socket.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        socket.close();
    return socket;
}

RawSocket::~RawSocket()
{
    close();
}

// The source is left with -1, so its destructor does not close the descriptor handed over.
RawSocket::RawSocket(RawSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept
{
    // Without this check a self-move would close the very descriptor it should keep.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool RawSocket::connected(int waitMs)
{
    if (m_fd < 0)
        return false;
    const int events = waitFor(m_fd, POLLOUT, QDeadlineTimer(waitMs));
    // A failed connect also ends the wait; SO_ERROR below tells failure from success.
    if (!(events & (POLLOUT | POLLERR | POLLHUP)))
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool RawSocket::sendAll(QByteArrayView bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program.
        const ssize_t n =
            ::send(m_fd, bytes.data() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        waitFor(m_fd, POLLOUT, deadline);
    }
    return m_fd >= 0;
}

void RawSocket::shutdownWrite()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void RawSocket::reset()
{
    if (m_fd < 0)
        return;
    // Lingering switched on with zero seconds makes the close drop unsent data and send a reset.
    const linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
}

void RawSocket::close()
{
    // The member is set to -1 as the descriptor is closed, so calling this again does nothing.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

RawSocket::Received RawSocket::readUntilClosed(int timeoutMs)
{
    // An empty needle is never searched for, so only the peer's close or the deadline ends the
    // read.
    return readUntil(QByteArrayView(), timeoutMs);
}

RawSocket::Received RawSocket::readUntil(QByteArrayView needle, int timeoutMs)
{
    Received received;
    const QDeadlineTimer deadline(timeoutMs);
    char buffer[65536];
    while (m_fd >= 0) {
        // The search covers all bytes so far, so a needle split over two reads is found; bytes
        // after it may be in the result too.
        if (!needle.isEmpty() && received.bytes.contains(needle))
            return received;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.bytes.append(buffer, n);
            continue;
        }
        // Zero bytes mean end of file and leave errno unset, so that case is tested before errno.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            received.closedByPeer = true;
            return received;
        }
        // Looked at only when nothing can be read, so bytes already waiting are returned even with
        // a timeout of 0.
        if (deadline.hasExpired())
            return received;
        waitFor(m_fd, POLLIN, deadline);
    }
    return received;
}

long raiseOpenFileLimit(long wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < static_cast<rlim_t>(wanted)) {
        // With a soft limit of 1024, a hard limit of 4096 and 10000 wanted, this asks for 4096.
        // The limit is read back afterwards, so the result is the one in force even if the change
        // was refused.
        limit.rlim_cur = std::min(static_cast<rlim_t>(wanted), limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<long>(limit.rlim_cur);
}

} // namespace varnel::test
