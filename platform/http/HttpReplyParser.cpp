/*
 * Turns reply bytes, split at any point, into a status code, headers and a bounded body. Each feed
 * appends to m_pending and runs a state machine that consumes lines or body bytes until it needs
 * more input, then drops the consumed front. The blank line after the headers decides how the body
 * is delimited: by length, by chunks or by the close of the connection, which the caller has to
 * report through finish(). Once the status leaves Incomplete it is final.
 */
#include "platform/http/HttpReplyParser.h"

#include "platform/Text8.h"

#include <algorithm>

namespace varnel {

namespace {

bool isNoBodyStatus(int code)
{
    return code < 200 || code == 204 || code == 301 || code == 302 || code == 304 || code == 401 ||
           code == 407;
}

// Hex digits only, optional extensions after ';'; nothing that could overflow.
std::optional<qint64> parseChunkSize(QByteArrayView line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = trim8(semicolon < 0 ? line : line.first(semicolon));
    // Fifteen hex digits fill at most 60 bits, so the sum below fits a qint64; sixteen could reach
    // the sign bit.
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // "1A" gives 1, then 1 * 16 + 10 = 26.
        value = value * 16 + digit;
    }
    return value;
}

// Only the last coding listed counts: "gzip, chunked" is chunked, "chunked, gzip" is not.
bool isChunked(QByteArrayView transferEncoding)
{
    const qsizetype comma = transferEncoding.lastIndexOf(',');
    return asciiEqualsNoCase(trim8(comma < 0 ? transferEncoding : transferEncoding.sliced(comma + 1)),
                             "chunked");
}

} // namespace

// A negative bound becomes 0, so the first body byte already marks the body as cut.
HttpReplyParser::HttpReplyParser(qsizetype maxBodyBytes)
    : m_maxBodyBytes(std::max<qsizetype>(0, maxBodyBytes))
{
}

HttpReplyParser::Status HttpReplyParser::feed(QByteArrayView bytes)
{
    if (m_status != Status::Incomplete)
        return m_status;
    m_pending.append(bytes);
    process();
    // Only a partial line (bounded) stays behind.
    m_pending.remove(0, m_pos);
    // Shifted along with the removed bytes. It may turn negative after body data, which takeLine()
    // evens out by starting no earlier than m_pos.
    m_scanFrom -= m_pos;
    m_pos = 0;
    if (m_status != Status::Incomplete)
        m_pending.clear();
    return m_status;
}

HttpReplyParser::Status HttpReplyParser::finish()
{
    // Only a body without a declared end may finish this way; a close in any other state leaves
    // the reply Incomplete.
    if (m_status == Status::Incomplete && m_state == State::BodyUntilClose) {
        m_state = State::Done;
        m_status = Status::Ok;
    }
    return m_status;
}

// Stays false when the head itself is refused, since fail() changes the status but not m_state.
bool HttpReplyParser::headerComplete() const
{
    return m_state != State::StatusLine && m_state != State::HeaderLines;
}

QByteArray HttpReplyParser::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_headers)
        if (asciiEqualsNoCase(key, name))
            return value;
    return {};
}

// Tells an absent header from one with an empty value, which header() returns alike.
bool HttpReplyParser::hasHeader(QByteArrayView name) const
{
    return std::any_of(m_headers.cbegin(), m_headers.cend(),
                       [name](const auto& entry) { return asciiEqualsNoCase(entry.first, name); });
}

bool HttpReplyParser::takeLine(QByteArrayView& line)
{
    // Starts after the bytes already searched, so a line that trickles in is not scanned again
    // from its beginning.
    const qsizetype lf = m_pending.indexOf('\n', std::max(m_pos, m_scanFrom));
    if (lf < 0) {
        m_scanFrom = m_pending.size();
        if (m_pending.size() - m_pos > kMaxLineBytes + 1) // + 1: the CR of a line just at the limit
            fail();
        return false;
    }
    qsizetype end = lf;
    if (end > m_pos && m_pending[end - 1] == '\r')
        --end;
    if (end - m_pos > kMaxLineBytes) {
        fail();
        return false;
    }
    // The view points into m_pending and is valid only until that array changes.
    line = QByteArrayView(m_pending).sliced(m_pos, end - m_pos);
    const qsizetype consumed = lf + 1 - m_pos;
    m_pos = lf + 1;
    m_scanFrom = m_pos;
    // Trailers add to the same total as the header lines; chunk size lines are not counted.
    if (m_state == State::StatusLine || m_state == State::HeaderLines || m_state == State::Trailers) {
        m_headerBytes += consumed;
        if (m_headerBytes > kMaxHeaderBytes) {
            fail();
            return false;
        }
    }
    return true;
}

HttpReplyParser::Status HttpReplyParser::fail()
{
    m_status = Status::Bad;
    return m_status;
}

bool HttpReplyParser::parseStatusLine(QByteArrayView line)
{
    // "HTTP/" version, blank, three digits, then a blank and a reason or nothing.
    if (!asciiEqualsNoCase(line.first(std::min<qsizetype>(5, line.size())), "HTTP/"))
        return false;
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0)
        return false;
    qsizetype codeStart = blank;
    while (codeStart < line.size() && line[codeStart] == ' ')
        ++codeStart;
    // After the blanks, "200" and "200 OK" pass, while "20" is too short and "2000" has a digit
    // where a blank must be.
    if (line.size() - codeStart < 3 || (line.size() - codeStart > 3 && line[codeStart + 3] != ' '))
        return false;
    const auto code = parseInt32(line.sliced(codeStart, 3));
    // A sign would fit in the three characters, as in "+20", so it is refused separately.
    if (!code || line[codeStart] == '+' || line[codeStart] == '-')
        return false;
    m_statusCode = *code;
    return true;
}

