#pragma once

#include "platform/http/HttpConnectionInput.h"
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

class HttpBufferPool;
class HttpConnectionOwner;
struct HttpConnectionSettings;
struct HttpDocumentPath;

// One accepted browser connection of HttpListener. Requests on it are answered strictly in order; while the
// request hook runs (it may wait in a nested event loop) further input is only buffered. The object stays
// alive until the hook returns even when the peer leaves meanwhile: isOpen() then turns false and sending
// does nothing. The listener owns and deletes connections; hold one across an event loop only as QPointer.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    // Takes fd, an accepted non-blocking socket registered with the listener's epoll instance.
    // settings, pool and owner belong to the listener; they stay until it detaches the connection.
    HttpConnection(HttpConnectionSettings& settings, HttpBufferPool& pool, HttpConnectionOwner& owner, int fd,
                   quint64 serial);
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

    bool isOpen() const { return m_state != State::Closed; }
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
    // Closes the connection when its peer has stalled longer than the settings allow; called now and then.
    void closeIfStalled(std::chrono::steady_clock::time_point now);
    // Since when the connection has waited for its peer's next request head with nothing of its own to do,
    // or zero when it does not wait.
    std::chrono::steady_clock::time_point idleSince() const;
    // Closes a connection that waits for its peer, to free its descriptor for a new one.
    void closeIdle() { closeSocket(false); }
    // A further turn for input left over when the last one ran out of time; asked for by wantTurn.
    void resumeTurn();
    // The owner has gone (with the settings and the pool): the connection, closed inside its hook, deletes
    // itself once the hook returns.
    void detach()
    {
        m_owner = nullptr;
        m_settings = nullptr;
        m_pool = nullptr;
    }

signals:
    // Once, when the connection closes for any reason; isOpen() is already false. Slots must not start
    // event loops of their own.
    void closed();

private:
    using Clock = std::chrono::steady_clock;
    using InputMode = HttpConnectionInput::Mode;

    enum class State
    {
        Ready,      // answers requests as they arrive
        InHook,     // the request hook runs and may wait in a nested event loop: input only waits
        TurnQueued, // its turn ran out with input left: the listener resumes it after the others
        Finishing,  // its last answer goes out; what the peer sends meanwhile is dropped
        Shut,       // the sending side is shut; what the peer sends is dropped until it ends
        Closed,
    };

    static constexpr qsizetype kMaxPendingOutput = 1024 * 1024;
    // Queued answers up to this size still let the next request through while memory is short.
    static constexpr qsizetype kPendingWhenShort = 64 * 1024;

    void startTurn();
    void work();
    void settleInput(InputMode mode);
    bool waitingForPeer() const;
    void queueTurn();
    void trackBufferedBytes();
    bool memoryShort() const;
    InputMode inputMode() const;

    void answer(HttpRequestParser::Request request);
    bool runHook(); // false when the connection is gone or aborted
    void serveStatic(const HttpDocumentPath& document, bool headOnly);
    void sendStatusAnswer(const QByteArray& answer);
    void refuse();
    void peerEnded();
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

    HttpConnectionSettings* m_settings;
    HttpBufferPool* m_pool;
    HttpConnectionOwner* m_owner;
    HttpConnectionInput m_input;
    HttpRequestParser::Request m_request;
    HttpOutputQueue m_output;
    qsizetype m_accounted = 0; // this connection's share of the pool's bufferedBytes
    HttpPeerClock m_clock;
    Clock::time_point m_turnStart;
    bool m_turnAnswered = false; // this turn has answered a request: its time is looked at from now on
    quint64 m_serial;
    int m_fd;
    THttpGetFlag m_flags = THttpGetFlag::hgSendDoc;
    State m_state = State::Ready;
    bool m_peerEnded = false; // the peer has ended its sending side
};

} // namespace varnel
