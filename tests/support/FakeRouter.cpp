/*
 * Accepts connections on a local port, gathers each request up to its empty line, records it and
 * picks an answer, which the current mode then sends, cuts, holds or withholds. Everything runs on
 * the event loop of the thread that owns the object. State of one connection lives in dynamic
 * properties on its socket, while recorded requests, scripted replies and held answers belong to
 * the router.
 */
#include "tests/support/FakeRouter.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

namespace varnel::test {

namespace {

constexpr qsizetype kMaxRequestBytes = 1024 * 1024;
const char* const kBufferProperty = "varnelRequestBuffer";
const char* const kAnsweredProperty = "varnelAnswered";
const char* const kInHandlerProperty = "varnelInHandler";
const char* const kClosedProperty = "varnelClosed";

} // namespace

FakeRouter::FakeRouter(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRouter::onNewConnection);
    // Port 0 lets the system pick a free port, so port() and url() mean something only after this
    // succeeded. A failure just warns; isListening() tells a test.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qWarning("FakeRouter cannot listen: %s", qPrintable(m_server.errorString()));
}

FakeRouter::~FakeRouter()
{
    // Sockets are children of the server; closing them here keeps their signals away from a dying object.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        // abort() can emit signals at once, so the connections to this object are cut first.
        socket->disconnect(this);
        socket->abort();
    }
}

QByteArray FakeRouter::url() const
{
    return QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(port());
}

void FakeRouter::releaseHeld()
{
    // The list is emptied before anything is sent, so a nested call cannot send the same answer
    // twice or change the list being walked.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& entry : held)
        if (entry.socket)
            send(entry.socket, entry.response);
}

QByteArray FakeRouter::xmlReply(const QByteArray& body)
{
    return rawReply(QByteArrayLiteral("200 OK"), QByteArrayLiteral("Content-Type: text/xml\r\n"), body);
}

// The extra headers are inserted as they are: one without its final CR LF would run into the next
// header or swallow the empty line.
QByteArray FakeRouter::rawReply(const QByteArray& status, const QByteArray& extraHeaders,
                                const QByteArray& body, bool withLength)
{
    QByteArray reply = QByteArrayLiteral("HTTP/1.0 ") + status + QByteArrayLiteral("\r\n") + extraHeaders;
    if (withLength)
        reply += QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size()) +
                 QByteArrayLiteral("\r\n");
    return reply + QByteArrayLiteral("\r\n") + body;
}

void FakeRouter::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A receiver of requestReceived may run a nested event loop inside this socket's read handler;
        // deleted from there, the socket would be gone when its readyRead emission unwinds.
        connect(socket, &QTcpSocket::disconnected, socket, [socket] {
            if (socket->property(kInHandlerProperty).toBool())
                socket->setProperty(kClosedProperty, true);
            else
                socket->deleteLater();
        });
    }
}

void FakeRouter::onReadyRead(QTcpSocket* socket)
{
    if (socket->property(kAnsweredProperty).toBool()) {
        socket->readAll(); // one request per connection
        return;
    }
    // Earlier bytes are joined before the search, so an empty line split over two reads, "\r\n\r"
    // and then "\n", is still found.
    const QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    // Set before the answer and the signal, so bytes that arrive during a nested event loop are
    // dropped and not taken as a second request.
    socket->setProperty(kAnsweredProperty, true);
    socket->setProperty(kBufferProperty, QByteArray());

    const QByteArray raw = buffer.first(end + 4);
    // "GET /list?a=1 HTTP/1.0" splits into three parts and the target is the second. A request
    // line without a space records an empty target.
    const QByteArrayList parts = raw.first(raw.indexOf("\r\n")).split(' ');
    const QByteArray pathAndQuery = parts.size() >= 2 ? parts.at(1) : QByteArray();
    m_rawRequests.append(raw);
    m_paths.append(pathAndQuery);

    // Runs in every mode, so a queued reply is used up even when NeverAnswer sends nothing.
    const QByteArray response = answerFor(pathAndQuery);
    switch (m_mode) {
    case Mode::Answer:
        send(socket, response);
        break;
    case Mode::NeverAnswer:
        break;
    case Mode::CloseMidReply:
        // Integer division: of 101 bytes, 50 are sent. The cut may fall in the head when the body
        // is short.
        send(socket, response.first(response.size() / 2));
        break;
    case Mode::StallMidReply:
        socket->write(response.first(response.size() / 2));
        break;
    case Mode::Hold:
        // The QPointer turns null if the client leaves and the socket is deleted, and
        // releaseHeld() then skips the entry.
        m_held.append({QPointer<QTcpSocket>(socket), response});
        break;
    }
    // Last: a receiver may run a nested call, or release this very answer.
    socket->setProperty(kInHandlerProperty, true);
    emit requestReceived(pathAndQuery);
    socket->setProperty(kInHandlerProperty, false);
    if (socket->property(kClosedProperty).toBool())
        socket->deleteLater(); // from this frame's loop level, so no nested loop deletes it
}

QByteArray FakeRouter::answerFor(const QByteArray& pathAndQuery)
{
    if (!m_replies.isEmpty())
        return m_replies.dequeue();
    if (m_handler)
        return m_handler(pathAndQuery);
    return xmlReply(QByteArray());
}

void FakeRouter::send(QTcpSocket* socket, const QByteArray& response)
{
    socket->write(response);
    socket->disconnectFromHost(); // sends what is written first
}

} // namespace varnel::test
