#include "platform/http/HttpListener.h"

#include "platform/http/HttpConnection.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel {

namespace {

constexpr std::uint64_t kListenToken = ~std::uint64_t(0);

// Connection events carry the fd and the low half of the serial, so an event that was fetched before its
// connection closed cannot reach a newer connection that got the same fd.
std::uint64_t connectionToken(int fd, quint64 serial)
{
    return (std::uint64_t(std::uint32_t(serial)) << 32) | std::uint32_t(fd);
}

// Ten thousand idle browsers need more descriptors than the usual soft limit of 1024.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

HttpListener::HttpListener(QObject* parent) : QObject(parent)
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0) {
        m_errorString = systemReason(errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_epollFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpListener::onEpollReady);
    m_acceptPause = new QTimer(this);
    m_acceptPause->setSingleShot(true);
    m_acceptPause->setInterval(kAcceptPauseMs);
    connect(m_acceptPause, &QTimer::timeout, this, &HttpListener::resumeAccepting);
    m_stallCheck = new QTimer(this);
    connect(m_stallCheck, &QTimer::timeout, this, &HttpListener::closeStalled);
    setStallTimeouts(m_settings.headerTimeout, m_settings.sendTimeout);
}

HttpListener::~HttpListener()
{
    close();
    abortAllConnections();
    // Connections still inside a hook delete themselves once it returns.
    for (HttpConnection* connection : m_closedInHook)
        connection->detach();
    m_closedInHook.clear();
    deleteRetired();
    delete m_notifier;
    if (m_epollFd >= 0)
        ::close(m_epollFd);
}

void HttpListener::setStallTimeouts(std::chrono::milliseconds headerTimeout,
                                    std::chrono::milliseconds sendTimeout,
                                    std::chrono::milliseconds silentTimeout)
{
    m_settings.headerTimeout = headerTimeout;
    m_settings.sendTimeout = sendTimeout;
    m_settings.silentTimeout = silentTimeout;
    // A stalled peer is cut off at most a quarter of its time late.
    const auto check = std::clamp(std::min({headerTimeout, sendTimeout, silentTimeout}) / 4,
                                  std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    m_stallCheck->setInterval(check);
}

void HttpListener::closeStalled()
{
    if (m_connections.count() == 0) {
        m_stallCheck->stop();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Deletion waits for the event loop, so every pointer of the list stays valid meanwhile.
    for (HttpConnection* connection : m_connections.newestFirst()) {
        if (m_connections.find(connection->fd()) == connection)
            connection->closeIfStalled(now);
    }
}

void HttpListener::setDocDir(const QString& docDir)
{
    m_docDir = docDir;
    m_settings.documentFolder.setPath(QFile::encodeName(docDir));
}

bool HttpListener::listen(const QHostAddress& address, quint16 port)
{
    if (isListening())
        return true;
    if (m_epollFd < 0)
        return false;
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        m_errorString = QStringLiteral("Not an IPv4 address");
        return false;
    }
    raiseDescriptorLimit();

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_errorString = systemReason(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr.s_addr = htonl(ipv4);
    socklen_t length = sizeof socketAddress;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenToken;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0 ||
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
        m_errorString = systemReason(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_port = ntohs(socketAddress.sin_port);
    m_errorString.clear();
    return true;
}

void HttpListener::close()
{
    if (m_listenFd < 0)
        return;
    ::close(m_listenFd);
    m_listenFd = -1;
    m_port = 0;
    m_acceptPaused = false;
    m_acceptPause->stop();
}

void HttpListener::abortAllConnections()
{
    // Deletion waits for the event loop, so every pointer of the list stays valid meanwhile.
    for (HttpConnection* connection : m_connections.newestFirst()) {
        if (m_connections.find(connection->fd()) != connection)
            continue; // closed by a slot of an earlier one
        const quint64 serial = connection->serial();
        connection->abort();
        emit connectionAborted(serial);
    }
}

void HttpListener::onEpollReady()
{
    // Connections accepted in one round usually have their first request waiting already; the next round
    // serves it at once instead of after the other connections' deferred turns.
    for (int round = 0; round < kServeRounds && serveReadyEvents(); ++round) {
    }
}

// A hook run by an event may destroy the listener: nothing of it is touched after that.
bool HttpListener::serveReadyEvents()
{
    const QPointer<HttpListener> alive(this);
    const quint64 firstNew = m_nextSerial;
    epoll_event events[kEpollBatch];
    const int count = epoll_wait(m_epollFd, events, kEpollBatch, 0);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t token = events[i].data.u64;
        if (token == kListenToken) {
            if (m_listenFd >= 0)
                acceptPending();
            continue;
        }
        // Looked up afresh for every event: a hook run by an earlier one may have closed any connection.
        HttpConnection* connection = m_connections.find(int(std::uint32_t(token)));
        if (connection && connectionToken(connection->fd(), connection->serial()) == token) {
            connection->onEvents(events[i].events);
            if (!alive)
                return false;
        }
    }
    return m_nextSerial != firstNew;
}

void HttpListener::acceptPending()
{
    bool justFreed = false;
    for (int accepted = 0; accepted < kAcceptBatch; ++accepted) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            const bool outOfDescriptors = error == EMFILE || error == ENFILE;
            if (outOfDescriptors && !justFreed && closeLongestIdle()) {
                justFreed = true;
                continue;
            }
            if (outOfDescriptors || error == ENOBUFS || error == ENOMEM)
                pauseAccepting(); // the waiting browsers stay queued in the backlog meanwhile
            return;
        }
        justFreed = false;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const quint64 serial = m_nextSerial++;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.u64 = connectionToken(fd, serial);
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        m_connections.insert(fd, new HttpConnection(m_settings, m_pool, *this, fd, serial));
        if (!m_stallCheck->isActive())
            m_stallCheck->start();
    }
}

