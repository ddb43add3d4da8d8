/*
 * Splits an http URL into host, port and request target, and writes the HTTP/1.0 GET request from
 * those parts. parse() does the checking and returns either a complete value or nothing.
 * connectHost() and hostHeader() derive the two forms of the host, and getRequest() places the
 * latter in the request. relocated() builds the URL for a redirect, going back through parse()
 * when the target names its own scheme.
 */
#include "platform/http/HttpClientUrl.h"

#include "platform/Text8.h"

namespace varnel {

namespace {

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    // The size test must come first: first() requires a length within the view.
    return text.size() >= prefix.size() && asciiEqualsNoCase(text.first(prefix.size()), prefix);
}

} // namespace

std::optional<HttpClientUrl> HttpClientUrl::parse(QByteArrayView url)
{
    if (url.contains('\r') || url.contains('\n') || url.contains('\0'))
        return std::nullopt;

    QByteArrayView rest = url;
    const qsizetype schemeEnd = url.indexOf("://");
    if (schemeEnd >= 0) {
        if (!asciiEqualsNoCase(url.first(schemeEnd), "http"))
            return std::nullopt;
        rest = url.sliced(schemeEnd + 3);
    }

    // An IPv6 literal holds ':' but never '/' or '?'.
    const qsizetype bracketEnd = rest.startsWith('[') ? rest.indexOf(']') : 0;
    if (bracketEnd < 0)
        return std::nullopt;
    qsizetype authorityEnd = rest.size();
    for (qsizetype i = bracketEnd; i < rest.size(); ++i) {
        if (rest[i] == '/' || rest[i] == '?') {
            authorityEnd = i;
            break;
        }
    }
    const QByteArrayView authority = rest.first(authorityEnd);

    HttpClientUrl result;
    // Searching from the bracket skips the colons inside an IPv6 literal: in "[::1]:8080"
    // bracketEnd is 4 and the port's colon is found at 5.
    const qsizetype colon = authority.indexOf(':', bracketEnd);
    result.host = (colon < 0 ? authority : authority.first(colon)).toByteArray();
    // With brackets the host must end right at ']', so "[::1]x:80" is refused.
    if (result.host.isEmpty() || (bracketEnd > 0 && result.host.size() != bracketEnd + 1))
        return std::nullopt;
    // A colon with nothing after it, as in "host:", leaves the port at 80.
    if (colon >= 0 && colon + 1 < authority.size()) {
        const auto port = parseUInt32(authority.sliced(colon + 1));
        if (!port || *port == 0 || *port > 65535)
            return std::nullopt;
        result.port = quint16(*port);
    }

    const QByteArrayView path = rest.sliced(authorityEnd);
    if (path.isEmpty())
        result.pathAndQuery = QByteArrayLiteral("/");
    else if (path.startsWith('?'))
        result.pathAndQuery = '/' + path.toByteArray(); // "GET ?x" is no valid request line
    else
        result.pathAndQuery = path.toByteArray();
    return result;
}

QByteArray HttpClientUrl::connectHost() const
{
    if (host.startsWith('[') && host.endsWith(']'))
        return host.sliced(1, host.size() - 2);
    return host;
}

QByteArray HttpClientUrl::hostHeader() const
{
    if (port == 80)
        return host;
    return host + ':' + QByteArray::number(port);
}

QByteArray HttpClientUrl::getRequest() const
{
    // The fields go in unescaped, so line breaks must have been kept out beforehand.
    return QByteArrayLiteral("GET ") + pathAndQuery + QByteArrayLiteral(" HTTP/1.0\r\n") +
           QByteArrayLiteral("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n") +
           QByteArrayLiteral("User-Agent: Mozilla/4.0 (compatible; ICS)\r\n") + QByteArrayLiteral("Host: ") +
           hostHeader() + QByteArrayLiteral("\r\n\r\n");
}

std::optional<HttpClientUrl> HttpClientUrl::relocated(QByteArrayView location) const
{
    // An https target goes to parse() to be refused; otherwise it would be taken as a relative
    // path.
    if (startsWithNoCase(location, "http://") || startsWithNoCase(location, "https://"))
        return parse(location);
    // The branches below bypass parse(), so its check for request-splitting bytes is repeated
    // here.
    if (location.contains('\r') || location.contains('\n') || location.contains('\0'))
        return std::nullopt;

    HttpClientUrl next = *this;
    if (location.startsWith('/')) {
        next.pathAndQuery = location.toByteArray();
        return next;
    }
    // The query is cut off first because it may hold slashes: from "/a/b?x=/y", "c" leads to
    // "/a/c".
    const qsizetype queryStart = pathAndQuery.indexOf('?');
    const QByteArrayView path =
        QByteArrayView(pathAndQuery).first(queryStart < 0 ? pathAndQuery.size() : queryStart);
    const QByteArrayView directory = path.first(path.lastIndexOf('/') + 1);
    next.pathAndQuery = directory.toByteArray() + location.toByteArray();
    return next;
}

} // namespace varnel
