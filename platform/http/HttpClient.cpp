#include "platform/http/HttpClient.h"

#include "platform/Text8.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>

namespace varnel {

namespace {

qint64 steadyNowMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

} // namespace

HttpClient::HttpClient(QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // A coarse timer may strike 5 % early: a "10 s" limit would cut a router answering in 9.7 s.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(Outcome::TimedOut); });
}

HttpClient::~HttpClient()
{
    releaseSocket();
}

QByteArray HttpClient::get(QByteArrayView url)
{
    if (m_loop)
        return {}; // one call per client; a re-entrant get() on the same client would corrupt its state
    m_done = false;
    m_relocations = 0;
    m_statusCode = 0;
    m_finishedMs = 0;
    m_bodyCut = false;
    m_announcedBodyBytes.reset();
    m_connectError = QAbstractSocket::UnknownSocketError;
    m_result.clear();
    m_parser.reset();

    const auto parsed = HttpClientUrl::parse(url);
    if (!parsed) {
        m_done = true;
        m_outcome = Outcome::NotHttp;
        m_finishedMs = steadyNowMs();
        return {};
    }

    QEventLoop loop;
    m_loop = &loop;
    m_deadline.start(m_timeLimit);
    startRequest(*parsed);
    // A failure may already have finished the call; exec() would then wait for nothing.
    if (!m_done)
        loop.exec();
    m_loop = nullptr;
    if (!m_done)
        finish(Outcome::Abandoned);
    m_deadline.stop();
    releaseSocket();
    m_parser.reset();
    return m_result;
}

void HttpClient::startRequest(const HttpClientUrl& url)
{
    m_url = url;
    m_parser.emplace(m_maxBodyBytes);
    m_connected = false;
    m_socket = new QTcpSocket(this);
    // The reply is parsed a slice at a time as it arrives: a router that floods the socket (one-byte
    // chunks by the million) never has megabytes parsed in one turn of the event loop.
    m_socket->setReadBufferSize(kReadSliceBytes);
    connect(m_socket, &QTcpSocket::connected, this, &HttpClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpClient::onError);
    m_socket->connectToHost(QString::fromLatin1(m_url.connectHost()), m_url.port);
}

void HttpClient::onConnected()
{
    m_connected = true;
    m_socket->write(m_url.getRequest());
}

void HttpClient::onReadyRead()
{
    advance(m_parser->feed(m_socket->readAll()), false);
}

void HttpClient::onDisconnected()
{
    const auto status = m_parser->feed(m_socket->readAll());
    advance(status == HttpReplyParser::Status::Incomplete ? m_parser->finish() : status, true);
}

void HttpClient::onError()
{
    if (!m_connected) {
        m_connectError = m_socket->error();
        finish(Outcome::ConnectFailed);
        return;
    }
    onDisconnected(); // a reset or any other failure ends the reply like a close
}

void HttpClient::advance(HttpReplyParser::Status status, bool peerClosed)
{
    // A relocation is followed as soon as its header is in: its body would be discarded anyway.
    if (m_parser->headerComplete() && m_parser->hasHeader("Location") && m_relocations < kMaxRelocations) {
        const auto next = m_url.relocated(m_parser->header("Location"));
        ++m_relocations;
        releaseSocket();
        if (!next) {
            m_parser.reset();
            finish(Outcome::NotHttp);
            return;
        }
        startRequest(*next);
        return;
    }
    switch (status) {
    case HttpReplyParser::Status::Ok:
        finish(Outcome::Complete);
        break;
    case HttpReplyParser::Status::Bad:
        finish(Outcome::BadReply);
        break;
    case HttpReplyParser::Status::Incomplete:
        if (peerClosed)
            finish(Outcome::Broken);
        break;
    }
}

void HttpClient::finish(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_outcome = outcome;
    m_finishedMs = steadyNowMs();
    if (m_parser && m_parser->headerComplete()) {
        m_statusCode = m_parser->statusCode();
        m_result = m_parser->body();
        m_bodyCut = m_parser->bodyCut();
        if (m_parser->hasHeader("Content-Length"))
            m_announcedBodyBytes = parseInt64(m_parser->header("Content-Length"));
    }
    m_deadline.stop();
    releaseSocket();
    if (m_loop)
        m_loop->quit();
}

void HttpClient::releaseSocket()
{
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    // A signal of this socket may be on the stack right now.
    socket->deleteLater();
}

} // namespace varnel
