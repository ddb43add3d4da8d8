#include "router/TrafficLog.h"

#include <algorithm>
#include <cstring>

namespace varnel {

namespace {

// CR LF, lone CR and lone LF each end a line; the text after the last break is the last line, even
// when empty, as a text box shows it.
QByteArrayList splitLines(QByteArrayView text)
{
    // memchr for each of the two breaks: an entry may hold a request line of tens of kilobytes.
    const char* const end = text.data() + text.size();
    QByteArrayList lines;
    lines.reserve(2); // most entries are one line, and the separator follows
    const auto next = [end](const char* from, char c) {
        const void* found = from < end ? std::memchr(from, c, size_t(end - from)) : nullptr;
        return found ? static_cast<const char*>(found) : end;
    };
    const char* start = text.data();
    const char* cr = next(start, '\r');
    const char* lf = next(start, '\n');
    for (;;) {
        const char* const brk = std::min(cr, lf);
        if (brk == end)
            break;
        lines.append(QByteArray(start, brk - start));
        start = brk + 1;
        if (brk == cr && start < end && *start == '\n')
            ++start;
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
    }
    lines.append(QByteArray(start, end - start));
    return lines;
}

} // namespace

TrafficLog::TrafficLog(QObject* parent) : QObject(parent) {}

const QByteArray& TrafficLog::separatorLine()
{
    // Raw static data: the copy every entry keeps counts no references.
    static constexpr char kSeparator[] =
        "-----------------------------------------------------------------------";
    static_assert(sizeof kSeparator - 1 == 71);
    static const QByteArray separator = QByteArray::fromRawData(kSeparator, sizeof kSeparator - 1);
    return separator;
}

void TrafficLog::appendEntry(QByteArrayView text)
{
    QByteArrayList appended = splitLines(text);
    appended.append(separatorLine());
    // An entry longer than the whole log keeps only its newest lines; only kept lines are announced.
    if (appended.size() > kMaxLines) {
        m_dropped += appended.size() - kMaxLines; // numbered as if kept a moment
        appended.remove(0, appended.size() - kMaxLines);
    }

    const qsizetype overflow = qsizetype(m_lines.size()) + appended.size() - kMaxLines;
    for (qsizetype i = 0; i < overflow && !m_lines.empty(); ++i)
        dropOldest();
    for (const QByteArray& line : std::as_const(appended))
        m_bytes += line.size();
    m_lines.insert(m_lines.end(), appended.cbegin(), appended.cend());
    while (m_bytes > kMaxBytes && m_lines.size() > 1)
        dropOldest();

    emit linesAppended(appended);
}

void TrafficLog::dropOldest()
{
    m_bytes -= m_lines.front().size();
    m_lines.pop_front();
    ++m_dropped;
}

qsizetype TrafficLog::lineCount() const
{
    return qsizetype(m_lines.size());
}

QByteArray TrafficLog::line(qsizetype index) const
{
    return m_lines.at(std::size_t(index));
}

QByteArrayList TrafficLog::lines() const
{
    QByteArrayList result;
    result.reserve(lineCount());
    for (const QByteArray& line : m_lines)
        result.append(line);
    return result;
}

QByteArray TrafficLog::text() const
{
    QByteArray result;
    for (const QByteArray& line : m_lines) {
        result += line;
        result += '\n';
    }
    return result;
}

} // namespace varnel
