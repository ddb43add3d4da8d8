#pragma once

#include "platform/Text8.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>

namespace varnel::test {

// A browser stand-in on loopback that sends raw bytes and cuts the reply into whole answers.
class HttpTestClient
{
public:
    explicit HttpTestClient(quint16 port) : m_socket(std::make_unique<QTcpSocket>())
    {
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(),
                         [this] { m_received += m_socket->readAll(); });
        QObject::connect(m_socket.get(), &QTcpSocket::disconnected, m_socket.get(), [this] {
            if (m_socket->isOpen())
                m_received += m_socket->readAll();
            m_closed = true;
        });
        QObject::connect(m_socket.get(), &QTcpSocket::errorOccurred, m_socket.get(),
                         [this](QAbstractSocket::SocketError) { m_closed = true; });
        m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState; });
    }

    void send(const QByteArray& bytes) { m_socket->write(bytes); }

    // One whole answer: the head, then as many body bytes as Content-Length says (none for a HEAD).
    // Empty when none arrives.
    QByteArray takeAnswer(bool headOnly = false)
    {
        qsizetype total = -1;
        const bool complete = QTest::qWaitFor([&] {
            const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            qint64 bodyLength = 0;
            for (const QByteArray& line : m_received.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    bodyLength = trim8(line.mid(15)).toLongLong();
            }
            total = headEnd + 4 + (headOnly ? 0 : bodyLength);
            return m_received.size() >= total;
        });
        if (!complete)
            return {};
        const QByteArray answer = m_received.left(total);
        m_received.remove(0, total);
        return answer;
    }

    // The server ended the connection (an orderly end or an abort); every byte before it has been read.
    bool waitClosed()
    {
        return QTest::qWaitFor([this] { return m_closed; });
    }
    bool isClosed() const { return m_closed; }
    // Bytes received and not yet taken as an answer.
    QByteArray pending() const { return m_received; }

    // Ends the sending side only, as `printf ... | nc -N` does.
    void shutdownSending()
    {
        m_socket->flush();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
    void close() { m_socket->abort(); }

    QTcpSocket& socket() { return *m_socket; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

} // namespace varnel::test
