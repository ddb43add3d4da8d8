#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace varnel {

// Incremental reader of one HTTP request head (and of a Content-Length body, which is skipped). Lines end
// with LF; a CR just before the LF is dropped, and one anywhere else in a header line refuses the request,
// as does a blank between a field name and its colon. Every limit is enforced while bytes arrive, so
// nothing a peer sends grows memory beyond the longest accepted line.
class HttpRequestParser
{
public:
    enum class Status
    {
        Ok,         // a whole request has been read; request() holds it
        Incomplete, // every complete line has been consumed; feed more bytes
        Bad,        // the request breaks a rule or a limit; errorStatus() says which answer fits
    };

    static constexpr qsizetype kMaxLineLength = 65536;
    static constexpr qsizetype kMaxHeaderBytes = 1024 * 1024;

    struct Request
    {
        QByteArray method;  // upper-cased
        QByteArray path;    // the target up to its first '?', as received
        QByteArray params;  // the target after its first '?', as received
        QByteArray version; // upper-cased and trimmed; "HTTP/1.0" when the request line has none
        bool keepAlive = false;
        // The request announced a body whose end cannot be found (Transfer-Encoding): after answering,
        // the connection has to close because the next request cannot be told apart from the body.
        bool bodyUnframed = false;
    };

    // data must begin with the bytes the previous call left unconsumed; consumed tells how many bytes of
    // data this call used up (the caller drops them). After Ok call reset() before the next request.
    Status parse(QByteArrayView data, qsizetype& consumed);

    const Request& request() const { return m_request; }
    Request takeRequest();
    // The status code of the answer to a Bad request: 400, 414 or 431.
    int errorStatus() const { return m_errorStatus; }
    // The version of the request line, or empty when the request line was not read.
    const QByteArray& version() const { return m_request.version; }
    void reset();
    // Part of a request (or of its body) has been read, not all of it.
    bool inProgress() const { return m_state != State::RequestLine && m_state != State::Done; }

private:
    enum class State
    {
        RequestLine,
        Headers,
        Body,
        Done,
        Failed,
    };

    Status fail(int status);
    bool readRequestLine(QByteArrayView line);
    bool readHeader(QByteArrayView line);

    Request m_request;
    State m_state = State::RequestLine;
    qsizetype m_scanned = 0; // leading bytes of the unconsumed data already known to hold no LF
    qsizetype m_headerBytes = 0;
    std::optional<qint64> m_contentLength;
    qint64 m_bodyLeft = 0;
    int m_errorStatus = 0;
};

} // namespace varnel
