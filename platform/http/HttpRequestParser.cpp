#include "platform/http/HttpRequestParser.h"

#include "platform/ByteScan.h"
#include "platform/Text8.h"

#include <algorithm>

namespace varnel {

namespace {

bool startsWithNoCase(QByteArrayView line, QByteArrayView prefix)
{
    return line.size() >= prefix.size() && asciiEqualsNoCase(line.first(prefix.size()), prefix);
}

QByteArrayView skipBlanks(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return text.sliced(i);
}

// Eight bytes at a time, as a request line may be 64 KB long: a word with a byte below 32 or equal to 127
// always raises a flag bit (the usual borrow tricks); a raised flag is confirmed byte by byte.
bool holdsControlByte(QByteArrayView text)
{
    using byte_scan::kHigh;
    using byte_scan::kOnes;
    const auto isControl = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    };
    const char* bytes = text.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t word = byte_scan::load(bytes + i);
        const std::uint64_t flags = ((word - kOnes * 32) & ~word & kHigh) | byte_scan::marks(word, 127);
        if (flags != 0 && std::any_of(bytes + i, bytes + i + 8, isControl))
            return true;
    }
    return std::any_of(bytes + i, bytes + size, isControl);
}

// Upper-cased; the few tokens nearly every request uses are shared literals, not copies.
QByteArray upperToken(QByteArrayView token)
{
    static const QByteArray common[] = {QByteArrayLiteral("GET"), QByteArrayLiteral("HEAD"),
                                        QByteArrayLiteral("POST"), QByteArrayLiteral("HTTP/1.1"),
                                        QByteArrayLiteral("HTTP/1.0")};
    for (const QByteArray& known : common) {
        if (asciiEqualsNoCase(token, known))
            return known;
    }
    return asciiUpper(token);
}

// The text up to the next blank; text is advanced past it.
QByteArrayView takeToken(QByteArrayView& text)
{
    const QByteArrayView token = text.first(indexOfByteOrEnd(text, 0, ' '));
    text = text.sliced(token.size());
    return token;
}

// Header values: after the colon and any blanks; trailing blanks and tabs are not part of the value.
QByteArrayView headerValue(QByteArrayView line, qsizetype nameLength)
{
    QByteArrayView value = line.sliced(nameLength);
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value;
}

} // namespace

HttpRequestParser::Status HttpRequestParser::parse(QByteArrayView data, qsizetype& consumed)
{
    consumed = 0;
    if (m_state == State::Failed)
        return Status::Bad;
    if (m_state == State::Done)
        return Status::Ok;
    for (;;) {
        if (m_state == State::Body) {
            const qint64 take = std::min<qint64>(data.size() - consumed, m_bodyLeft);
            consumed += take;
            m_bodyLeft -= take;
            if (m_bodyLeft > 0)
                return Status::Incomplete;
            m_state = State::Done;
            return Status::Ok;
        }

        const QByteArrayView rest = data.sliced(consumed);
        const qsizetype lineEnd = indexOfByteOrEnd(rest, m_scanned, '\n');
        if (lineEnd == rest.size()) {
            m_scanned = rest.size();
            // One byte more than the limit may be the CR of a line that is just long enough.
            if (rest.size() > kMaxLineLength + 1)
                return fail(m_state == State::RequestLine ? 414 : 431);
            if (m_state == State::Headers && m_headerBytes + rest.size() > kMaxHeaderBytes)
                return fail(431);
            return Status::Incomplete;
        }
        m_scanned = 0;
        consumed += lineEnd + 1;
        QByteArrayView line = rest.first(lineEnd);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaxLineLength)
            return fail(m_state == State::RequestLine ? 414 : 431);

        if (m_state == State::RequestLine) {
            // Empty lines before a request line are tolerated, as clients send stray line ends.
            if (line.isEmpty())
                continue;
            if (!readRequestLine(line))
                return fail(400);
            m_state = State::Headers;
            continue;
        }

        m_headerBytes += lineEnd + 1;
        if (m_headerBytes > kMaxHeaderBytes)
            return fail(431);
        if (line.isEmpty()) {
            m_bodyLeft = m_request.bodyUnframed ? 0 : m_contentLength.value_or(0);
            m_state = m_bodyLeft > 0 ? State::Body : State::Done;
            if (m_state == State::Done)
                return Status::Ok;
            continue;
        }
        if (!readHeader(line))
            return fail(400);
    }
}

