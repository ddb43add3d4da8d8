/*
 * Builds complete answers and document heads as byte strings; nothing here sends them or keeps
 * state between calls. The error answers write their body first, because its size goes into the
 * head before it. A document's head is instead made in two steps, a part that depends only on the
 * document and then the version and connection line of one request. Paths shown in a body pass
 * through the HTML escaping, and the modification time through the date formatter.
 */
#include "platform/http/HttpAnswers.h"

#include <array>
#include <ctime>

namespace varnel {

namespace {

// Indexed by byte value minus 160, so the order is fixed and all 96 entries are needed to cover
// 160 to 255.
constexpr std::array<const char*, 96> latin1Names{
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Only path is escaped; status and tail go into the HTML as they are, so callers pass plain
// literals. The tail brings its own leading space to stand apart from the path.
QByteArray statusAnswer(QByteArrayView version, QByteArrayView status, QByteArrayView path,
                        QByteArrayView tail, bool headOnly)
{
    QByteArray body;
    body += "<HTML><HEAD><TITLE>";
    body += status;
    body += "</TITLE></HEAD><BODY><H1>";
    body += status;
    body += "</H1>The requested URL ";
    body += escapePathForHtml(path);
    body += tail;
    body += "<P></BODY></HTML>\r\n";

    QByteArray answer;
    // The 80 covers the space, a 13-byte status such as "404 Not Found", the header text and the
    // length digits: 61 bytes plus the digits.
    answer.reserve(body.size() + version.size() + 80);
    answer += version;
    answer += ' ';
    answer += status;
    answer += "\r\nContent-Type: text/html\r\nContent-Length: ";
    answer += QByteArray::number(body.size());
    answer += "\r\n\r\n";
    if (!headOnly)
        answer += body;
    return answer;
}

} // namespace

QByteArray escapePathForHtml(QByteArrayView path)
{
    QByteArray escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, byte 233 would be negative; as unsigned it gives index 73,
        // "eacute".
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            // The continue statements go on to the next byte of the path, past the range check
            // below the switch.
            escaped += "&amp;";
            continue;
        case '<':
            escaped += "&lt;";
            continue;
        case '>':
            escaped += "&gt;";
            continue;
        case '"':
            escaped += "&#34;";
            continue;
        case '\'':
            escaped += "&#39;";
            continue;
        default:
            break;
        }
        if (byte >= 160) {
            escaped += '&';
            escaped += latin1Names[byte - 160];
            escaped += ';';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QByteArray httpDate(std::time_t time)
{
    static constexpr std::array<char[4], 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<char[4], 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&time, &parts);
    // Formatted by hand: printf's format parsing was a visible share of a small document's answer.
    char text[48];
    // A four-digit year takes 29 characters. The longest year an int tm_year allows has 11 with
    // its sign, which makes 36, so text has room.
    char* out = text;
    const auto put = [&out](const char* word) {
        for (int i = 0; i < 3; ++i)
            *out++ = word[i];
    };
    const auto digits = [&out](long long value, int width) {
        // Years beyond four digits or before year 0 keep their digits, as printf's %04d did.
        char reversed[24];
        int count = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic is defined even for the smallest long long.
        unsigned long long magnitude =
            negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        // Runs at least once, so 0 still yields a digit: with width 2 it becomes "00".
        do {
            reversed[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            *out++ = '-';
        // The sign counts towards the width, so -5 with width 4 comes out as "-005".
        for (int pad = count + (negative ? 1 : 0); pad < width; ++pad)
            *out++ = '0';
        while (count > 0)
            *out++ = reversed[--count];
    };
    // The remainder keeps the index inside the table whatever the field holds.
    put(days[size_t(parts.tm_wday) % 7]);
    *out++ = ',';
    *out++ = ' ';
    digits(parts.tm_mday, 2);
    *out++ = ' ';
    put(months[size_t(parts.tm_mon) % 12]);
    *out++ = ' ';
    // The long long constant widens the sum, so a tm_year near the int limit cannot overflow.
    digits(parts.tm_year + 1900LL, 4);
    *out++ = ' ';
    digits(parts.tm_hour, 2);
    *out++ = ':';
    digits(parts.tm_min, 2);
    *out++ = ':';
    digits(parts.tm_sec, 2);
    for (const char c : {' ', 'G', 'M', 'T'})
        *out++ = c;
    return QByteArray(text, out - text);
}

QByteArray forbiddenAnswer(QByteArrayView version, QByteArrayView path, bool headOnly)
{
    return statusAnswer(version, "403 Forbidden", path, " is Forbidden on this server.", headOnly);
}

QByteArray notFoundAnswer(QByteArrayView version, QByteArrayView path, bool headOnly)
{
    return statusAnswer(version, "404 Not Found", path, " was not found on this server.", headOnly);
}

QByteArray unimplementedAnswer(QByteArrayView version)
{
    QByteArray answer;
    answer += version;
    // The length 17 is written by hand and must change along with the body text.
    answer += " 501 Unimplemented\r\nContent-Type: text/plain\r\nContent-Length: 17\r\n\r\n501 Unimplemented";
    return answer;
}

// Any status other than 414 and 431 is answered as 400.
QByteArray refusedRequestAnswer(QByteArrayView version, int status)
{
    QByteArrayView reason = "400 Bad Request";
    if (status == 414)
        reason = "414 URI Too Long";
    else if (status == 431)
        reason = "431 Request Header Fields Too Large";
    QByteArray body;
    body += "<HTML><HEAD><TITLE>";
    body += reason;
    body += "</TITLE></HEAD><BODY><H1>";
    body += reason;
    body += "</H1></BODY></HTML>\r\n";
    QByteArray answer;
    // The version may be empty here, and the status line still needs one.
    answer += version.isEmpty() ? QByteArrayView("HTTP/1.1") : version;
    answer += ' ';
    answer += reason;
    answer += "\r\nContent-Type: text/html\r\nContent-Length: ";
    answer += QByteArray::number(body.size());
    answer += "\r\nConnection: close\r\n\r\n";
    answer += body;
    return answer;
}

// Starts with the space that follows the version and ends without a line break, since
// documentHead() puts the version before it and begins its connection line with the break. The
// result can serve requests of either version and connection choice while type, size and time stay
// the same.
QByteArray documentHeadFixedPart(QByteArrayView contentType, qint64 size, std::time_t modified)
{
    QByteArray part;
    part.reserve(192);
    part += " 200 OK\r\nContent-Type: ";
    part += contentType;
    part += "\r\nContent-Length: ";
    part += QByteArray::number(size);
    part += "\r\nLast-Modified: ";
    part += httpDate(modified);
    return part;
}

QByteArray documentHead(QByteArrayView version, QByteArrayView fixedPart, bool keepAlive)
{
    QByteArray head;
    // The longer connection ending, Keep-Alive, takes 28 bytes, so 32 is enough.
    head.reserve(version.size() + fixedPart.size() + 32);
    head += version;
    head += fixedPart;
    head += keepAlive ? "\r\nConnection: Keep-Alive\r\n\r\n" : "\r\nConnection: Close\r\n\r\n";
    return head;
}

// Goes through the two-part form, so both overloads yield the same bytes for the same document.
QByteArray documentHead(QByteArrayView version, QByteArrayView contentType, qint64 size, std::time_t modified,
                        bool keepAlive)
{
    return documentHead(version, documentHeadFixedPart(contentType, size, modified), keepAlive);
}

} // namespace varnel