bool HttpReplyParser::addHeaderLine(QByteArrayView line)
{
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // Appended in place: rebuilding the whole value for each continuation is quadratic in the
        // number of folded lines.
        const QByteArrayView folded = trimmedView(line);
        // A continuation before the first header has nothing to extend and is dropped.
        if (!m_headers.isEmpty() && !folded.isEmpty()) {
            QByteArray& value = m_headers.last().second;
            if (!value.isEmpty())
                value += ' ';
            value += folded;
        }
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true; // not a header line: ignored, as lenient clients do
    m_headers.append({trim8(line.first(colon)), trim8(line.sliced(colon + 1))});
    return true;
}

bool HttpReplyParser::startBody()
{
    std::optional<qint64> contentLength;
    for (const auto& [key, value] : m_headers) {
        if (!asciiEqualsNoCase(key, "Content-Length"))
            continue;
        const auto length = parseInt64(value);
        // Repeated lengths are accepted only when they agree; 5 and 5 pass, 5 and 6 make the reply
        // Bad.
        if (!length || *length < 0 || value.startsWith('+') || (contentLength && *contentLength != *length))
            return false;
        contentLength = length;
    }

    // The order matters: chunked framing wins over a length, and a body runs until the close only
    // when neither is present.
    if (!contentLength && isNoBodyStatus(m_statusCode))
        m_state = State::Done;
    else if (hasHeader("Transfer-Encoding") && isChunked(header("Transfer-Encoding")))
        m_state = State::ChunkSize;
    else if (contentLength) {
        m_remaining = *contentLength;
        // A zero length must end here, because BodyByLength would wait for a byte that need not
        // come.
        m_state = m_remaining == 0 ? State::Done : State::BodyByLength;
    } else
        m_state = State::BodyUntilClose;
    return true;
}

void HttpReplyParser::appendBody(QByteArrayView bytes)
{
    // Never negative, as the body cannot outgrow its bound. With a bound of 10 and 8 bytes held, 5
    // more leave room for 2 and set m_bodyCut; exactly 2 more are not a cut.
    const qsizetype room = m_maxBodyBytes - m_body.size();
    if (bytes.size() > room) {
        m_body.append(bytes.first(room));
        m_bodyCut = true;
        m_state = State::Done;
        return;
    }
    m_body.append(bytes);
}

// A break goes round again with the new state; a return means that input has run out or the reply
// is Bad.
void HttpReplyParser::process()
{
    // A view into m_pending, which does not change until process() returns.
    QByteArrayView line;
    while (m_status == Status::Incomplete) {
        switch (m_state) {
        case State::StatusLine:
            if (!takeLine(line))
                return;
            if (line.isEmpty())
                break; // stray blank lines before the status line are skipped
            if (!parseStatusLine(line)) {
                fail();
                return;
            }
            m_state = State::HeaderLines;
            break;
        case State::HeaderLines:
            if (!takeLine(line))
                return;
            // The empty line ends the head and picks the body state; other lines are stored.
            if (line.isEmpty() ? !startBody() : !addHeaderLine(line)) {
                fail();
                return;
            }
            break;
        case State::BodyByLength:
        case State::ChunkData: {
            const qsizetype available = m_pending.size() - m_pos;
            if (available == 0)
                return;
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, available));
            // Remembered because appendBody() may switch m_state to Done.
            const State before = m_state;
            appendBody(QByteArrayView(m_pending).sliced(m_pos, take));
            m_pos += take;
            m_remaining -= take;
            // Without this exit, a cut that coincides with the end of a chunk would be overwritten
            // by ChunkDataEnd.
            if (m_state == State::Done)
                break; // cut at the bound
            if (m_remaining == 0)
                m_state = before == State::BodyByLength ? State::Done : State::ChunkDataEnd;
            break;
        }
        case State::BodyUntilClose:
            appendBody(QByteArrayView(m_pending).sliced(m_pos));
            m_pos = m_pending.size();
            if (m_state != State::Done)
                return;
            break;
        case State::ChunkSize: {
            if (!takeLine(line))
                return;
            const auto size = parseChunkSize(line);
            if (!size) {
                fail();
                return;
            }
            m_remaining = *size;
            // The chunk of size 0 is the last one; only trailers and an empty line follow.
            m_state = m_remaining == 0 ? State::Trailers : State::ChunkData;
            break;
        }
        case State::ChunkDataEnd:
            if (!takeLine(line))
                return;
            // Chunk data is followed by a bare line end; anything else means the announced size
            // was wrong.
            if (!line.isEmpty()) {
                fail();
                return;
            }
            m_state = State::ChunkSize;
            break;
        case State::Trailers:
            if (!takeLine(line))
                return;
            // Trailer lines are read and dropped, not added to m_headers.
            if (line.isEmpty())
                m_state = State::Done;
            break;
        case State::Done:
            m_status = Status::Ok;
            break;
        }
    }
}

} // namespace varnel
