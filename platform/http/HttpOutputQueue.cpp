/*
 * Writes answers to a non-blocking socket and keeps whatever the kernel did not take. A first
 * attempt goes directly to the socket when nothing waits; the unsent tail lands in a buffer that
 * later flushes drain before the attached file is sent. A full socket is not an error: the
 * positions stay where they are, and the next flush resumes from them.
 */
#include "platform/http/HttpOutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace varnel {

namespace {

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

bool HttpOutputQueue::send(int socketFd, QByteArrayView head, QByteArrayView body, char* scratch)
{
    // Buffered bytes have to leave first, so new ones are appended behind them without a system
    // call.
    if (pending()) {
        m_out.append(head);
        m_out.append(body);
        return true;
    }
    const qsizetype total = head.size() + body.size();
    ssize_t written;
    // With scratch, a head of 300 and a body of 2000 bytes make 2300, within 8192, and are joined;
    // a body of 9000 goes out as two parts. A head alone needs no copy.
    if (body.isEmpty() || (scratch && total <= kCoalesce)) {
        const char* bytes = head.data();
        if (!body.isEmpty()) {
            std::memcpy(scratch, head.data(), size_t(head.size()));
            std::memcpy(scratch + head.size(), body.data(), size_t(body.size()));
            bytes = scratch;
        }
        do {
            // Without MSG_NOSIGNAL a connection closed by the peer would raise SIGPIPE instead of
            // returning an error.
            written = ::send(socketFd, bytes, size_t(total), MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
    } else {
        iovec parts[2] = {{const_cast<char*>(head.data()), size_t(head.size())},
                          {const_cast<char*>(body.data()), size_t(body.size())}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        do {
            written = ::sendmsg(socketFd, &message, MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
    }
    if (written < 0) {
        if (!wouldBlock(errno))
            return false;
        // Treated as zero bytes sent, so the whole answer is queued below.
        written = 0;
    }
    const auto sent = qsizetype(written);
    m_sent += sent;
    // With a head of 200 and a body of 1000 bytes, 700 sent means the head is gone and the body is
    // kept from offset 500.
    if (sent < head.size()) {
        m_out.append(head.sliced(sent));
        m_out.append(body);
    } else if (sent < head.size() + body.size()) {
        m_out.append(body.sliced(sent - head.size()));
    }
    return true;
}

void HttpOutputQueue::queueFile(int fileFd, qint64 size)
{
    m_fileFd = fileFd;
    m_fileOffset = 0;
    m_fileLeft = size;
}

HttpOutputQueue::Flush HttpOutputQueue::flush(int socketFd)
{
    while (m_outPos < m_out.size()) {
        const ssize_t written =
            ::send(socketFd, m_out.constData() + m_outPos, size_t(m_out.size() - m_outPos), MSG_NOSIGNAL);
        if (written > 0) {
            m_outPos += written;
            m_sent += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && wouldBlock(errno))
            return Flush::Blocked;
        return Flush::Failed;
    }
    // A fresh array gives up the buffer's memory, which resizing to zero might keep.
    m_out = QByteArray();
    m_outPos = 0;
    while (m_fileFd >= 0) {
        // sendfile advances this copy and leaves the descriptor's own position alone; the member
        // changes only after progress.
        off_t offset = off_t(m_fileOffset);
        const ssize_t written =
            ::sendfile(socketFd, m_fileFd, &offset, size_t(std::min(m_fileLeft, kSendfileChunk)));
        if (written > 0) {
            m_sent += written;
            m_fileOffset = offset;
            m_fileLeft -= written;
            if (m_fileLeft == 0) {
                ::close(m_fileFd);
                m_fileFd = -1;
            }
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && wouldBlock(errno))
            return Flush::Blocked;
        // A result of 0 ends here too: the file ran out while m_fileLeft still promised bytes.
        return Flush::Failed;
    }
    return Flush::Done;
}

// Closes the owned descriptor; m_sent keeps its total.
void HttpOutputQueue::clear()
{
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    m_out = QByteArray();
    m_outPos = 0;
}

} // namespace varnel