bool HttpRequestParser::readRequestLine(QByteArrayView line)
{
    // Control bytes would travel back into the status line or the answer's body.
    if (holdsControlByte(line))
        return false;
    QByteArrayView rest = line;
    m_request.method = upperToken(takeToken(rest));
    rest = skipBlanks(rest);
    const QByteArrayView target = takeToken(rest);
    rest = skipBlanks(rest);
    m_request.version = upperToken(trimmedView(takeToken(rest)));
    if (m_request.version.isEmpty())
        m_request.version = QByteArrayLiteral("HTTP/1.0");
    const qsizetype question = indexOfByteOrEnd(target, 0, '?');
    if (question == target.size()) {
        m_request.path = target.toByteArray();
    } else {
        m_request.path = target.first(question).toByteArray();
        m_request.params = target.sliced(question + 1).toByteArray();
    }
    return true;
}

bool HttpRequestParser::readHeader(QByteArrayView line)
{
    // A CR that does not end the line, or a blank in a field name ("Content-Length :"), would let a
    // declared body be read as the next request.
    if (indexOfByteOrEnd(line, 0, '\r') < line.size())
        return false;
    const qsizetype colon = indexOfByteOrEnd(line, 0, ':');
    const bool folded = line.front() == ' ' || line.front() == '\t';
    if (colon < line.size() && colon > 0 && !folded) {
        const QByteArrayView name = line.first(colon);
        if (std::any_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }))
            return false;
    }
    static constexpr QByteArrayView connection("Connection:");
    static constexpr QByteArrayView contentLength("Content-Length:");
    static constexpr QByteArrayView transferEncoding("Transfer-Encoding:");

    // Only these three names matter; most lines are told apart by their first letter.
    const char first = static_cast<char>(line.front() & ~0x20);
    if (first != 'C' && first != 'T')
        return true;
    if (startsWithNoCase(line, connection)) {
        const QByteArrayView value = headerValue(line, connection.size());
        if (bytesEqual(m_request.version, "HTTP/1.0"))
            m_request.keepAlive = asciiEqualsNoCase(value, "keep-alive");
        else if (bytesEqual(m_request.version, "HTTP/1.1"))
            m_request.keepAlive = !asciiEqualsNoCase(value, "close");
    } else if (startsWithNoCase(line, contentLength)) {
        const QByteArrayView value = headerValue(line, contentLength.size());
        const std::optional<qint64> length =
            value.startsWith('+') || value.startsWith('-') ? std::nullopt : parseInt64(value);
        if (!length || (m_contentLength && *m_contentLength != *length))
            return false;
        m_contentLength = length;
    } else if (startsWithNoCase(line, transferEncoding)) {
        m_request.bodyUnframed = true;
    }
    return true;
}

HttpRequestParser::Status HttpRequestParser::fail(int status)
{
    m_state = State::Failed;
    m_errorStatus = status;
    return Status::Bad;
}

HttpRequestParser::Request HttpRequestParser::takeRequest()
{
    Request taken = std::move(m_request);
    m_request = Request();
    return taken;
}

void HttpRequestParser::reset()
{
    m_request = Request();
    m_state = State::RequestLine;
    m_scanned = 0;
    m_headerBytes = 0;
    m_contentLength.reset();
    m_bodyLeft = 0;
    m_errorStatus = 0;
}

} // namespace varnel
