#pragma once

#include <QtGlobal>

#include <vector>

namespace varnel {

class HttpConnection;

// The open connections of a listener, found by their descriptor.
class HttpConnectionTable
{
public:
    void insert(int fd, HttpConnection* connection);
    // Only when connection is the one filed under fd.
    void remove(int fd, const HttpConnection* connection);
    HttpConnection* find(int fd) const
    {
        return fd >= 0 && size_t(fd) < m_byFd.size() ? m_byFd[size_t(fd)] : nullptr;
    }
    qsizetype count() const { return m_count; }
    // Most recently accepted first.
    std::vector<HttpConnection*> newestFirst() const;
    // In no particular order.
    std::vector<HttpConnection*> all() const;

private:
    std::vector<HttpConnection*> m_byFd;
    qsizetype m_count = 0;
};

} // namespace varnel
