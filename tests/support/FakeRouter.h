#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace varnel::test {

// A scriptable router on 127.0.0.1 (port 0). Every request is recorded; the answer comes from the queue
// of scripted replies, else from the handler, else an empty "200 OK". The connection closes after the answer.
class FakeRouter : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Answer,        // answer each request at once
        NeverAnswer,   // accept and read the request, never answer, keep the connection open
        CloseMidReply, // send the first half of the answer, then close
        StallMidReply, // send the first half of the answer, keep the connection open
        Hold,          // keep answers back until releaseHeld()
    };

    using Handler = std::function<QByteArray(const QByteArray& pathAndQuery)>;

    explicit FakeRouter(QObject* parent = nullptr);
    ~FakeRouter() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>", no trailing slash.
    QByteArray url() const;

    void setMode(Mode mode) { m_mode = mode; }
    // Raw response bytes for the next requests, one per request, in order.
    void enqueueReply(const QByteArray& rawResponse) { m_replies.enqueue(rawResponse); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Sends every held answer, in arrival order.
    void releaseHeld();

    // Everything each request sent up to its empty line, and its request target.
    const QByteArrayList& rawRequests() const { return m_rawRequests; }
    const QByteArrayList& paths() const { return m_paths; }

    // "HTTP/1.0 200 OK" with text/xml and Content-Length.
    static QByteArray xmlReply(const QByteArray& body);
    // Any status line text ("404 Not Found"), extra header lines (each ending in CR LF), then the body
    // with Content-Length unless withLength is false (then the close ends the body).
    static QByteArray rawReply(const QByteArray& status, const QByteArray& extraHeaders,
                               const QByteArray& body, bool withLength = true);

signals:
    // After the request was answered (or held): a receiver may start a nested call or release it.
    void requestReceived(const QByteArray& pathAndQuery);

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray response;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    QByteArray answerFor(const QByteArray& pathAndQuery);
    void send(QTcpSocket* socket, const QByteArray& response);

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QQueue<QByteArray> m_replies;
    Handler m_handler;
    QByteArrayList m_rawRequests;
    QByteArrayList m_paths;
    QList<Held> m_held;
};

} // namespace varnel::test
