#include "router/LogLineStore.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace varnel {

void LogLineStore::append(QByteArrayView line)
{
    Block& block = blockWithRoom(line.size());
    char* at = block.bytes.get() + block.used;
    if (!line.isEmpty())
        std::memcpy(at, line.data(), size_t(line.size()));
    block.used += line.size();
    ++block.lines;
    m_lines.push_back({at, line.size(), true});
}

void LogLineStore::appendStatic(QByteArrayView line)
{
    m_lines.push_back({line.data(), line.size(), false});
}

void LogLineStore::dropFront()
{
    const bool copied = m_lines.front().copied;
    m_lines.pop_front();
    if (!copied || --m_blocks.front().lines > 0)
        return;
    if (m_blocks.size() == 1) {
        m_blocks.front().used = 0; // the block taking new lines is empty again
        return;
    }
    // Blocks of the usual size are kept for reuse, one at a time; a large line's own block is freed.
    if (m_blocks.front().capacity == kBlockBytes)
        m_spare = std::move(m_blocks.front());
    m_blocks.pop_front();
}

LogLineStore::Block& LogLineStore::blockWithRoom(qsizetype size)
{
    if (!m_blocks.empty() && m_blocks.back().capacity - m_blocks.back().used >= size)
        return m_blocks.back();
    Block block;
    if (size <= kBlockBytes && m_spare.bytes) {
        block = std::move(m_spare);
        m_spare = Block();
    } else {
        block.capacity = std::max(size, kBlockBytes);
        block.bytes = std::make_unique_for_overwrite<char[]>(std::size_t(block.capacity));
    }
    block.used = 0;
    block.lines = 0;
    m_blocks.push_back(std::move(block));
    return m_blocks.back();
}

} // namespace varnel
