#include "platform/http/HttpAnswers.h"

#include <array>
#include <cstdio>

namespace varnel {

namespace {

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
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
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
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[size_t(parts.tm_wday) % 7],
                  parts.tm_mday, months[size_t(parts.tm_mon) % 12], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return QByteArray(text);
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
    answer += " 501 Unimplemented\r\nContent-Type: text/plain\r\nContent-Length: 17\r\n\r\n501 Unimplemented";
    return answer;
}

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
    answer += version.isEmpty() ? QByteArrayView("HTTP/1.1") : version;
    answer += ' ';
    answer += reason;
    answer += "\r\nContent-Type: text/html\r\nContent-Length: ";
    answer += QByteArray::number(body.size());
    answer += "\r\nConnection: close\r\n\r\n";
    answer += body;
    return answer;
}

QByteArray documentHead(QByteArrayView version, QByteArrayView contentType, qint64 size, std::time_t modified,
                        bool keepAlive)
{
    QByteArray head;
    head.reserve(256);
    head += version;
    head += " 200 OK\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    head += QByteArray::number(size);
    head += "\r\nLast-Modified: ";
    head += httpDate(modified);
    head += keepAlive ? "\r\nConnection: Keep-Alive\r\n\r\n" : "\r\nConnection: Close\r\n\r\n";
    return head;
}

} // namespace varnel
