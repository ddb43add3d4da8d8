#include "tests/support/HttpProbe.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>

namespace varnel::test {

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower() + ':';
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmedLine = line.trimmed();
        if (trimmedLine.toLower().startsWith(wanted))
            return trimmedLine.mid(wanted.size()).trimmed();
    }
    return QByteArray();
}

HttpProbe::HttpProbe(quint16 port) : m_socket(std::make_unique<QTcpSocket>())
{
    // The server may run in this very thread: every wait keeps the event loop going.
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor(
        [this] {
            return m_socket->state() == QAbstractSocket::ConnectedState ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        5000);
}

bool HttpProbe::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpProbe::send(const QByteArray& rawRequest)
{
    m_socket->write(rawRequest);
    m_socket->flush();
}

HttpAnswer HttpProbe::get(const QByteArray& target, int timeoutMs)
{
    send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n");
    return readAnswer(timeoutMs);
}

HttpAnswer HttpProbe::readAnswer(int timeoutMs)
{
    HttpAnswer answer;
    QDeadlineTimer deadline(timeoutMs);
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (true) {
        if (headEnd < 0) {
            headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                answer.head = m_buffer.left(headEnd);
                answer.status = answer.head.left(
                    answer.head.indexOf("\r\n") < 0 ? answer.head.size() : answer.head.indexOf("\r\n"));
                const QByteArray lengthText = answer.header("Content-Length");
                length = lengthText.isEmpty() ? -1 : lengthText.toLongLong();
            }
        }
        if (headEnd >= 0 && length >= 0 && m_buffer.size() >= headEnd + 4 + length) {
            answer.body = m_buffer.mid(headEnd + 4, length);
            answer.raw = m_buffer.left(headEnd + 4 + length);
            m_buffer.remove(0, answer.raw.size());
            answer.complete = true;
            return answer;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0) {
            if (headEnd >= 0 && length < 0) {
                answer.body = m_buffer.mid(headEnd + 4);
                answer.complete = true;
            }
            answer.raw = m_buffer;
            m_buffer.clear();
            return answer;
        }
        if (deadline.hasExpired()) {
            answer.raw = m_buffer;
            return answer;
        }
        if (m_socket->bytesAvailable() == 0)
            (void)QTest::qWaitFor(
                [this] {
                    return m_socket->bytesAvailable() > 0 ||
                           m_socket->state() != QAbstractSocket::ConnectedState;
                },
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        m_buffer += m_socket->readAll();
    }
}

bool HttpProbe::waitForClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        QTest::qWait(10);
        m_buffer += m_socket->readAll();
    }
    return m_socket->state() != QAbstractSocket::ConnectedState;
}

void HttpProbe::close()
{
    m_socket->abort();
}

} // namespace varnel::test
