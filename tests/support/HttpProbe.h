#pragma once

#include <QByteArray>
#include <QTcpSocket>

#include <memory>

namespace varnel::test {

// One parsed HTTP answer as a browser would see it.
struct HttpAnswer
{
    QByteArray raw;    // every byte received for this answer
    QByteArray status; // the status line
    QByteArray head;   // status line and header lines, up to the empty line
    QByteArray body;
    bool complete = false;

    QByteArray header(const QByteArray& name) const; // first header of that name (case-insensitive)
};

// A browser stand-in over 127.0.0.1: sends raw bytes on one connection and cuts what comes back into
// answers. Every wait keeps the event loop going, so the server may run in this very thread.
class HttpProbe
{
public:
    // Connects, waiting until the connection is made or refused.
    explicit HttpProbe(quint16 port);
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    bool isConnected() const;
    bool waitConnected();
    void send(const QByteArray& rawRequest);
    // "GET <target> HTTP/1.1" with Host and keep-alive, then the answer.
    HttpAnswer get(const QByteArray& target, int timeoutMs = 10000);
    // Reads one answer (Content-Length or close delimited).
    HttpAnswer readAnswer(int timeoutMs = 10000);
    // The bytes of one whole answer: the head, then as many body bytes as Content-Length says (none
    // without it, and none for the answer to a HEAD). Empty when none arrives.
    QByteArray takeAnswer(bool headOnly = false);
    // The server ended the connection (an orderly end or an abort); every byte before it has been read.
    bool waitClosed(int timeoutMs = 5000);
    bool isClosed() const { return m_closed; }
    // Bytes received and not yet taken as an answer.
    QByteArray pending() const { return m_buffer; }
    // Ends the sending side only, as `printf ... | nc -N` does.
    void shutdownSending();
    void close();

    QTcpSocket& socket() { return *m_socket; }

private:
    // Where the head ends (before its empty line) and the Content-Length it gives (-1: none), or a
    // negative head end while the head is incomplete.
    std::pair<qsizetype, qint64> headOfBuffer() const;

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
};

} // namespace varnel::test
