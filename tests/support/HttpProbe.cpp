/*
 * Drives one TCP connection to a local server and splits the bytes that come back into answers.
 * Socket signals append to one buffer and note the end of the connection; the waiting methods run
 * the event loop until the buffer or that flag satisfies them. Taking an answer removes only its
 * own bytes, so what follows stays for the next call.
 */
#include "tests/support/HttpProbe.h"

#include <QHostAddress>
#include <QTest>

#include <sys/socket.h>

namespace varnel::test {

namespace {

constexpr int kConnectWaitMs = 5000;

// The colon is part of the match, so a longer name with the same beginning does not count.
// Trimming removes the CR left by splitting at LF. A missing header and an empty one both give an
// empty result.
QByteArray headerIn(const QByteArray& head, const QByteArray& name)
{
    const QByteArray wanted = name.toLower() + ':';
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray trimmedLine = line.trimmed();
        if (trimmedLine.toLower().startsWith(wanted))
            return trimmedLine.mid(wanted.size()).trimmed();
    }
    return QByteArray();
}

// Without a complete head only raw and complete are filled in. The 4 skipped before the body is
// the CR LF CR LF that ends the head.
HttpAnswer parsed(const QByteArray& raw, qsizetype headEnd, bool complete)
{
    HttpAnswer answer;
    answer.raw = raw;
    answer.complete = complete;
    if (headEnd < 0)
        return answer;
    answer.head = raw.left(headEnd);
    const qsizetype lineEnd = answer.head.indexOf("\r\n");
    answer.status = answer.head.left(lineEnd < 0 ? answer.head.size() : lineEnd);
    answer.body = raw.mid(headEnd + 4);
    return answer;
}

} // namespace

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    return headerIn(head, name);
}

// The handlers capture this, which is why the class cannot be copied. They are connected before
// connectToHost() so that no early signal is missed.
HttpProbe::HttpProbe(quint16 port) : m_socket(std::make_unique<QTcpSocket>())
{
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(),
                     [this] { m_buffer += m_socket->readAll(); });
    // The last bytes are read before the flag is set, so a caller that sees the connection closed
    // also finds them in the buffer.
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, m_socket.get(), [this] {
        if (m_socket->isOpen())
            m_buffer += m_socket->readAll();
        m_closed = true;
    });
    // A refused connection reports an error without ever being connected; setting the flag here
    // ends the constructor's wait early.
    QObject::connect(m_socket.get(), &QTcpSocket::errorOccurred, m_socket.get(),
                     [this](QAbstractSocket::SocketError) { m_closed = true; });
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    (void)QTest::qWaitFor([this] { return isConnected() || m_closed; }, kConnectWaitMs);
}

bool HttpProbe::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool HttpProbe::waitConnected()
{
    return QTest::qWaitFor([this] { return isConnected(); }, kConnectWaitMs);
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

std::pair<qsizetype, qint64> HttpProbe::headOfBuffer() const
{
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return {-1, -1};
    const QByteArray lengthText = headerIn(m_buffer.left(headEnd), "Content-Length");
    // -1 keeps "no length given" apart from a length of 0. Text that is not a number converts to
    // 0.
    return {headEnd, lengthText.isEmpty() ? -1 : lengthText.toLongLong()};
}

// The wait ends in one of three ways: the length is reached, the connection closes, or time runs
// out. With the head ending at 60 and a length of 10, the answer is whole at 60 + 4 + 10 = 74
// bytes.
HttpAnswer HttpProbe::readAnswer(int timeoutMs)
{
    const auto wholeByLength = [this] {
        const auto [headEnd, length] = headOfBuffer();
        return headEnd >= 0 && length >= 0 && m_buffer.size() >= headEnd + 4 + length;
    };
    (void)QTest::qWaitFor([&] { return wholeByLength() || m_closed; }, timeoutMs);
    const auto [headEnd, length] = headOfBuffer();
    if (wholeByLength()) {
        const QByteArray raw = m_buffer.left(headEnd + 4 + length);
        m_buffer.remove(0, raw.size());
        return parsed(raw, headEnd, true);
    }
    // The partial bytes are returned as a copy and stay buffered, so a later call can still read
    // the whole answer.
    if (!m_closed)
        return parsed(m_buffer, headEnd, false); // out of time: nothing is taken
    // The close ends an answer without a length; one with a length is cut short.
    const QByteArray raw = m_buffer;
    m_buffer.clear();
    return parsed(raw, headEnd, headEnd >= 0 && length < 0);
}

// Unlike readAnswer(), a missing length means no body here, and a close does not end the wait
// early. With headOnly a Content-Length of 500 is ignored, because the answer to a HEAD announces
// a body it does not send.
QByteArray HttpProbe::takeAnswer(bool headOnly)
{
    qsizetype total = -1;
    const bool whole = QTest::qWaitFor([&] {
        const auto [headEnd, length] = headOfBuffer();
        if (headEnd < 0)
            return false;
        total = headEnd + 4 + (headOnly ? 0 : std::max<qint64>(length, 0));
        return m_buffer.size() >= total;
    });
    // Nothing is removed from the buffer in this case; pending() still shows what came.
    if (!whole)
        return {};
    const QByteArray answer = m_buffer.left(total);
    m_buffer.remove(0, total);
    return answer;
}

bool HttpProbe::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_closed; }, timeoutMs);
}

void HttpProbe::shutdownSending()
{
    // Queued bytes must leave before the sending side is shut, or the server would miss the end of
    // the request. Answers can still be read afterwards.
    m_socket->flush();
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void HttpProbe::close()
{
    // Drops the connection at once and discards unsent bytes, unlike an orderly
    // disconnectFromHost().
    m_socket->abort();
}

} // namespace varnel::test
