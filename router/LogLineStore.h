#pragma once

#include <QByteArrayView>

#include <deque>
#include <memory>

namespace varnel {

// A log's lines, kept back to back in large blocks, oldest first: a line costs its bytes and one index
// entry, and dropping the oldest touches none of its bytes. A view of a line stays valid until that line
// is dropped.
class LogLineStore
{
public:
    static constexpr qsizetype kBlockBytes = 256 * 1024;

    // Copies line in.
    void append(QByteArrayView line);
    // Keeps a view of bytes that outlive the store (a static text), without copying them.
    void appendStatic(QByteArrayView line);
    void dropFront();

    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool empty() const { return m_lines.empty(); }
    QByteArrayView at(qsizetype index) const
    {
        const Line& line = m_lines[std::size_t(index)];
        return QByteArrayView(line.data, line.size);
    }
    QByteArrayView front() const { return at(0); }

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qsizetype capacity = 0;
        qsizetype used = 0;
        qsizetype lines = 0; // copied lines in it not yet dropped
    };
    struct Line
    {
        const char* data;
        qsizetype size;
        bool copied; // into a block; else a static text
    };

    Block& blockWithRoom(qsizetype size);

    std::deque<Line> m_lines;
    std::deque<Block> m_blocks; // the last one takes new lines
    Block m_spare;              // the last block emptied, for the next one needed
};

} // namespace varnel
