#pragma once

#include "platform/http/HttpOutputQueue.h"

#include <QtGlobal>

#include <memory>

namespace varnel {

// The memory a listener's connections share: three scratch buffers, and the count of what all their own
// buffers hold against one bound. The listener owns it.
class HttpBufferPool
{
public:
    static constexpr qsizetype kReadChunk = 64 * 1024;
    // Documents up to this size are read and sent with their head in one call, as one segment.
    static constexpr qsizetype kSmallDocument = 64 * 1024;
    // All connections' buffers together; beyond it unfinished heads are cut off, queued answers and
    // pipelined input wait.
    static constexpr qsizetype kMaxBufferedBytes = 16 * 1024 * 1024;

    HttpBufferPool()
        : m_readBuffer(new char[kReadChunk]), m_fileBuffer(new char[kSmallDocument]),
          m_sendBuffer(new char[HttpOutputQueue::kCoalesce])
    {
    }

    // Shared by every connection; nothing in them is kept across a nested event loop.
    char* readBuffer() const { return m_readBuffer.get(); }
    char* fileBuffer() const { return m_fileBuffer.get(); }
    // HttpOutputQueue::kCoalesce bytes.
    char* sendBuffer() const { return m_sendBuffer.get(); }

    void setMaxBufferedBytes(qsizetype bytes) { m_maxBufferedBytes = bytes; }
    qsizetype bufferedBytes() const { return m_bufferedBytes; }
    void addBufferedBytes(qsizetype delta) { m_bufferedBytes += delta; }
    bool memoryShort() const { return m_bufferedBytes >= m_maxBufferedBytes; }

private:
    std::unique_ptr<char[]> m_readBuffer;
    std::unique_ptr<char[]> m_fileBuffer;
    std::unique_ptr<char[]> m_sendBuffer;
    qsizetype m_maxBufferedBytes = kMaxBufferedBytes;
    qsizetype m_bufferedBytes = 0; // kept up to date by the connections
};

} // namespace varnel
