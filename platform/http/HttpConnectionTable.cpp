/*
 * Keeps open connections in a vector indexed by descriptor, so a lookup is one array access, and
 * counts the occupied slots. Removal only empties a slot and deletes nothing.
 */
#include "platform/http/HttpConnectionTable.h"

#include "platform/http/HttpConnection.h"

#include <algorithm>

namespace varnel {

void HttpConnectionTable::insert(int fd, HttpConnection* connection)
{
    // Grows by half as much again, so rising descriptors seldom resize: fd 100 gives 151 slots. fd
    // must not be negative.
    if (size_t(fd) >= m_byFd.size())
        m_byFd.resize(size_t(fd) + 1 + size_t(fd) / 2, nullptr);
    if (!m_byFd[size_t(fd)])
        ++m_count;
    m_byFd[size_t(fd)] = connection;
}

void HttpConnectionTable::remove(int fd, const HttpConnection* connection)
{
    if (find(fd) == connection && connection) {
        m_byFd[size_t(fd)] = nullptr;
        --m_count;
    }
}

std::vector<HttpConnection*> HttpConnectionTable::all() const
{
    std::vector<HttpConnection*> result;
    result.reserve(size_t(m_count));
    for (HttpConnection* connection : m_byFd) {
        if (connection)
            result.push_back(connection);
    }
    return result;
}

std::vector<HttpConnection*> HttpConnectionTable::newestFirst() const
{
    // Sorts a copy, so callers may close connections while walking it.
    std::vector<HttpConnection*> result = all();
    std::sort(result.begin(), result.end(),
              [](const HttpConnection* a, const HttpConnection* b) { return a->serial() > b->serial(); });
    return result;
}

} // namespace varnel
