#pragma once

#include "platform/http/HttpBufferPool.h"
#include "platform/http/HttpConnectionOwner.h"
#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/HttpConnectionTable.h"
#include "platform/http/HttpTurnScheduler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace varnel {

class HttpConnection;

// The portal's HTTP listener: non-blocking sockets driven by one epoll instance behind a single
// QSocketNotifier, so an idle connection costs one small object and no buffers. Serves static documents
// from the document directory and hands every GET to the hook first.
class HttpListener : public QObject, private HttpConnectionOwner
{
    Q_OBJECT

public:
    using Hook = HttpConnectionSettings::Hook;

    // The system's maximum (the kernel caps it at net.core.somaxconn): a burst of browsers must not wait for
    // the kernel's 1 s SYN retransmission.
    static constexpr int kListenBacklog = SOMAXCONN;

    explicit HttpListener(QObject* parent = nullptr);
    ~HttpListener() override;

    void setHook(Hook hook) { m_settings.hook = std::move(hook); }
    // The root of the static documents; applied from the next request on.
    void setDocDir(const QString& docDir);
    QString docDir() const { return m_docDir; }
    void setDefaultDoc(const QByteArray& name) { m_settings.defaultDoc = name; }
    QByteArray defaultDoc() const { return m_settings.defaultDoc; }
    // Off makes static documents use the check of kernels before 5.6 (canonical paths), for tests.
    void setKernelPathCheck(bool on) { m_settings.kernelPathCheck = on; }

    // How long one connection's requests may hold the thread before the other connections get their turn.
    void setTurnBudget(std::chrono::nanoseconds budget) { m_turns.setBudget(budget); }

    // A connection whose peer has owed a whole request head for headerTimeout (from the accept, and from
    // the end of its last answer), or for silentTimeout when it has not sent a byte yet, or has taken none
    // of its pending answer for sendTimeout, is closed.
    void setStallTimeouts(std::chrono::milliseconds headerTimeout, std::chrono::milliseconds sendTimeout,
                          std::chrono::milliseconds silentTimeout = HttpConnectionSettings::kSilentTimeout);
    // The bound on the buffers of all connections together.
    void setMaxBufferedBytes(qsizetype bytes) { m_pool.setMaxBufferedBytes(bytes); }
    qsizetype bufferedBytes() const { return m_pool.bufferedBytes(); }

    // Listens on an IPv4 address with backlog kListenBacklog and no client limit. Already listening: does
    // nothing and succeeds. On failure errorString() tells why.
    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return m_errorString; }
    bool isListening() const { return m_listenFd >= 0; }
    // The bound port (the one the system chose for port 0), or 0 when not listening.
    quint16 serverPort() const { return m_port; }
    // Stops accepting; open connections go on.
    void close();
    // Aborts every open connection, most recently accepted first; unsent data is dropped.
    void abortAllConnections();
    qsizetype connectionCount() const { return m_connections.count(); }

signals:
    // One per connection cut by abortAllConnections, in the order they are cut.
    void connectionAborted(quint64 serial);

private:
    // Out of descriptors, the level-triggered listen socket would wake the loop at once again and again.
    static constexpr int kAcceptPauseMs = 100;
    // Rounds of epoll events served in a row while each accepts new connections.
    static constexpr int kServeRounds = 4;
    // Events fetched by one epoll_wait; more wait for the next round.
    static constexpr int kEpollBatch = 128;
    // Connections accepted in one go: a busy listen socket must not starve the connections already open.
    static constexpr int kAcceptBatch = 256;

public:
    // Out of descriptors, up to so many of the connections that have waited longest for their peer are
    // closed, so that a new browser is served.
    static constexpr int kIdleClosedWhenOutOfDescriptors = 8;

private:
    // HttpConnectionOwner
    bool turnSpent(std::chrono::steady_clock::time_point start) const override
    {
        return m_turns.spent(start);
    }
    void wantTurn(HttpConnection& connection) override;
    void connectionClosed(HttpConnection& connection, bool inHook) override;
    void connectionFinished(HttpConnection& connection) override;

    void onEpollReady();
    bool serveReadyEvents(); // true when it accepted a connection
    void acceptPending();
    bool closeLongestIdle(); // false when no connection waits for its peer
    void pauseAccepting();
    void resumeAccepting();
    void closeStalled();
    void runQueuedTurns();
    void deleteRetired();

    // Read by the connections, which are detached from them when the listener goes.
    HttpConnectionSettings m_settings;
    HttpBufferPool m_pool;
    HttpTurnScheduler m_turns;
    QString m_docDir;
    QString m_errorString;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_acceptPause = nullptr;
    QTimer* m_stallCheck = nullptr; // runs while there are connections
    HttpConnectionTable m_connections;
    std::vector<HttpConnection*> m_retired;
    std::vector<HttpConnection*> m_closedInHook; // not finished yet: told when the listener goes
    quint64 m_nextSerial = 1;
    int m_epollFd = -1;
    int m_listenFd = -1;
    quint16 m_port = 0;
    bool m_deletePosted = false;
    bool m_acceptPaused = false;
};

} // namespace varnel
