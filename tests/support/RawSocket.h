#pragma once

#include <QByteArray>

namespace varnel::test {

// A blocking TCP client on 127.0.0.1 made of plain POSIX calls, for talking to a server in another
// process: it can half-close, reset, and send bytes no HTTP client would.
class RawSocket
{
public:
    RawSocket() = default;
    explicit RawSocket(quint16 port);
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Connects without waiting for the handshake to finish; connected() tells whether it has.
    static RawSocket connectNonBlocking(quint16 port);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Whether a non-blocking connect has completed (true at once for a blocking one).
    bool connected(int waitMs = 0);

    // Sends everything (waiting as needed, bounded); false when the peer stopped taking bytes.
    bool sendAll(QByteArrayView bytes, int timeoutMs = 10000);
    // Ends the sending side; the server reads end of file.
    void shutdownWrite();
    // Closes with a reset instead of an orderly close.
    void reset();
    void close();

    struct Received
    {
        QByteArray bytes;
        bool closedByPeer = false; // end of file or reset seen within the time
    };
    // Reads until the peer closes, or the time is up.
    Received readUntilClosed(int timeoutMs);
    // Reads until bytes holds needle, the peer closes, or the time is up.
    Received readUntil(QByteArrayView needle, int timeoutMs);

private:
    int m_fd = -1;
};

// Raises this process's open-file limit to at least wanted (up to the hard limit); returns the limit.
long raiseOpenFileLimit(long wanted);

} // namespace varnel::test
