#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace varnel {

// An http URL split the way the HTTP/1.0 client sends it. The path is kept byte for byte: nothing is
// encoded or normalised.
struct HttpClientUrl
{
    QByteArray host; // as written, brackets of an IPv6 literal included
    quint16 port = 80;
    QByteArray pathAndQuery = QByteArrayLiteral("/");

    // Nothing for a scheme other than http, a missing host, a bad port, or a CR, LF or NUL anywhere
    // (those would split the request line). Without "://" the URL is taken as http.
    static std::optional<HttpClientUrl> parse(QByteArrayView url);

    // The host to connect to (without IPv6 brackets).
    QByteArray connectHost() const;
    // The Host header value: the host, and ":" port unless the port is 80.
    QByteArray hostHeader() const;
    // The whole request, header lines in their fixed order, closed by the empty line.
    QByteArray getRequest() const;
    // Where a Location value leads from this URL: "/..." replaces the path, "http://" or "https://"
    // the whole URL, anything else is taken relative to the current path's directory. Nothing when the
    // target is not http.
    std::optional<HttpClientUrl> relocated(QByteArrayView location) const;
};

} // namespace varnel
