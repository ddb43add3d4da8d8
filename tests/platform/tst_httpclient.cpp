/*
 * Tests the HTTP client in three layers: splitting a URL and building the request from it, parsing
 * a reply from bytes alone, and whole exchanges over loopback. The first two layers need no
 * socket, so their tables can hold many odd inputs cheaply. On the wire a FakeRouter is given its
 * replies before the client asks, and afterwards tells which requests reached it. HttpClient::get
 * runs the event loop until the exchange has ended, so a test can look at the body, outcome and
 * status code as soon as it returns.
 */
#include "platform/http/HttpClient.h"
#include "platform/http/HttpClientUrl.h"
#include "platform/http/HttpReplyParser.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/LoopbackPorts.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace varnel;
using namespace std::chrono_literals;
using varnel::test::FakeRouter;
using Outcome = HttpClient::Outcome;
using Status = HttpReplyParser::Status;

namespace {

// Both constants carry their own line end, so expectedRequest can join them without adding one.
const QByteArray kAccept =
    QByteArrayLiteral("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n");
const QByteArray kAgent = QByteArrayLiteral("User-Agent: Mozilla/4.0 (compatible; ICS)\r\n");

// The whole request as it must appear on the wire. It is compared byte for byte, so the order of
// the headers and the blank line at the end count too.
QByteArray expectedRequest(const QByteArray& pathAndQuery, const QByteArray& host)
{
    return "GET " + pathAndQuery + " HTTP/1.0\r\n" + kAccept + kAgent + "Host: " + host + "\r\n\r\n";
}

// The body defaults to a text that a test can recognise if it is delivered although the Location
// should have been followed.
QByteArray relocation(const QByteArray& location, const QByteArray& body = QByteArrayLiteral("moved"))
{
    return FakeRouter::rawReply("302 Found", "Location: " + location + "\r\n", body);
}

// The caller writes the chunks in full, sizes and closing zero chunk included, so that a row can
// also leave them cut or malformed.
QByteArray chunked(const QByteArray& chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// Feeds the reply in one piece or byte by byte; the status after the last piece.
Status feedReply(HttpReplyParser& parser, const QByteArray& reply, bool byteByByte)
{
    if (!byteByByte)
        return parser.feed(reply);
    // Feeding does not stop at Ok or Bad, so the parser has to keep a final status while more
    // bytes come in. With a Content-Length of 3 and the body "abcdef", Ok is reached at "c" and
    // must still stand after "f".
    Status last = Status::Incomplete;
    for (qsizetype i = 0; i < reply.size(); ++i)
        last = parser.feed(reply.sliced(i, 1));
    return last;
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    // --- URL splitting and the request bytes --------------------------------------------------------

    void parsesUrl_data()
    {
        // Rows with valid set to false fill the remaining columns with placeholders that the test
        // does not read.
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("connectHost");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("pathAndQuery");
        QTest::addColumn<QByteArray>("hostHeader");
        QTest::newRow("host and port")
            << QByteArray("http://127.0.0.1:9001/listusers") << true << QByteArray("127.0.0.1") << 9001
            << QByteArray("/listusers") << QByteArray("127.0.0.1:9001");
        // Port 80 is filled in for connecting but left out of the Host header. The host keeps its
        // upper case letters and the query its percent escapes.
        QTest::newRow("default port")
            << QByteArray("http://Router.lan/adduser?a=1&b=%20") << true << QByteArray("Router.lan") << 80
            << QByteArray("/adduser?a=1&b=%20") << QByteArray("Router.lan");
        // Writing the default port out makes no difference: the Host header still leaves it out.
        QTest::newRow("explicit port 80") << QByteArray("http://r:80/x") << true << QByteArray("r") << 80
                                          << QByteArray("/x") << QByteArray("r");
        QTest::newRow("no scheme is http") << QByteArray("r:8080/x") << true << QByteArray("r") << 8080
                                           << QByteArray("/x") << QByteArray("r:8080");
        QTest::newRow("scheme case") << QByteArray("HTTP://r") << true << QByteArray("r") << 80
                                     << QByteArray("/") << QByteArray("r");
        QTest::newRow("empty port") << QByteArray("http://r:/x") << true << QByteArray("r") << 80
                                    << QByteArray("/x") << QByteArray("r");
        // A request line needs a path, so "?a=1" becomes "/?a=1".
        QTest::newRow("query without path") << QByteArray("http://r:81?a=1") << true << QByteArray("r") << 81
                                            << QByteArray("/?a=1") << QByteArray("r:81");
        QTest::newRow("doubled slash kept") << QByteArray("http://r//listusers") << true << QByteArray("r")
                                            << 80 << QByteArray("//listusers") << QByteArray("r");
        // Blanks, a broken escape, a byte above 0x7f and even the part from '#' on go into the
        // request unchanged.
        QTest::newRow("path bytes kept") << QByteArray("http://r/a b/%zz\xe9#f") << true << QByteArray("r")
                                         << 80 << QByteArray("/a b/%zz\xe9#f") << QByteArray("r");
        // The brackets are dropped for connecting, where a bare address is needed, and kept in the
        // Host header, where they set the address apart from the port.
        QTest::newRow("ipv6 literal") << QByteArray("http://[::1]:8080/a") << true << QByteArray("::1")
                                      << 8080 << QByteArray("/a") << QByteArray("[::1]:8080");
        QTest::newRow("https") << QByteArray("https://r/x") << false << QByteArray() << 0 << QByteArray()
                               << QByteArray();
        QTest::newRow("ftp") << QByteArray("ftp://r/x") << false << QByteArray() << 0 << QByteArray()
                             << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0 << QByteArray() << QByteArray();
        QTest::newRow("no host") << QByteArray("http:///x") << false << QByteArray() << 0 << QByteArray()
                                 << QByteArray();
        // The accepted range is 1 to 65535: this row lies just below it and the next one just
        // above.
        QTest::newRow("port 0") << QByteArray("http://r:0/") << false << QByteArray() << 0 << QByteArray()
                                << QByteArray();
        QTest::newRow("port too big")
            << QByteArray("http://r:65536/") << false << QByteArray() << 0 << QByteArray() << QByteArray();
        // The second character is the letter o, so a number followed by other characters is
        // refused and not read as 8.
        QTest::newRow("port not a number")
            << QByteArray("http://r:8o/") << false << QByteArray() << 0 << QByteArray() << QByteArray();
        // The path is copied into the request as it stands, so a line break in it would end the
        // request line and start a header of the URL's choosing.
        QTest::newRow("line break would split the request")
            << QByteArray("http://r/x HTTP/1.0\r\nX-Evil: 1") << false << QByteArray() << 0 << QByteArray()
            << QByteArray();
    }
    void parsesUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, valid);
        const auto parsed = HttpClientUrl::parse(url);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        QFETCH(QByteArray, connectHost);
        QFETCH(int, port);
        QFETCH(QByteArray, pathAndQuery);
        QFETCH(QByteArray, hostHeader);
        QCOMPARE(parsed->connectHost(), connectHost);
        QCOMPARE(int(parsed->port), port);
        QCOMPARE(parsed->pathAndQuery, pathAndQuery);
        QCOMPARE(parsed->hostHeader(), hostHeader);
        // Ties the parts to the bytes: the request must come out of the same path and Host value
        // that were just checked.
        QCOMPARE(parsed->getRequest(), expectedRequest(pathAndQuery, hostHeader));
    }

