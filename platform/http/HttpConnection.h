#pragma once

#include "platform/http/HttpConnectionInput.h"
#include "platform/http/HttpInputSink.h"
#include "platform/http/HttpOutputQueue.h"
#include "platform/http/HttpPeerClock.h"
#include "platform/http/HttpRequestParser.h"
#include "platform/http/THttpGetFlag.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>

namespace varnel {

struct HttpConnectionContext;
struct HttpDocumentPath;

// One accepted browser connection of HttpListener. Requests on it are answered strictly in order; while the
// request hook runs (it may wait in a nested event loop) further input is only buffered. The object stays
// alive until the hook returns even when the peer leaves meanwhile: isOpen() then turns false and sending
// does nothing. The listener owns and deletes connections; hold one across an event loop only as QPointer.
class HttpConnection : public QObject, private HttpInputSink
{
    Q_OBJECT

public:
    // Takes fd, an accepted non-blocking socket registered with the listener's epoll instance.
    HttpConnection(std::shared_ptr<HttpConnectionContext> context, int fd, quint64 serial);
    ~HttpConnection() override;

    // The current request.
    const QByteArray& Path() const { return m_request.path; }
    const QByteArray& Params() const { return m_request.params; }
    const QByteArray& version() const { return m_request.version; }
    const QByteArray& method() const { return m_request.method; }
    bool keepAlive() const { return m_request.keepAlive; }
    void setKeepAlive(bool on) { m_request.keepAlive = on; }
    THttpGetFlag flags() const { return m_flags; }
    void setFlags(THttpGetFlag flags) { m_flags = flags; }

    bool isOpen() const { return m_open; }
    // Accept order: a later connection has a larger number.
    quint64 serial() const { return m_serial; }
    int fd() const { return m_fd; }

    // Sends head and then body (one system call when the socket takes them); what the socket does not take
    // at once goes out when it becomes writable. Does nothing once the connection has closed.
    void send(QByteArrayView head, QByteArrayView body = {});
    // Closes at once; data not yet sent is dropped.
    void abort();

    // The epoll events of the socket, delivered by the listener. Each starts a turn.
    void onEvents(std::uint32_t events);
    // Closes the connection when its peer has stalled longer than the context allows; called now and then.
    void closeIfStalled(std::chrono::steady_clock::time_point now);
    // A further turn for input left over when the last one ran out of time; asked for by wantsTurn.
    void resumeTurn();

signals:
    // Once, when the connection closes for any reason; isOpen() is already false. Slots must not start
    // event loops of their own.
    void closed();

private:
    static constexpr qsizetype kMaxPendingOutput = 1024 * 1024;
    // Queued answers up to this size still let the next request through while memory is short.
    static constexpr qsizetype kPendingWhenShort = 64 * 1024;

    void deferTurn();
    void readInput();

    // HttpInputSink
    Mode inputMode() const override;
    bool inputOpen() const override { return m_open && !m_peerClosed; }
    bool inHook() const override { return m_inHook; }
    bool memoryShort() const override;
    bool yieldTurn() override;
    void account() override;
    void onRequest(HttpRequestParser::Request request) override;
    void onBadRequest(const QByteArray& version, int status) override;
    void onPeerClosed() override;
    void onInputFailed() override { closeSocket(true); }
    void onInputSettled(bool headUnfinished) override;

    bool runHook(); // false when the connection is gone or aborted
    void serveStatic(const HttpDocumentPath& document, bool headOnly);
    void sendStatusAnswer(const QByteArray& answer);
    bool flushOutput(); // true when everything has gone out
    void outputDrained();
    void closeAfterSending();
    void closeSocket(bool dropUnsent);
    void finish();

    bool outputPending() const { return m_output.pending(); }
    bool pausedForOutput() const
    {
        const qsizetype pending = m_output.bytesPending();
        return m_output.holdsFile() || pending > kMaxPendingOutput ||
               (pending > kPendingWhenShort && memoryShort());
    }
    bool canProcess() const { return m_open && !m_inHook && !m_closeAfterOutput && !pausedForOutput(); }

    std::shared_ptr<HttpConnectionContext> m_context;
    HttpConnectionInput m_input;
    HttpRequestParser::Request m_request;
    HttpOutputQueue m_output;
    qsizetype m_accounted = 0; // this connection's share of the context's bufferedBytes
    HttpPeerClock m_clock;
    quint64 m_serial;
    int m_fd;
    THttpGetFlag m_flags = THttpGetFlag::hgSendDoc;
    bool m_open = true;
    bool m_inHook = false;
    bool m_closeAfterOutput = false; // end the sending side once the output has gone
    bool m_sendingShut = false;
    bool m_peerClosed = false;
    bool m_turnQueued = false;
};

} // namespace varnel
