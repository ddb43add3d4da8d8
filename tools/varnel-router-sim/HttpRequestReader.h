#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel::routersim {

// Collects one HTTP request head (request line and header lines, up to the empty line) and reads its
// request line. The head is capped so that a peer cannot grow memory without bound.
class HttpRequestReader
{
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    enum class Status
    {
        Incomplete,
        Complete,
        Bad,
        TooLarge
    };

    // Once the status is no longer Incomplete, further data is ignored.
    Status feed(QByteArrayView data);
    Status status() const { return m_status; }
    // Bytes arrived beyond the head (a body, or more than the cap).
    bool hasExcess() const { return m_excess; }

    QByteArray method() const { return m_method; }
    // The request target reduced to path and query (an absolute-form target loses scheme and host).
    QByteArray target() const { return m_target; }
    QByteArray path() const;
    QByteArray query() const;

private:
    Status parseRequestLine(QByteArrayView line);

    QByteArray m_head;
    qsizetype m_scanFrom = 0;
    qsizetype m_skipped = 0;
    Status m_status = Status::Incomplete;
    bool m_excess = false;
    QByteArray m_method;
    QByteArray m_target;
};

} // namespace varnel::routersim
