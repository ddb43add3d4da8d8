#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <ctime>

// The listener's own answers, byte for byte.
namespace varnel {

// "&", "<", ">", '"' and "'" as "&amp;", "&lt;", "&gt;", "&#34;", "&#39;"; bytes 160-255 as their ISO 8859-1
// named references ("&eacute;" for 233); every other byte unchanged.
QByteArray escapePathForHtml(QByteArrayView path);

// An IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT", independent of the process locale.
QByteArray httpDate(std::time_t time);

// The 403 / 404 answer: status line, Content-Type, Content-Length, empty line, body; no Connection header.
// headOnly leaves the body out (a HEAD request) but keeps its length.
QByteArray forbiddenAnswer(QByteArrayView version, QByteArrayView path, bool headOnly = false);
QByteArray notFoundAnswer(QByteArrayView version, QByteArrayView path, bool headOnly = false);

// "501 Unimplemented" with a text/plain body of the same words.
QByteArray unimplementedAnswer(QByteArrayView version);

// The answer to a request the parser refused (400, 414 or 431); the connection closes after it.
QByteArray refusedRequestAnswer(QByteArrayView version, int status);

// The head of a static document's 200 answer, empty line included.
QByteArray documentHead(QByteArrayView version, QByteArrayView contentType, qint64 size, std::time_t modified,
                        bool keepAlive);
// The same head in two parts: what stays the same for a document (status after the version, type, length,
// time), and the head made of it for one request.
QByteArray documentHeadFixedPart(QByteArrayView contentType, qint64 size, std::time_t modified);
QByteArray documentHead(QByteArrayView version, QByteArrayView fixedPart, bool keepAlive);

} // namespace varnel
