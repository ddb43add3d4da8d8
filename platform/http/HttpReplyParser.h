#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

namespace varnel {

// Incremental reader of one HTTP/1.x reply, fed with the bytes as they arrive. Pure: no I/O, so it can
// be fuzzed. Sizes are bounded, so a peer cannot grow memory without limit.
class HttpReplyParser
{
public:
    enum class Status
    {
        Ok,         // the reply is complete (a body past the bound counts as complete, cut there)
        Incomplete, // more bytes are needed
        Bad,        // the bytes are not a reply; nothing more is read
    };

    static constexpr qsizetype kMaxLineBytes = 65536;
    static constexpr qsizetype kMaxHeaderBytes = 1024 * 1024;
    static constexpr qsizetype kDefaultMaxBodyBytes = 64 * 1024 * 1024;

    explicit HttpReplyParser(qsizetype maxBodyBytes = kDefaultMaxBodyBytes);

    // Takes the next bytes; bytes after a complete reply are ignored.
    Status feed(QByteArrayView bytes);
    // The peer closed the connection: a body delimited by the close is complete now.
    Status finish();

    Status status() const { return m_status; }
    bool headerComplete() const;
    int statusCode() const { return m_statusCode; }
    // The first header of that name (ASCII case ignored), value trimmed; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    const QByteArray& body() const { return m_body; }
    // The body reached the bound and the rest was dropped.
    bool bodyCut() const { return m_bodyCut; }

private:
    enum class State
    {
        StatusLine,
        HeaderLines,
        BodyByLength,
        BodyUntilClose,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        Done,
    };

    // Next line of m_pending without its line end, or false when none is complete yet.
    bool takeLine(QByteArrayView& line);
    Status fail();
    bool parseStatusLine(QByteArrayView line);
    bool addHeaderLine(QByteArrayView line);
    bool startBody();
    void appendBody(QByteArrayView bytes);
    void process();

    qsizetype m_maxBodyBytes;
    State m_state = State::StatusLine;
    Status m_status = Status::Incomplete;
    QByteArray m_pending;
    qsizetype m_pos = 0; // bytes of m_pending already consumed
    qsizetype m_scanFrom = 0;
    qsizetype m_headerBytes = 0;
    int m_statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = 0;
    QByteArray m_body;
    bool m_bodyCut = false;
};

} // namespace varnel