    void resolvesLocation_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("http");
        QTest::addColumn<QByteArray>("hostHeader");
        QTest::addColumn<QByteArray>("pathAndQuery");
        // From http://r:81/a/b/c?x=/y
        QTest::newRow("path") << QByteArray("/z?q=1") << true << QByteArray("r:81") << QByteArray("/z?q=1");
        // The new path starts from the directory of the old one, which is "/a/b/". The slash in
        // the query "x=/y" must not be taken for the last slash of the path.
        QTest::newRow("relative") << QByteArray("d?e") << true << QByteArray("r:81")
                                  << QByteArray("/a/b/d?e");
        // The dots are not resolved, so "/a/b/../d" is left to the server to make sense of.
        QTest::newRow("dot segments kept")
            << QByteArray("../d") << true << QByteArray("r:81") << QByteArray("/a/b/../d");
        QTest::newRow("empty is the directory")
            << QByteArray() << true << QByteArray("r:81") << QByteArray("/a/b/");
        QTest::newRow("absolute http")
            << QByteArray("http://other/p") << true << QByteArray("other") << QByteArray("/p");
        QTest::newRow("absolute, case")
            << QByteArray("HTTP://other:82") << true << QByteArray("other:82") << QByteArray("/");
        QTest::newRow("https leaves http")
            << QByteArray("https://other/p") << false << QByteArray() << QByteArray();
        // The text is joined to the directory like a file name. Just http and https are tested
        // here as schemes that make a Location absolute.
        QTest::newRow("other scheme is relative")
            << QByteArray("ftp://f") << true << QByteArray("r:81") << QByteArray("/a/b/ftp://f");
    }
    void resolvesLocation()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, http);
        // The base URL is a valid constant, so the parsed result is used without a check. An empty
        // result from relocated means that the target is not reached by plain HTTP.
        const auto next = HttpClientUrl::parse("http://r:81/a/b/c?x=/y")->relocated(location);
        QCOMPARE(next.has_value(), http);
        if (!http)
            return;
        QFETCH(QByteArray, hostHeader);
        QFETCH(QByteArray, pathAndQuery);
        QCOMPARE(next->hostHeader(), hostHeader);
        QCOMPARE(next->pathAndQuery, pathAndQuery);
    }

    // --- The reply parser, fed whole and byte by byte -------------------------------------------------

    void parsesReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status"); // after every byte is fed; then the peer closes
        QTest::addColumn<int>("statusAfterClose");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        // The two status columns differ where the body has no stated end: Incomplete while the
        // connection is open, Ok once it closes. A reply that is cut short stays Incomplete in
        // both.
        const int ok = int(Status::Ok), inc = int(Status::Incomplete), bad = int(Status::Bad);
        // Bytes beyond the stated length are dropped, and the reply still counts as whole.
        QTest::newRow("content length") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef")
                                        << ok << ok << 200 << QByteArray("abc");
        // Header names match in any case, the blank after the colon may be missing, and a bare
        // line feed ends a line.
        QTest::newRow("lf line ends")
            << QByteArray("HTTP/1.1 200 OK\nContent-length:2\n\nab") << ok << ok << 200 << QByteArray("ab");
        QTest::newRow("no reason") << QByteArray("HTTP/1.0 404\r\nContent-Length: 1\r\n\r\nx") << ok << ok
                                   << 404 << QByteArray("x");
        QTest::newRow("until close") << QByteArray("HTTP/1.0 500 Oops\r\n\r\nline1\r\nline2") << inc << ok
                                     << 500 << QByteArray("line1\r\nline2");
        // Chunk sizes are hexadecimal: E is 14, the length of " in", two line ends and "chunks."
        // together. The line ends inside that chunk are data, and the extension after ';' is
        // skipped.
        QTest::newRow("chunked") << chunked(
                                        "4\r\nWiki\r\n5;x=1\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\n\r\n")
                                 << ok << ok << 200 << QByteArray("Wikipedia in\r\n\r\nchunks.");
        // Lines after the zero chunk belong to the trailer. They are read up to the blank line and
        // stay out of the body.
        QTest::newRow("chunked trailers")
            << chunked("1\r\na\r\n0\r\nX-T: 1\r\n\r\n") << ok << ok << 200 << QByteArray("a");
        // Going by the length of 1 would give the body "2", the first digit of the chunk size.
        QTest::newRow("chunked beats length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: "
                          "chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n")
            << ok << ok << 200 << QByteArray("ab");
        // A close cannot complete a chunked body, because its end is marked by the zero chunk.
        // What arrived of the open chunk is kept.
        QTest::newRow("chunked cut") << chunked("4\r\nWi") << inc << inc << 200 << QByteArray("Wi");
        // The chunk before the bad size was whole, so it stays in the body although the reply is
        // Bad.
        QTest::newRow("bad chunk size")
            << chunked("4\r\nWiki\r\nzz\r\n") << bad << bad << 200 << QByteArray("Wiki");
        // Seventeen hexadecimal digits make 68 bits, more than a 64-bit size can hold, so the size
        // must be refused and not wrap around.
        QTest::newRow("huge chunk size")
            << chunked("FFFFFFFFFFFFFFFFF\r\n") << bad << bad << 200 << QByteArray();
        // After the one byte "a" a line end is due, and the "b" in its place makes the reply Bad.
        QTest::newRow("chunk without its line end")
            << chunked("1\r\nab\r\n") << bad << bad << 200 << QByteArray("a");
        QTest::newRow("204 has no body")
            << QByteArray("HTTP/1.0 204 No Content\r\n\r\nignored") << ok << ok << 204 << QByteArray();
        QTest::newRow("304 has no body")
            << QByteArray("HTTP/1.0 304 Not Modified\r\n\r\nx") << ok << ok << 304 << QByteArray();
        // With no length given, 401 and 407 end at the blank line like 204 and 304, so nobody
        // waits for the peer to close.
        QTest::newRow("401 has no body")
            << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\nx") << ok << ok << 401 << QByteArray();
        QTest::newRow("407 has no body")
            << QByteArray("HTTP/1.0 407 Proxy\r\n\r\nx") << ok << ok << 407 << QByteArray();
        QTest::newRow("1xx has no body")
            << QByteArray("HTTP/1.0 199 Odd\r\n\r\nx") << ok << ok << 199 << QByteArray();
        QTest::newRow("301 with length has a body")
            << QByteArray("HTTP/1.0 301 Moved\r\nContent-Length: 2\r\n\r\nhi") << ok << ok << 301
            << QByteArray("hi");
        // A 303 without a length is read until the close, unlike the 302 in deliversBody, which
        // ends with its header.
        QTest::newRow("303 reads until close")
            << QByteArray("HTTP/1.0 303 See\r\n\r\nx") << inc << ok << 303 << QByteArray("x");
        // The code is known as soon as the status line is complete, even if the header never ends.
        QTest::newRow("header cut") << QByteArray("HTTP/1.0 200 OK\r\nContent-Le") << inc << inc << 200
                                    << QByteArray();
        QTest::newRow("body cut") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\npart") << inc
                                  << inc << 200 << QByteArray("part");
        // A status line that cannot be read leaves the code at 0.
        QTest::newRow("not http") << QByteArray("<html>hello</html>\r\n") << bad << bad << 0 << QByteArray();
        QTest::newRow("bad code") << QByteArray("HTTP/1.0 2x0 OK\r\n\r\n") << bad << bad << 0 << QByteArray();
        // An ordinary number conversion would take "+20" as 20, so this row holds the parser to
        // three digits.
        QTest::newRow("signed code") << QByteArray("HTTP/1.0 +20 OK\r\n\r\n") << bad << bad << 0
                                     << QByteArray();
        QTest::newRow("bad length") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\n") << bad
                                    << bad << 200 << QByteArray();
        QTest::newRow("negative length") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n") << bad
                                         << bad << 200 << QByteArray();
        // Two lengths that disagree leave the end of the body unclear, so neither is chosen and no
        // body is taken.
        QTest::newRow("conflicting lengths")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << bad << bad
            << 200 << QByteArray();
        QTest::newRow("header line too long")
            << QByteArray("HTTP/1.0 200 OK\r\nX: " + QByteArray(HttpReplyParser::kMaxLineBytes, 'a') +
                          "\r\n\r\n")
            << bad << bad << 200 << QByteArray();
    }
    void parsesReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, statusAfterClose);
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        // Where the network splits a reply is chance, so both ways of feeding must end in the same
        // status, code and body. Each round takes a new parser because a parser keeps its state.
        for (const bool byteByByte : {false, true}) {
            HttpReplyParser parser;
            QCOMPARE(int(feedReply(parser, reply, byteByByte)), status);
            // finish tells the parser that the peer has closed. A reply that was already Ok or Bad
            // keeps its status.
            QCOMPARE(int(parser.finish()), statusAfterClose);
            QCOMPARE(parser.statusCode(), code);
            QCOMPARE(parser.body(), body);
        }
    }

    void parserBoundsItsSizes()
    {
        // This reply has no length and would normally wait for the close. Filling the bound of 4
        // bytes ends it at once with Ok, and bodyCut tells that bytes were left out.
        HttpReplyParser parser(4);
        QCOMPARE(parser.feed("HTTP/1.0 200 OK\r\n\r\nabcdefgh"), Status::Ok);
        QCOMPARE(parser.body(), QByteArray("abcd"));
        QVERIFY(parser.bodyCut());

        HttpReplyParser headers;
        // Each line has 3 + 1000 + 2 = 1005 bytes. The loop feeds at most 1100 of them, about 1.1
        // million bytes, by which time the header as a whole must have been refused.
        const QByteArray line = "X: " + QByteArray(1000, 'a') + "\r\n";
        Status status = headers.feed("HTTP/1.0 200 OK\r\n");
        for (int i = 0; i < 1100 && status == Status::Incomplete; ++i)
            status = headers.feed(line);
        QCOMPARE(status, Status::Bad);
    }

    void foldsHeaderLines_data()
    {
        // Header lines after the status line, up to the blank line; what X-Folded and X-Other read.
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("folded");
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("one continuation")
            << QByteArray("X-Folded: a\r\n b\r\n") << QByteArray("a b") << QByteArray();
        // Blanks and tabs are stripped from both ends of each part, and the parts are joined by a
        // single space.
        QTest::newRow("blanks and tabs around each part")
            << QByteArray("X-Folded: a \r\n\t  b  \r\n \tc\r\n") << QByteArray("a b c") << QByteArray();
        // A line of blanks is a continuation and not the empty line that ends the header, so "b"
        // still belongs to X-Folded.
        QTest::newRow("blank continuation adds nothing")
            << QByteArray("X-Folded: a\r\n   \r\n\t\r\n b\r\n") << QByteArray("a b") << QByteArray();
        // No joining space is put in front when the value was empty so far.
        QTest::newRow("empty value takes the continuation")
            << QByteArray("X-Folded:\r\n  b\r\n") << QByteArray("b") << QByteArray();
        QTest::newRow("continues the header just before")
            << QByteArray("X-Folded: a\r\nX-Other: o\r\n b\r\n") << QByteArray("a") << QByteArray("o b");
        // A continuation right after the status line has no header to belong to, and must not
        // spoil the one that follows.
        QTest::newRow("before any header ignored")
            << QByteArray(" stray\r\nX-Folded: a\r\n") << QByteArray("a") << QByteArray();
        QTest::newRow("lf line ends")
            << QByteArray("X-Folded: a\n b\n c\n") << QByteArray("a b c") << QByteArray();
        // The value grows to 1 + 5000 * 2 = 10001 bytes spread over as many short lines, so a
        // bound on one line does not stop it.
        QTest::newRow("thousands of continuations")
            << QByteArray("X-Folded: a\r\n" + QByteArray(" b\r\n").repeated(5000))
            << QByteArray("a" + QByteArray(" b").repeated(5000)) << QByteArray();
    }
    void foldsHeaderLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, folded);
        QFETCH(QByteArray, other);
        // A 204 has no body, so the parser reaches Ok at the blank line and the header can be read
        // without a close.
        const QByteArray reply = "HTTP/1.0 204 No Content\r\n" + lines + "\r\n";
        for (const bool byteByByte : {false, true}) {
            HttpReplyParser parser;
            QCOMPARE(feedReply(parser, reply, byteByByte), Status::Ok);
            QCOMPARE(parser.header("X-Folded"), folded);
            QCOMPARE(parser.header("X-Other"), other);
        }
    }

    // --- On the wire ----------------------------------------------------------------------------------

    void sendsExactRequest_data()
    {
        QTest::addColumn<QByteArray>("pathAndQuery");
        QTest::newRow("entry") << QByteArray("/listusers");
        QTest::newRow("query sent byte for byte") << QByteArray("/adduser?user=a%20b&mac=AA-bb:01&x=%e9");
        QTest::newRow("doubled slash") << QByteArray("//deluser?user=x");
        QTest::newRow("root") << QByteArray("/");
    }
    void sendsExactRequest()
    {
        QFETCH(QByteArray, pathAndQuery);
        FakeRouter router;
        HttpClient client;
        // The body does not matter here, so the result is dropped. The request has been recorded
        // by the time get returns.
        client.get(router.url() + pathAndQuery);
        QCOMPARE(router.rawRequests().size(), 1);
        QCOMPARE(router.rawRequests().at(0),
                 expectedRequest(pathAndQuery, "127.0.0.1:" + QByteArray::number(router.port())));
    }

    void urlWithoutPathOrScheme()
    {
        FakeRouter router;
        HttpClient client;
        // The part before the colon is a host and not a scheme, and the missing path is asked for
        // as "/".
        client.get("127.0.0.1:" + QByteArray::number(router.port()));
        QCOMPARE(router.paths(), QByteArrayList{"/"});
    }

    void deliversBody_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("content length")
            << FakeRouter::xmlReply("<r/>\r\n<s/>") << QByteArray("<r/>\r\n<s/>") << 200;
        QTest::newRow("length shorter than data")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabcd") << QByteArray("ab") << 200;
        QTest::newRow("chunked") << chunked("3\r\n<a>\r\n4\r\n</a>\r\n0\r\n\r\n") << QByteArray("<a></a>")
                                 << 200;
        QTest::newRow("until close") << FakeRouter::rawReply("200 OK", {}, "to the end", false)
                                     << QByteArray("to the end") << 200;
        QTest::newRow("404 body") << FakeRouter::rawReply("404 Not Found", {}, "no such page")
                                  << QByteArray("no such page") << 404;
        QTest::newRow("500 body until close")
            << FakeRouter::rawReply("500 Internal Server Error", {}, "oops", false) << QByteArray("oops")
            << 500;
        // Without a Location there is nothing to follow, so the 302 itself is the final reply. It
        // ends with its header and the "x" is not delivered.
        QTest::newRow("302 without location")
            << FakeRouter::rawReply("302 Found", {}, "x", false) << QByteArray() << 302;
        QTest::newRow("204") << FakeRouter::rawReply("204 No Content", {}, "x", false) << QByteArray() << 204;
        QTest::newRow("401") << FakeRouter::rawReply("401 Unauthorized", {}, "x", false) << QByteArray()
                             << 401;
        QTest::newRow("empty 200") << FakeRouter::xmlReply({}) << QByteArray() << 200;
    }
    void deliversBody()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        FakeRouter router;
        router.enqueueReply(reply);
        HttpClient client;
        // The outcome tells how the exchange ended and not what the server thought of it: a 404 or
        // 500 is Complete as well.
        QCOMPARE(client.get(router.url() + "/listusers"), body);
        QCOMPARE(client.outcome(), Outcome::Complete);
        QCOMPARE(client.statusCode(), code);
    }

    void bodyIsCutAtBound()
    {
        FakeRouter router;
        router.enqueueReply(FakeRouter::xmlReply(QByteArray(100, 'x')));
        HttpClient client;
        // The reply holds 100 bytes and the first 10 are kept. Reaching the bound counts as a
        // complete exchange, not as a broken one.
        client.setMaxBodyBytes(10);
        QCOMPARE(client.get(router.url()), QByteArray(10, 'x'));
        QCOMPARE(client.outcome(), Outcome::Complete);
    }

    void followsLocationForms_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("secondPath");
        QTest::newRow("path") << QByteArray("/second?x=1") << QByteArray("/second?x=1");
        QTest::newRow("relative") << QByteArray("second") << QByteArray("/dir/second");
        // The table is built before there is a router, so the test puts the port in place of
        // %PORT% once the router listens.
        QTest::newRow("absolute") << QByteArray("http://127.0.0.1:%PORT%/second") << QByteArray("/second");
    }
    void followsLocationForms()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, secondPath);
        FakeRouter router;
        router.enqueueReply(relocation(location.replace("%PORT%", QByteArray::number(router.port()))));
        router.enqueueReply(FakeRouter::xmlReply("final"));
        HttpClient client;
        QCOMPARE(client.get(router.url() + "/dir/first"), QByteArray("final"));
        // Both paths in order show that the relative form was resolved against "/dir/first". The
        // second request must carry the full set of headers again.
        QCOMPARE(router.paths(), (QByteArrayList{"/dir/first", secondPath}));
        QCOMPARE(router.rawRequests().at(1),
                 expectedRequest(secondPath, "127.0.0.1:" + QByteArray::number(router.port())));
        QCOMPARE(client.relocationCount(), 1);
    }

    void followsLocationToAnotherHost()
    {
        FakeRouter first;
        FakeRouter second;
        // Any status with a Location is followed, and the body of a followed reply is never taken.
        first.enqueueReply(
            FakeRouter::rawReply("200 OK", "Location: " + second.url() + "/there\r\n", "discarded"));
        second.enqueueReply(FakeRouter::rawReply("404 Not Found", {}, "gone"));
        HttpClient client;
        QCOMPARE(client.get(first.url() + "/here"), QByteArray("gone"));
        // The code belongs to the last reply, not to the 200 that led there.
        QCOMPARE(client.statusCode(), 404);
        QCOMPARE(second.rawRequests(),
                 QByteArrayList{expectedRequest("/there", "127.0.0.1:" + QByteArray::number(second.port()))});
    }

    void relocationToHttpsCompletesEmpty()
    {
        FakeRouter router;
        // The Location names the router's own port, so a client that followed it anyway would show
        // up in its list of paths. The body "moved" is not delivered either.
        router.enqueueReply(relocation("https://127.0.0.1:" + QByteArray::number(router.port()) + "/s"));
        HttpClient client;
        QCOMPARE(client.get(router.url() + "/first"), QByteArray());
        QCOMPARE(router.paths(), QByteArrayList{"/first"});
    }

    void relocationChain_data()
    {
        QTest::addColumn<int>("relocations");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::newRow("five are followed") << 5 << QByteArray("final") << 6;
        // The start and five hops make six requests. The sixth reply also has a Location, but the
        // limit is used up, so its own body "moved 6" is delivered.
        QTest::newRow("a sixth is not") << 6 << QByteArray("moved 6") << 6;
    }
    void relocationChain()
    {
        QFETCH(int, relocations);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        FakeRouter router;
        // Reply number i sends the client to "/hop" with i appended, and its body carries the same
        // number, so the delivered body tells which reply was the last.
        for (int i = 1; i <= relocations; ++i)
            router.enqueueReply(relocation("/hop" + QByteArray::number(i), "moved " + QByteArray::number(i)));
        router.enqueueReply(FakeRouter::xmlReply("final"));
        HttpClient client;
        QCOMPARE(client.get(router.url() + "/start"), body);
        QCOMPARE(router.paths().size(), requests);
        // Both rows make 6 requests, so the last path is "/hop5" in both.
        QCOMPARE(router.paths().last(), "/hop" + QByteArray::number(requests - 1));
        QCOMPARE(client.relocationCount(), 5);
    }

    void refusedConnectionGivesEmpty()
    {
        HttpClient client;
        QCOMPARE(client.get(test::refusedUrl() + "/listusers"), QByteArray());
        QCOMPARE(client.outcome(), Outcome::ConnectFailed);
    }

    void otherSchemeCompletesAtOnce()
    {
        FakeRouter router;
        HttpClient client;
        // The router listens on this very port, so its empty list of paths proves that no request
        // was sent.
        QCOMPARE(client.get("https://127.0.0.1:" + QByteArray::number(router.port()) + "/x"), QByteArray());
        QCOMPARE(client.outcome(), Outcome::NotHttp);
        QVERIFY(router.paths().isEmpty());
    }

    void silentPeerRunsIntoTimeLimit()
    {
        FakeRouter router;
        router.setMode(FakeRouter::Mode::NeverAnswer);
        HttpClient client;
        // The peer never answers, so the test takes this whole second. The limit must still leave
        // time for the request to arrive, which the check of the paths relies on.
        client.setTimeLimit(1000ms);
        QCOMPARE(client.get(router.url() + "/listusers"), QByteArray());
        QCOMPARE(client.outcome(), Outcome::TimedOut);
        QCOMPARE(router.paths(), QByteArrayList{"/listusers"});
    }

    void timeLimitKeepsWhatArrived()
    {
        // A peer that sends part of a body and then stalls; the limit leaves it ample time to send it.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [&server] {
            // The reply is written on connecting, without reading the request, and the connection
            // stays open. Of the 100 bytes promised, 4 arrive.
            server.nextPendingConnection()->write("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
        });
        HttpClient client;
        client.setTimeLimit(1000ms);
        QCOMPARE(client.get("http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/"),
                 QByteArray("half"));
        // The body that arrived is returned even so, and the outcome alone tells that it is not
        // whole.
        QCOMPARE(client.outcome(), Outcome::TimedOut);
    }

    void brokenConnection_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("mid body") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial")
                                  << QByteArray("partial");
        // The size 10 is hexadecimal, so 16 bytes are announced and 3 arrive before the end.
        QTest::newRow("mid chunk") << chunked("10\r\nabc") << QByteArray("abc");
        QTest::newRow("mid header") << QByteArray("HTTP/1.0 200 OK\r\nContent-Le") << QByteArray();
        // A connection that closes without a single byte is Broken too, and not an empty success.
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void brokenConnection()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, body);
        FakeRouter router;
        router.enqueueReply(sent);
        HttpClient client;
        QCOMPARE(client.get(router.url()), body);
        QCOMPARE(client.outcome(), Outcome::Broken);
    }

    void closeMidReplyMode()
    {
        const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Length: 60\r\n\r\n"; // 39 bytes
        FakeRouter router;
        router.setMode(FakeRouter::Mode::CloseMidReply);
        router.enqueueReply(header + QByteArray(60, 'b'));
        HttpClient client;
        // Half of the 39 + 60 = 99 bytes, rounded down, is 49. Taking off the 39 of the header
        // leaves 10 bytes of body.
        QCOMPARE(client.get(router.url()), QByteArray((header.size() + 60) / 2 - header.size(), 'b'));
        QCOMPARE(client.outcome(), Outcome::Broken);
    }

    void servesEventsAndNestedCallsWhileWaiting()
    {
        FakeRouter outer;
        FakeRouter inner;
        // The outer reply is held back until the nested call has finished, which fixes the order
        // in which the two bodies are recorded.
        outer.setMode(FakeRouter::Mode::Hold);
        outer.enqueueReply(FakeRouter::xmlReply("outer"));
        inner.enqueueReply(FakeRouter::xmlReply("inner"));
        QByteArrayList finished;
        // Runs inside the event loop of the outer get. If that get blocked without serving events,
        // the reply would never be released, and if the two clients shared state, the nested call
        // would disturb the outer one.
        connect(&outer, &FakeRouter::requestReceived, this, [&] {
            HttpClient nested;
            finished.append(nested.get(inner.url()));
            outer.releaseHeld();
        });
        bool timerRan = false;
        // A timer of 0 fires once an event loop runs, and the one inside get is the first to do so
        // after this line.
        QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });

        HttpClient client;
        finished.append(client.get(outer.url()));
        QVERIFY(timerRan);
        QCOMPARE(finished, (QByteArrayList{"inner", "outer"}));
    }
};

// The sockets and timers here need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
