#include "router/TrafficLog.h"

#include "platform/ByteScan.h"

#include <QVarLengthArray>

#include <algorithm>

namespace varnel {

namespace {

// CR LF, lone CR and lone LF each end a line; the text after the last break is the last line, even
// when empty, as a text box shows it.
template <typename Lines> void splitLines(QByteArrayView text, Lines& lines)
{
    // Each of the two breaks searched for on its own: an entry may hold a request line of tens of
    // kilobytes, which findByte leaves to memchr.
    const char* const end = text.data() + text.size();
    const auto next = [end](const char* from, char c) { return from < end ? findByte(from, end, c) : end; };
    const char* start = text.data();
    const char* cr = next(start, '\r');
    const char* lf = next(start, '\n');
    for (;;) {
        const char* const brk = std::min(cr, lf);
        if (brk == end)
            break;
        lines.append(QByteArrayView(start, brk - start));
        start = brk + 1;
        if (brk == cr && start < end && *start == '\n')
            ++start;
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
    }
    lines.append(QByteArrayView(start, end - start));
}

} // namespace

TrafficLog::TrafficLog(QObject* parent) : QObject(parent) {}

const QByteArray& TrafficLog::separatorLine()
{
    // Raw static data: every entry keeps a view of it, not a copy.
    static constexpr char kSeparator[] =
        "-----------------------------------------------------------------------";
    static_assert(sizeof kSeparator - 1 == 71);
    static const QByteArray separator = QByteArray::fromRawData(kSeparator, sizeof kSeparator - 1);
    return separator;
}

void TrafficLog::appendEntry(QByteArrayView text)
{
    QVarLengthArray<QByteArrayView, 16> appended;
    splitLines(text, appended);
    appended.append(separatorLine());
    // An entry longer than the whole log keeps only its newest lines; only kept lines are announced.
    qsizetype first = 0;
    if (appended.size() > kMaxLines) {
        first = appended.size() - kMaxLines;
        m_dropped += first; // numbered as if kept a moment
    }

    // Copied before anything is dropped: text may be a view of one of this log's own lines.
    const qint64 firstNumber = endLineNumber();
    for (qsizetype i = first; i < appended.size(); ++i) {
        const QByteArrayView line = appended[i];
        m_bytes += line.size();
        if (i + 1 == appended.size())
            m_lines.appendStatic(line); // the separator
        else
            m_lines.append(line);
    }
    while (m_lines.size() > kMaxLines)
        dropOldest();
    while (m_bytes > kMaxBytes && m_lines.size() > 1)
        dropOldest();

    emit linesAppended(std::max(firstNumber, firstLineNumber()), endLineNumber());
}

void TrafficLog::dropOldest()
{
    m_bytes -= m_lines.front().size();
    m_lines.dropFront();
    ++m_dropped;
}

qsizetype TrafficLog::lineCount() const
{
    return m_lines.size();
}

QByteArray TrafficLog::line(qsizetype index) const
{
    return m_lines.at(index).toByteArray();
}

QByteArrayList TrafficLog::lines() const
{
    QByteArrayList result;
    result.reserve(lineCount());
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        result.append(m_lines.at(i).toByteArray());
    return result;
}

QByteArray TrafficLog::text() const
{
    QByteArray result;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        result += m_lines.at(i);
        result += '\n';
    }
    return result;
}

} // namespace varnel
