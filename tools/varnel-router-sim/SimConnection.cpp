#include "tools/varnel-router-sim/SimConnection.h"

#include "tools/varnel-router-sim/RouterSimHandler.h"
#include "tools/varnel-router-sim/SimReply.h"

#include <QTcpSocket>

#include <utility>

namespace varnel::routersim {

namespace {

// What a log line may show of peer bytes: no control bytes, bounded length.
QByteArray printable(QByteArrayView text)
{
    constexpr qsizetype kMaxShown = 2000;
    QByteArray shown;
    for (const char c : text.first(std::min(text.size(), kMaxShown))) {
        const auto byte = static_cast<unsigned char>(c);
        shown.append(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    if (text.size() > kMaxShown)
        shown.append("...");
    return shown;
}

} // namespace

SimConnection::SimConnection(QTcpSocket* socket, RouterSimHandler& handler, LogSink log, QObject* parent)
    : QObject(parent), m_socket(socket), m_handler(handler), m_log(std::move(log))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(HttpRequestReader::kMaxHeadBytes);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleLimitMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        m_socket->abort();
        finish();
    });
    m_linger.setSingleShot(true);
    m_linger.setInterval(kLingerMs);
    connect(&m_linger, &QTimer::timeout, this, &SimConnection::close);
    connect(m_socket, &QTcpSocket::readyRead, this, &SimConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &SimConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (!m_answered)
            finish();
    });
    m_idle.start();
    // Queued, so that the owner has connected to finished() before an answer can end the connection.
    QMetaObject::invokeMethod(this, &SimConnection::readAvailable, Qt::QueuedConnection);
}

void SimConnection::readAvailable()
{
    if (m_finished)
        return;
    if (m_answered) {
        m_socket->readAll();
        return;
    }
    while (m_socket->bytesAvailable() > 0 && m_reader.status() == HttpRequestReader::Status::Incomplete)
        m_reader.feed(m_socket->read(16 * 1024));
    switch (m_reader.status()) {
    case HttpRequestReader::Status::Incomplete:
        return;
    case HttpRequestReader::Status::Bad:
        answer(SimReply::error(400, QByteArrayLiteral("Bad Request")),
               QByteArrayLiteral("(unreadable request)"));
        return;
    case HttpRequestReader::Status::TooLarge:
        answer(SimReply::error(431, QByteArrayLiteral("Request Header Fields Too Large")),
               QByteArrayLiteral("(request head over the limit)"));
        return;
    case HttpRequestReader::Status::Complete:
        break;
    }
    const SimReply reply = m_handler.handle(m_reader.method(), m_reader.path(), m_reader.query());
    answer(reply, m_reader.method() + ' ' + m_reader.target());
}

void SimConnection::answer(const SimReply& reply, const QByteArray& requestText)
{
    m_answered = true;
    m_log(printable(requestText) + " -> " + printable(reply.logStatus));
    if (reply.delayMs > 0) {
        // slow fault: the answer goes out later, as from a router that takes its time.
        m_idle.stop();
        SimReply now = reply;
        now.delayMs = 0;
        QTimer::singleShot(reply.delayMs, this, [this, now] {
            m_idle.start();
            send(now);
        });
        return;
    }
    send(reply);
}

void SimConnection::send(const SimReply& reply)
{
    const bool peerSentMore = m_reader.hasExcess() || m_socket->bytesAvailable() > 0;
    m_socket->write(reply.toBytes());
    if (!peerSentMore) {
        close();
        return;
    }
    // Closing with unread input makes the kernel send a reset, which can destroy the answer before the
    // peer has read it; so what follows the request is read and dropped for a while first.
    m_socket->readAll();
    m_linger.start();
}

void SimConnection::close()
{
    // The close follows once the answer is written.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void SimConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_idle.stop();
    m_linger.stop();
    emit finished();
    deleteLater();
}

} // namespace varnel::routersim
