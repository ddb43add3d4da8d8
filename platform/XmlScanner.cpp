/*
 * Splits an XML or HTML-like reply into parts, one per call of next(), and tolerates broken
 * markup: whatever is left unclosed runs to the end of the input. next() looks at the byte after
 * "<" and hands over to the scan methods, each of which moves m_pos past its part and sets m_part,
 * with m_name or m_text where the part has one. Text between markup comes out in Windows-1252 with
 * references resolved and white space folded, read according to the encoding that the prolog left
 * in m_utf8. Names and texts are views into the input or into m_buffer, so the input must outlive
 * them, and a converted text lasts only until a later text is converted.
 */
#include "platform/XmlScanner.h"

#include "platform/Text8.h"

#include <cstring>

namespace varnel {

namespace {

// The inverted question mark of Windows-1252, written for a character the code page lacks or a
// sequence that cannot be decoded.
constexpr char kNoSuchCharacter = '\xBF';

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool endsName(char c)
{
    return isXmlSpace(c) || c == '/' || c == '>';
}

enum class TextShape
{
    WhiteSpace, // nothing left after normalisation
    Final,      // no reference, nothing to decode, nothing to normalise
    Other,
};

// Decides whether a text can be handed out in place. Final must mean that convertText would copy
// it unchanged: "a b" is Final, while "a  b", " a" and "a&amp;b" are Other.
TextShape shapeOf(const char* p, qsizetype n, bool utf8)
{
    qsizetype i = 0;
    while (i < n && isXmlSpace(p[i]))
        ++i;
    if (i == n)
        return TextShape::WhiteSpace;
    if (i > 0 || isXmlSpace(p[n - 1]))
        return TextShape::Other;
    bool previousBlank = false;
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == ' ') {
            if (previousBlank)
                return TextShape::Other;
            previousBlank = true;
            continue;
        }
        previousBlank = false;
        if (c == '&' || c == '\t' || c == '\r' || c == '\n' ||
            (utf8 && static_cast<unsigned char>(c) >= 0x80))
            return TextShape::Other;
    }
    return TextShape::Final;
}

// Decodes one UTF-8 character of at most three bytes into its Windows-1252 byte; returns the bytes used.
qsizetype decodeUtf8(const char* p, qsizetype n, char& out)
{
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x80) {
        out = static_cast<char>(lead);
        return 1;
    }
    qsizetype following;
    char32_t codePoint;
    char32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
        codePoint = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        codePoint = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        codePoint = lead & 0x07u;
        smallest = 0x10000;
    } else {
        out = kNoSuchCharacter;
        return 1;
    }
    qsizetype used = 1;
    for (; used <= following; ++used) {
        // The byte that breaks the sequence is not consumed and is read afresh: E2 82 41 yields
        // one replacement for the first two bytes, then "A".
        if (used >= n || (static_cast<unsigned char>(p[used]) & 0xC0u) != 0x80u) {
            out = kNoSuchCharacter;
            return used;
        }
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(p[used]) & 0x3Fu);
    }
    // Characters of four bytes lie beyond the code page. The smallest value refuses overlong
    // forms, such as E0 80 80 for zero.
    if (following == 3 || codePoint < smallest) {
        out = kNoSuchCharacter;
        return used;
    }
    // For example, E2 82 AC gathers 2, then 0x82, then 0x20AC, which becomes byte 0x80.
    const auto mapped = windows1252FromCodePoint(codePoint);
    out = mapped ? *mapped : kNoSuchCharacter;
    return used;
}

// Writes converted characters, folding white space as it goes; never writes more bytes than it reads.
class NormalisingWriter
{
public:
    explicit NormalisingWriter(char* out) : m_out(out) {}

    void put(char c)
    {
        // White space is only remembered, and written as one blank before the next other
        // character. At the start nothing is remembered and at the end nothing follows, so " a \n
        // b " becomes "a b".
        if (isXmlSpace(c)) {
            m_pendingBlank = m_length > 0;
            return;
        }
        if (m_pendingBlank) {
            m_out[m_length++] = ' ';
            m_pendingBlank = false;
        }
        m_out[m_length++] = c;
    }

    void putOrdinary(const char* p, qsizetype n, bool utf8)
    {
        qsizetype i = 0;
        while (i < n) {
            if (!utf8) {
                put(p[i++]);
                continue;
            }
            char c;
            i += decodeUtf8(p + i, n - i, c);
            put(c);
        }
    }

