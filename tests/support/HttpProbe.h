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

// A browser-like client over 127.0.0.1: sends raw requests on one keep-alive connection and reads answers.
class HttpProbe
{
public:
    explicit HttpProbe(quint16 port);

    bool isConnected() const;
    void send(const QByteArray& rawRequest);
    // "GET <target> HTTP/1.1" with Host and keep-alive, then the answer.
    HttpAnswer get(const QByteArray& target, int timeoutMs = 10000);
    // Reads one answer (Content-Length or close delimited).
    HttpAnswer readAnswer(int timeoutMs = 10000);
    // True when the server closed the connection within the time.
    bool waitForClose(int timeoutMs = 5000);
    void close();

    QTcpSocket& socket() { return *m_socket; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};

} // namespace varnel::test
