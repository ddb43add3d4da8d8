#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// What a connection still has to send: bytes first, then the rest of a file by sendfile.
class HttpOutputQueue
{
public:
    enum class Flush
    {
        Done,
        Blocked, // the socket takes no more for now
        Failed,  // the socket failed, or the file shrank below its announced length
    };

    // The most one sendfile call is asked to send; a large document goes out in pieces of this size.
    static constexpr qint64 kSendfileChunk = 1 << 20;

    HttpOutputQueue() = default;
    HttpOutputQueue(const HttpOutputQueue&) = delete;
    HttpOutputQueue& operator=(const HttpOutputQueue&) = delete;
    ~HttpOutputQueue() { clear(); }

    bool pending() const { return m_outPos < m_out.size() || m_fileFd >= 0; }
    bool holdsFile() const { return m_fileFd >= 0; }
    qsizetype bytesPending() const { return m_out.size() - m_outPos; }
    // The memory held for bytes not yet sent.
    qsizetype bufferedBytes() const { return m_out.capacity(); }
    // Every byte the socket has taken so far, file bytes included.
    qint64 sentBytes() const { return m_sent; }

    // Answers up to this size are copied together and go out by send(), which costs the kernel less
    // than sendmsg with a vector of two.
    static constexpr qsizetype kCoalesce = 8 * 1024;

    // Head and body in one system call when nothing waits; the rest is kept. False when the socket failed.
    // scratch: kCoalesce bytes to put a small answer together in, or null.
    bool send(int socketFd, QByteArrayView head, QByteArrayView body, char* scratch = nullptr);
    // Takes fileFd; its first size bytes follow what is queued.
    void queueFile(int fileFd, qint64 size);
    Flush flush(int socketFd);
    // Drops everything unsent.
    void clear();

private:
    QByteArray m_out;
    qsizetype m_outPos = 0;
    qint64 m_sent = 0;
    qint64 m_fileOffset = 0;
    qint64 m_fileLeft = 0;
    int m_fileFd = -1;
};

} // namespace varnel