    qsizetype length() const { return m_length; }

private:
    char* m_out;
    qsizetype m_length = 0;
    bool m_pendingBlank = false;
};

// The byte a character reference stands for; a blank when its number cannot be read.
char characterReference(QByteArrayView digits, bool hex)
{
    if (digits.isEmpty())
        return ' ';
    char32_t value = 0;
    bool tooLarge = false;
    for (const char c : digits) {
        const int digit = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return ' ';
        // Once past the last code point the value stops growing, so a long number cannot wrap
        // round to a valid one. The remaining digits are still checked, and a bad one still gives
        // a blank.
        if (!tooLarge) {
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            tooLarge = value > 0x10FFFF;
        }
    }
    // A zero byte would cut the text short wherever it goes next, and XML allows no such character.
    if (tooLarge || value == 0)
        return kNoSuchCharacter;
    const auto mapped = windows1252FromCodePoint(value);
    return mapped ? *mapped : kNoSuchCharacter;
}

// Converts a text between markup into out (at least n bytes); returns the length written.
qsizetype convertText(const char* p, qsizetype n, bool utf8, char* out)
{
    NormalisingWriter writer(out);
    qsizetype i = 0;
    while (i < n) {
        qsizetype run = i;
        while (run < n && p[run] != '&')
            ++run;
        // The run ends before the "&", so a UTF-8 sequence cut short there cannot swallow the
        // start of a reference.
        writer.putOrdinary(p + i, run - i, utf8);
        if (run == n)
            break;
        // A reference is "&", a name or number without white space or another "&", then ";".
        qsizetype close = run + 1;
        while (close < n && p[close] != ';' && p[close] != '&' && p[close] != '<' && !isXmlSpace(p[close]))
            ++close;
        // Not a reference, so the "&" stands for itself and reading resumes right after it: "Q&A"
        // stays as it is.
        if (close == n || p[close] != ';' || close == run + 1) {
            writer.put('&');
            i = run + 1;
            continue;
        }
        const QByteArrayView body(p + run + 1, close - run - 1);
        // Names are matched in lower case only. An unknown one keeps its letters but loses the "&"
        // and ";", so "&nbsp;" becomes "nbsp".
        if (body == "lt")
            writer.put('<');
        else if (body == "gt")
            writer.put('>');
        else if (body == "amp")
            writer.put('&');
        else if (body == "apos")
            writer.put('\'');
        else if (body == "quot")
            writer.put('"');
        else if (body.front() == '#' && body.size() > 1 && body[1] == 'x')
            writer.put(characterReference(body.sliced(2), true));
        else if (body.front() == '#')
            writer.put(characterReference(body.sliced(1), false));
        else
            writer.putOrdinary(body.data(), body.size(), utf8);
        i = close + 1;
    }
    return writer.length();
}

} // namespace

XmlScanner::XmlScanner(QByteArrayView input) : m_data(input.data()), m_size(input.size())
{
    // The input ends at its first zero byte; nothing after it is scanned.
    if (m_size > 0) {
        if (const void* zero = std::memchr(m_data, 0, static_cast<std::size_t>(m_size)))
            m_size = static_cast<const char*>(zero) - m_data;
    }
    // A UTF-8 byte order mark is stepped over, or it would come out as text before the first tag.
    if (startsWith(0, "\xEF\xBB\xBF"))
        m_pos = 3;
}

bool XmlScanner::startsWith(qsizetype at, QByteArrayView prefix) const
{
    return m_size - at >= prefix.size() && std::memcmp(m_data + at, prefix.data(), prefix.size()) == 0;
}

qsizetype XmlScanner::findFrom(qsizetype from, QByteArrayView needle) const
{
    // Callers pass the position just after an opening mark, which may be the end of the input.
    if (from >= m_size)
        return -1;
    const qsizetype found = QByteArrayView(m_data + from, m_size - from).indexOf(needle);
    return found < 0 ? -1 : from + found;
}

// A "<" followed by white space or by the end of the input starts no markup and stays part of the text.
qsizetype XmlScanner::findTextEnd(qsizetype from) const
{
    while (from < m_size) {
        const void* found = std::memchr(m_data + from, '<', static_cast<std::size_t>(m_size - from));
        if (!found)
            return m_size;
        const qsizetype at = static_cast<const char*>(found) - m_data;
        // In "a < b<c>" the first "<" is passed over and the second one ends the text.
        if (at + 1 < m_size && !isXmlSpace(m_data[at + 1]))
            return at;
        from = at + 1;
    }
    return m_size;
}

