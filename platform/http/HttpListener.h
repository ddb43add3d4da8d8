#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace varnel {

class HttpConnection;

// The portal's HTTP listener: non-blocking sockets driven by one epoll instance behind a single
// QSocketNotifier, so an idle connection costs one small object and no buffers. Serves static documents
// from the document directory and hands every GET to the hook first.
class HttpListener : public QObject
{
    Q_OBJECT

public:
    // Called once per GET after its headers, with flags() preset by the document procedure. It answers
    // (and sets hgWillSendMySelf) or leaves the flags for the static processing. An exception escaping it
    // aborts that connection without an answer.
    using Hook = std::function<void(HttpConnection& client)>;

    static constexpr int kListenBacklog = 5;

    explicit HttpListener(QObject* parent = nullptr);
    ~HttpListener() override;

    void setHook(Hook hook) { m_hook = std::move(hook); }
    // The root of the static documents; applied from the next request on.
    void setDocDir(const QString& docDir);
    QString docDir() const { return m_docDir; }
    void setDefaultDoc(const QByteArray& name) { m_defaultDoc = name; }
    QByteArray defaultDoc() const { return m_defaultDoc; }
    // Off makes static documents use the check of kernels before 5.6 (canonical paths), for tests.
    void setKernelPathCheck(bool on) { m_kernelPathCheck = on; }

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
    qsizetype connectionCount() const { return m_connectionCount; }

signals:
    // One per connection cut by abortAllConnections, in the order they are cut.
    void connectionAborted(quint64 serial);

private:
    friend class HttpConnection;

    static constexpr qsizetype kReadChunk = 64 * 1024;
    // Documents up to this size are read and sent with their head in one call, as one segment.
    static constexpr qsizetype kSmallDocument = 64 * 1024;

    void onEpollReady();
    void acceptPending();
    void unlink(HttpConnection* connection);
    void retire(HttpConnection* connection);
    void deleteRetired();

    Hook m_hook;
    QString m_docDir;
    QByteArray m_docDirBytes;
    QByteArray m_defaultDoc = QByteArrayLiteral("index.html");
    QString m_errorString;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<char[]> m_readBuffer; // shared by every connection; never kept across a nested loop
    std::unique_ptr<char[]> m_fileBuffer; // a small document on its way into one send; never kept
    std::vector<HttpConnection*> m_byFd;
    std::vector<HttpConnection*> m_retired;
    std::vector<HttpConnection*> m_inHook; // hooks nest, so this is a stack
    HttpConnection* m_newest = nullptr;
    qsizetype m_connectionCount = 0;
    quint64 m_nextSerial = 1;
    int m_epollFd = -1;
    int m_listenFd = -1;
    quint16 m_port = 0;
    bool m_deletePosted = false;
    bool m_kernelPathCheck = true;
};

} // namespace varnel