bool HttpListener::closeLongestIdle()
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, HttpConnection*>> idle;
    for (HttpConnection* connection : m_connections.all()) {
        const Clock::time_point since = connection->idleSince();
        if (since != Clock::time_point())
            idle.emplace_back(since, connection);
    }
    if (idle.empty())
        return false;
    const auto closing =
        idle.begin() + std::min<std::ptrdiff_t>(kIdleClosedWhenOutOfDescriptors, idle.size());
    std::partial_sort(idle.begin(), closing, idle.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto at = idle.begin(); at != closing; ++at)
        at->second->closeIdle();
    return true;
}

// The listen socket leaves the epoll set for kAcceptPauseMs; the waiting browsers stay queued in the backlog.
void HttpListener::pauseAccepting()
{
    if (m_acceptPaused || epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_listenFd, nullptr) != 0)
        return;
    m_acceptPaused = true;
    m_acceptPause->start();
}

void HttpListener::resumeAccepting()
{
    if (!m_acceptPaused || m_listenFd < 0)
        return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenToken;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &event) == 0)
        m_acceptPaused = false;
    else
        m_acceptPause->start();
}

void HttpListener::connectionClosed(HttpConnection& connection, bool inHook)
{
    m_connections.remove(connection.fd(), &connection);
    if (inHook)
        m_closedInHook.push_back(&connection);
}

// Deferred like deleteLater, but owned here so that nothing is left behind when the listener goes.
void HttpListener::connectionFinished(HttpConnection& connection)
{
    const auto inHook = std::find(m_closedInHook.begin(), m_closedInHook.end(), &connection);
    if (inHook != m_closedInHook.end())
        m_closedInHook.erase(inHook);
    m_retired.push_back(&connection);
    if (!m_deletePosted) {
        m_deletePosted = true;
        QMetaObject::invokeMethod(this, &HttpListener::deleteRetired, Qt::QueuedConnection);
    }
}

// A queued call; events that arrive meanwhile are served first (runQueuedTurns).
void HttpListener::wantTurn(HttpConnection& connection)
{
    if (m_turns.queue(connection.fd(), connection.serial()))
        QMetaObject::invokeMethod(this, &HttpListener::runQueuedTurns, Qt::QueuedConnection);
}

void HttpListener::runQueuedTurns()
{
    // New connections and fresh input come before the rest of a costly pipeline: the dispatcher may run
    // this call again before it next reports the epoll descriptor.
    const QPointer<HttpListener> alive(this);
    onEpollReady();
    if (!alive)
        return;
    for (const auto& [fd, serial] : m_turns.take()) {
        // Looked up afresh: an earlier turn's hook may have closed any connection, or destroyed the
        // listener.
        HttpConnection* connection = m_connections.find(fd);
        if (connection && connection->serial() == serial)
            connection->resumeTurn();
        if (!alive)
            return;
    }
}

void HttpListener::deleteRetired()
{
    m_deletePosted = false;
    std::vector<HttpConnection*> retired;
    retired.swap(m_retired);
    for (HttpConnection* connection : retired)
        delete connection;
}

} // namespace varnel
