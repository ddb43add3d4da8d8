#pragma once

#include "platform/http/HttpClientUrl.h"
#include "platform/http/HttpReplyParser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class QEventLoop;
class QTcpSocket;

namespace varnel {

// A minimal HTTP/1.0 GET client for one call: make one, call get() once, throw it away.
// get() waits in a nested event loop, so any other event handler (and other calls) may run meanwhile;
// the innermost call always returns first.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxRelocations = 5;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10000};
    // The most bytes read from the socket and parsed in one go.
    static constexpr qint64 kReadSliceBytes = 64 * 1024;

    enum class Outcome
    {
        Complete,      // the final reply arrived whole (a body past the size bound is cut)
        NotHttp,       // a scheme other than http, or a URL that cannot be fetched
        ConnectFailed, // unknown host, refused or failed connection
        Broken,        // the connection closed before the reply was complete
        BadReply,      // the peer sent something that is not an HTTP reply
        TimedOut,      // the time limit struck
        Abandoned,     // the event loop was told to quit (the program is shutting down)
    };
    Q_ENUM(Outcome)

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // For the whole call, relocations included.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    void setMaxBodyBytes(qsizetype bytes) { m_maxBodyBytes = bytes; }

    // The body of the final reply (whatever its status), or what arrived of it when the call broke off;
    // empty when no complete reply header arrived. Never throws for network failures.
    QByteArray get(QByteArrayView url);

    Outcome outcome() const { return m_outcome; }
    // Of the final reply; 0 when no header arrived.
    int statusCode() const { return m_statusCode; }
    int relocationCount() const { return m_relocations; }
    // When the call finished, on the steady clock of QElapsedTimer::msecsSinceReference(): the reply's
    // own time, however long calls nested in the wait kept get() from returning.
    qint64 finishedMs() const { return m_finishedMs; }
    // The body length the final reply's header announced; none without a Content-Length.
    std::optional<qint64> announcedBodyBytes() const { return m_announcedBodyBytes; }
    // The final reply's body reached setMaxBodyBytes and the rest was not read.
    bool bodyCut() const { return m_bodyCut; }
    // Why a ConnectFailed call failed.
    QAbstractSocket::SocketError connectError() const { return m_connectError; }

private:
    void startRequest(const HttpClientUrl& url);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError();
    void advance(HttpReplyParser::Status status, bool peerClosed);
    void finish(Outcome outcome);
    void releaseSocket();

    std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;
    qsizetype m_maxBodyBytes = HttpReplyParser::kDefaultMaxBodyBytes;
    QEventLoop* m_loop = nullptr;
    QTimer m_deadline;
    QTcpSocket* m_socket = nullptr; // child of this; retired with deleteLater
    bool m_connected = false;
    HttpClientUrl m_url;
    std::optional<HttpReplyParser> m_parser;
    bool m_done = false;
    Outcome m_outcome = Outcome::Complete;
    int m_statusCode = 0;
    int m_relocations = 0;
    qint64 m_finishedMs = 0;
    bool m_bodyCut = false;
    std::optional<qint64> m_announcedBodyBytes;
    QAbstractSocket::SocketError m_connectError = QAbstractSocket::UnknownSocketError;
    QByteArray m_result;
};

} // namespace varnel
