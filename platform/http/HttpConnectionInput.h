#pragma once

#include "platform/http/HttpRequestParser.h"

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

class HttpInputSink;

// The input side of one connection: reads its socket, parses requests and hands each to the sink, keeps what
// cannot be parsed yet. Bytes are read into the listener's shared read buffer and parsed where they lie; only
// what is left of them is copied in, so nothing points into that buffer once a hook may run a nested event
// loop and the next read of any connection overwrites it.
class HttpConnectionInput
{
public:
    static constexpr qsizetype kMaxBufferedInput = HttpRequestParser::kMaxHeaderBytes + 2 * 65536;
    static constexpr qsizetype kMaxDrainedInput = 1024 * 1024;

    explicit HttpConnectionInput(HttpInputSink& sink) : m_sink(sink) {}

    // Reads fd until it runs dry, the turn runs out or the sink cannot take more; readSize is the capacity
    // of buffer.
    void read(int fd, char* buffer, qsizetype readSize);
    // Works through the buffered requests while the sink answers them.
    void processBuffered();
    void clear();

    // Stopped reading before the socket ran dry: read again once the sink can take more.
    bool readBlocked() const { return m_readBlocked; }
    // Part of a request has arrived, not all of it.
    bool headUnfinished() const { return m_pos < m_data.size() || m_parser.inProgress(); }
    qsizetype capacity() const { return m_data.capacity(); }

private:
    void consume(QByteArrayView fresh);
    void takeRequest();
    void refuse();
    void compact(bool dropAll);

    HttpInputSink& m_sink;
    HttpRequestParser m_parser;
    QByteArray m_data; // unparsed from m_pos on; released whenever it runs empty
    qsizetype m_pos = 0;
    qint64 m_drained = 0;
    bool m_readBlocked = false;
};

} // namespace varnel