// Expects the opening quote at from and returns the position after the closing one, or the end of
// the input when it is missing.
qsizetype XmlScanner::skipQuoted(qsizetype from) const
{
    const char quote = m_data[from];
    const void* found = std::memchr(m_data + from + 1, quote, static_cast<std::size_t>(m_size - from - 1));
    return found ? static_cast<const char*>(found) - m_data + 1 : m_size;
}

// Finds the ">" that closes the document type. Between "[" and "]" a ">" only ends an inner
// declaration, so it does not count there.
qsizetype XmlScanner::skipDocumentType(qsizetype from) const
{
    qsizetype i = from;
    bool inSubset = false;
    while (i < m_size) {
        const char c = m_data[i];
        if (c == '"' || c == '\'') {
            i = skipQuoted(i);
        } else if (inSubset && startsWith(i, "<!--")) {
            // Comments and processing instructions are skipped whole, because a lone apostrophe or
            // a "]" inside one would otherwise be taken for a quote or for the end of the subset.
            const qsizetype close = findFrom(i + 4, "-->");
            i = close < 0 ? m_size : close + 3;
        } else if (inSubset && startsWith(i, "<?")) {
            const qsizetype close = findFrom(i + 2, "?>");
            i = close < 0 ? m_size : close + 2;
        } else if (c == '[' && !inSubset) {
            inSubset = true;
            ++i;
        } else if (c == ']' && inSubset) {
            inSubset = false;
            ++i;
        } else if (c == '>' && !inSubset) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return m_size;
}

void XmlScanner::scanProlog(qsizetype contentBegin, qsizetype contentEnd)
{
    QByteArrayView encoding;
    qsizetype i = contentBegin;
    // Pseudo-attributes: name = "value" or name = 'value'; anything else ends the reading.
    while (true) {
        while (i < contentEnd && isXmlSpace(m_data[i]))
            ++i;
        const qsizetype nameBegin = i;
        while (i < contentEnd && !isXmlSpace(m_data[i]) && m_data[i] != '=')
            ++i;
        const QByteArrayView name(m_data + nameBegin, i - nameBegin);
        while (i < contentEnd && isXmlSpace(m_data[i]))
            ++i;
        if (name.isEmpty() || i >= contentEnd || m_data[i] != '=')
            break;
        ++i;
        while (i < contentEnd && isXmlSpace(m_data[i]))
            ++i;
        if (i >= contentEnd || (m_data[i] != '"' && m_data[i] != '\''))
            break;
        const qsizetype valueBegin = i + 1;
        // The view starts at m_data, so the index found is already a position in the input, and it
        // stops at contentEnd, so a missing quote is not looked for beyond the prolog.
        const qsizetype valueEnd = QByteArrayView(m_data, contentEnd).indexOf(m_data[i], valueBegin);
        if (valueEnd < 0)
            break;
        if (name == "encoding")
            encoding = QByteArrayView(m_data + valueBegin, valueEnd - valueBegin);
        i = valueEnd + 1;
    }
    // The prolog hands out its encoding name as the text. Without a name the input counts as
    // UTF-8; with any name other than UTF-8, each byte is taken as one character.
    m_text = encoding;
    m_utf8 = encoding.isEmpty() || asciiEqualsNoCase(encoding, "UTF-8");
}

// Expects from just after "<", "</" or "<!". A ">" inside a quoted value does not end the tag: in
// <a b="x>y"> the last one does.
void XmlScanner::scanTag(qsizetype from, bool endTag)
{
    qsizetype i = from;
    while (i < m_size && !endsName(m_data[i]))
        ++i;
    m_name = QByteArrayView(m_data + from, i - from);
    // Attributes are passed over; a quote opens a value only after "=", so a stray apostrophe cannot
    // swallow the rest of the reply.
    char lastNonSpace = 0;
    while (i < m_size && m_data[i] != '>') {
        const char c = m_data[i];
        if ((c == '"' || c == '\'') && lastNonSpace == '=') {
            i = skipQuoted(i);
            // Recorded so that another quote right after the value does not open a new one.
            lastNonSpace = c;
            continue;
        }
        if (!isXmlSpace(c))
            lastNonSpace = c;
        ++i;
    }
    // A tag that is never closed still counts as a tag and uses up the input.
    if (i >= m_size) {
        m_pos = m_size;
        m_part = endTag ? Part::EndTag : Part::StartTag;
        return;
    }
    m_pos = i + 1;
    if (endTag)
        m_part = Part::EndTag;
    else
        m_part = m_data[i - 1] == '/' ? Part::EmptyElementTag : Part::StartTag;
}

// Returns false when nothing is left to report, and next() then goes on to the following part.
// Each text is normalised on its own, so in "a <b>" the blank before the tag is lost.
bool XmlScanner::takeText(qsizetype begin, qsizetype end)
{
    const char* raw = m_data + begin;
    const qsizetype n = end - begin;
    switch (shapeOf(raw, n, m_utf8)) {
    case TextShape::WhiteSpace:
        return false;
    case TextShape::Final:
        m_text = QByteArrayView(raw, n);
        return true;
    case TextShape::Other:
        break;
    }
    // The buffer is kept from text to text and only grows. The raw length is enough, since the
    // conversion never writes more than it reads.
    if (m_buffer.size() < n)
        m_buffer.resize(std::max<qsizetype>(n, 256));
    const qsizetype length = convertText(raw, n, m_utf8, m_buffer.data());
    m_text = QByteArrayView(m_buffer.constData(), length);
    // A text can still turn out empty here: "&#32;" has shape Other, but its blank is dropped as
    // leading white space.
    return length > 0;
}

XmlScanner::Part XmlScanner::scanQuestionMark(qsizetype at)
{
    // The white space is required so that "<?xml-stylesheet" is reported as a processing
    // instruction.
    if (startsWith(at, "<?xml") && at + 5 < m_size && isXmlSpace(m_data[at + 5])) {
        const qsizetype close = findFrom(at + 5, "?>");
        m_pos = close < 0 ? m_size : close + 2;
        scanProlog(at + 5, close < 0 ? m_size : close);
        return m_part = Part::Prolog;
    }
    const qsizetype close = findFrom(at + 2, "?>");
    m_pos = close < 0 ? m_size : close + 2;
    return m_part = Part::ProcessingInstruction;
}

XmlScanner::Part XmlScanner::scanExclamationMark(qsizetype at)
{
    if (startsWith(at, "<!--")) {
        const qsizetype close = findFrom(at + 4, "-->");
        m_pos = close < 0 ? m_size : close + 3;
        return m_part = Part::Comment;
    }
    if (startsWith(at, "<![CDATA[")) {
        const qsizetype close = findFrom(at + 9, "]]>");
        const qsizetype contentEnd = close < 0 ? m_size : close;
        // Handed out exactly as it stands in the input, neither decoded nor folded, and reported
        // even when empty.
        m_text = QByteArrayView(m_data + at + 9, contentEnd - at - 9);
        m_pos = close < 0 ? m_size : close + 3;
        return m_part = Part::CData;
    }
    // HTML error pages write "<!doctype", so the keyword's letter case is not examined.
    if (m_size - at >= 9 && asciiEqualsNoCase(QByteArrayView(m_data + at, 9), "<!DOCTYPE")) {
        m_pos = skipDocumentType(at + 9);
        return m_part = Part::DocumentType;
    }
    // Used just to find the closing ">" under the same quoting rules; the name and the part it
    // sets are replaced at once.
    scanTag(at + 2, false);
    m_name = {};
    return m_part = Part::Declaration;
}

XmlScanner::Part XmlScanner::next()
{
    m_name = {};
    m_text = {};
    while (m_pos < m_size) {
        const qsizetype at = m_pos;
        // A "<" that starts no markup is text, and so the search for the end begins one byte
        // further on. Every pass moves m_pos forward, which keeps the loop from standing still.
        if (m_data[at] != '<' || at + 1 >= m_size || isXmlSpace(m_data[at + 1])) {
            const qsizetype end = findTextEnd(at + 1);
            m_pos = end;
            if (takeText(at, end))
                return m_part = Part::Text;
            continue;
        }
        switch (m_data[at + 1]) {
        case '?':
            return scanQuestionMark(at);
        case '!':
            return scanExclamationMark(at);
        case '/':
            scanTag(at + 2, true);
            return m_part;
        default:
            scanTag(at + 1, false);
            return m_part;
        }
    }
    // Further calls give the same answer, as m_pos stays at the end.
    return m_part = Part::EndOfInput;
}

} // namespace varnel
