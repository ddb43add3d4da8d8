/*
 * Gathers request bytes across any number of feed calls until an empty line ends the head, then
 * splits the first line into method and target and discards the header lines unread. The outcome
 * is final: once feed has returned Complete, Bad or TooLarge, later calls change nothing. The
 * method and target are filled only on Complete, and path and query are cut from the stored target
 * on demand.
 */
#include "tools/varnel-router-sim/HttpRequestReader.h"

#include <algorithm>

namespace varnel::routersim {

namespace {

bool isTokenChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

bool isVersion(QByteArrayView v)
{
    return v.size() == 8 && v.startsWith("HTTP/") && v[5] >= '0' && v[5] <= '9' && v[6] == '.' &&
           v[7] >= '0' && v[7] <= '9';
}

// The end of the head: index just past the empty line, or -1. Bare LF line ends are accepted too.
qsizetype headEnd(QByteArrayView head, qsizetype from)
{
    for (qsizetype i = from; i < head.size(); ++i) {
        if (head[i] != '\n')
            continue;
        if (i + 1 < head.size() && head[i + 1] == '\n')
            return i + 2;
        if (i + 2 < head.size() && head[i + 1] == '\r' && head[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

QByteArray stripAuthority(const QByteArray& target)
{
    const qsizetype schemeEnd = target.indexOf("://");
    if (schemeEnd <= 0 || target.first(schemeEnd).contains('/'))
        return target;
    const qsizetype pathStart = target.indexOf('/', schemeEnd + 3);
    const qsizetype queryStart = target.indexOf('?', schemeEnd + 3);
    qsizetype start = pathStart;
    if (start < 0 || (queryStart >= 0 && queryStart < start))
        start = queryStart;
    if (start < 0)
        return QByteArrayLiteral("/");
    QByteArray rest = target.sliced(start);
    if (rest.startsWith('?'))
        rest.prepend('/');
    return rest;
}

} // namespace

HttpRequestReader::Status HttpRequestReader::feed(QByteArrayView data)
{
    if (m_status != Status::Incomplete)
        return m_status;
    // One byte more than the cap may be stored, which tells a head of exactly kMaxHeadBytes from
    // one that is too long. Stripped blank bytes still use up room.
    const qsizetype room =
        std::clamp<qsizetype>(kMaxHeadBytes + 1 - m_head.size() - m_skipped, 0, data.size());
    m_head.append(data.first(room));
    m_excess = room < data.size();
    // Empty lines ahead of the request line are tolerated, but they count against the cap.
    if (m_scanFrom == 0) {
        // m_scanFrom is 0 only until the first byte of the request line is held, so later line
        // ends are not stripped.
        qsizetype blank = 0;
        while (blank < m_head.size() && (m_head[blank] == '\r' || m_head[blank] == '\n'))
            ++blank;
        m_head.remove(0, blank);
        m_skipped += blank;
    }
    const qsizetype end = headEnd(m_head, m_scanFrom);
    // A head that ends beyond the cap is refused as well, since m_head then holds the extra byte.
    if (end < 0 || end + m_skipped > kMaxHeadBytes) {
        if (m_head.size() + m_skipped > kMaxHeadBytes) {
            m_status = Status::TooLarge;
            m_excess = true;
        }
        // Stepping back two bytes catches an ending split between reads. After "GET /
        // HTTP/1.1\r\n\r" (17 bytes) the scan resumes at index 15, the first '\n'.
        m_scanFrom = m_head.isEmpty() ? 0 : std::max<qsizetype>(1, m_head.size() - 2);
        return m_status;
    }
    QByteArrayView line = QByteArrayView(m_head).first(m_head.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    m_status = parseRequestLine(line);
    // Must come before m_head is cleared, as must the parsing, because line is a view into it.
    m_excess = m_excess || end < m_head.size();
    m_head = QByteArray();
    return m_status;
}

HttpRequestReader::Status HttpRequestReader::parseRequestLine(QByteArrayView line)
{
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype lastSpace = line.lastIndexOf(' ');
    // This also refuses an empty target, so target[0] below exists. Further spaces between the two
    // end up in the target and fail the byte check.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return Status::Bad;
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(lastSpace + 1);
    if (!std::all_of(method.begin(), method.end(), isTokenChar) || !isVersion(version))
        return Status::Bad;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return Status::Bad;
    }
    // Forms such as "*" or "host:443" are refused.
    if (target[0] != '/' && !target.contains("://"))
        return Status::Bad;
    m_method = method.toByteArray();
    QByteArray reduced = stripAuthority(target.toByteArray());
    const qsizetype fragment = reduced.indexOf('#');
    if (fragment >= 0)
        reduced.truncate(fragment);
    m_target = reduced;
    return Status::Complete;
}

QByteArray HttpRequestReader::path() const
{
    const qsizetype question = m_target.indexOf('?');
    return question < 0 ? m_target : m_target.first(question);
}

// Empty both without a '?' and with nothing after it.
QByteArray HttpRequestReader::query() const
{
    const qsizetype question = m_target.indexOf('?');
    return question < 0 ? QByteArray() : m_target.sliced(question + 1);
}

} // namespace varnel::routersim
