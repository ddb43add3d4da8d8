#pragma once

#include "platform/http/HttpRequestParser.h"

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// The input side of one connection: reads its socket, parses requests, keeps what cannot be parsed yet, and
// tells its connection after each step what it found. Bytes are read into the listener's shared read buffer
// and parsed where they lie; only what is left of them is copied in, so nothing points into that buffer once
// a hook may run a nested event loop and the next read of any connection overwrites it.
class HttpConnectionInput
{
public:
    static constexpr qsizetype kMaxBufferedInput = HttpRequestParser::kMaxHeaderBytes + 2 * 65536;
    static constexpr qsizetype kMaxDrainedInput = 1024 * 1024;

    // What the connection can do with input now.
    enum class Mode
    {
        Parse,   // requests are answered now
        Buffer,  // the connection is busy (a hook, queued output): input only waits
        Discard, // the connection closes after its answer: input is drained and dropped
    };

    enum class Result
    {
        Request,    // a whole request has been read: takeRequest()
        NeedMore,   // nothing complete for now; canRead() tells whether another step would read
        Refused,    // the request breaks a rule or a limit: takeRefusal()
        Failed,     // a read failed or a bound was passed: close without an answer
        PeerClosed, // the peer has ended its side
    };

    // One step: the next buffered request when mode is Parse, else one read of fd into buffer (of capacity
    // readSize) while canRead(mode, memoryShort).
    Result next(int fd, char* buffer, qsizetype readSize, Mode mode, bool memoryShort);
    struct Refusal
    {
        QByteArray version; // of the request line, or empty when it was not read
        int status = 0;     // 400, 414 or 431
    };
    // After Request and Refused: what was found; the next request is read from then on.
    HttpRequestParser::Request takeRequest();
    Refusal takeRefusal();

    // The socket has reported input (peerEnding: and the peer's end): the next step reads it.
    void socketReadable(bool peerEnding)
    {
        m_socketReadable = true;
        m_peerEnding = m_peerEnding || peerEnding;
    }
    // Whether a step in mode would read the socket: it has not run dry, and there is room for its bytes.
    bool canRead(Mode mode, bool memoryShort) const
    {
        return m_socketReadable && room(mode, memoryShort, 1) > 0;
    }
    // Whether the peer has sent anything at all.
    bool anyReceived() const { return m_anyReceived; }
    // Input may be waiting: buffered, or in a socket not yet read empty.
    bool hasMore() const { return m_pos < m_data.size() || m_socketReadable; }
    // Part of a request has arrived, not all of it.
    bool headUnfinished() const { return m_pos < m_data.size() || m_parser.inProgress(); }
    qsizetype capacity() const { return m_data.capacity(); }
    // Releases what has been worked through; dropAll also what waits.
    void compact(bool dropAll);
    void clear();

private:
    qsizetype room(Mode mode, bool memoryShort, qsizetype readSize) const;
    Result parseBuffered();
    Result parseFresh(QByteArrayView fresh);
    Result finishParse(HttpRequestParser::Status status);

    HttpRequestParser m_parser;
    QByteArray m_data; // unparsed from m_pos on; released whenever it runs empty
    qsizetype m_pos = 0;
    qint64 m_drained = 0;
    bool m_socketReadable = false; // set by the socket's events
    bool m_peerEnding = false;     // reported: read on to the end of the stream
    bool m_anyReceived = false;
};

} // namespace varnel
