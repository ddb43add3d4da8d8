/*
 * Runs HttpRequestParser against Qt Test data tables to check how it cuts a byte stream into
 * requests, which heads it refuses and how many bytes it uses. Each _data method fills a table of
 * inputs and expected results, and Qt Test calls the method of the same name once per row, which
 * fetches the columns by name. The split and framing tests go through feed(), which drives one
 * parser piece by piece and carries leftover bytes over. The other tests give a complete request
 * to a fresh parser in a single call and then read request() or errorStatus().
 */
#include "platform/http/HttpRequestParser.h"

#include <QTest>

using namespace varnel;
using Status = HttpRequestParser::Status;

namespace {

// What feed() hands back. The defaults stand for input that gave neither a whole request nor a
// refusal, so an errorStatus of 0 means nothing was refused.
struct Outcome
{
    QByteArrayList paths; // one per whole request, in order
    Status last = Status::Incomplete;
    int errorStatus = 0;
    qsizetype unconsumed = 0;
};

// Feeds input in pieces of the given size, keeping unconsumed bytes for the next call as a connection does.
Outcome feed(const QByteArray& input, qsizetype piece)
{
    HttpRequestParser parser;
    Outcome outcome;
    QByteArray pending;
    // piece must be above zero, or at would not advance. mid() shortens the last piece: 10 bytes
    // in pieces of 7 arrive as 7 and 3.
    for (qsizetype at = 0; at < input.size(); at += piece) {
        pending += input.mid(at, piece);
        // One piece can complete several requests, so parsing goes on after each Ok without new
        // input, until the parser wants more or refuses.
        for (;;) {
            qsizetype used = 0;
            outcome.last = parser.parse(pending, used);
            // Used bytes go even when the request is still incomplete, so the parser itself has to
            // remember what it took from them; they are not shown to it again.
            pending.remove(0, used);
            if (outcome.last == Status::Ok) {
                // The request is taken out before reset() makes the parser ready for the next one.
                outcome.paths.append(parser.takeRequest().path);
                parser.reset();
                continue;
            }
            break;
        }
        // A refusal ends the feeding: later pieces are dropped, so errorStatus belongs to the
        // first refusal.
        if (outcome.last == Status::Bad) {
            outcome.errorStatus = parser.errorStatus();
            break;
        }
    }
    outcome.unconsumed = pending.size();
    return outcome;
}

} // namespace

class TestHttpRequestParser : public QObject
{
    Q_OBJECT

private slots:
    // However the bytes arrive, the same requests come out, bodies skipped and limits kept.
    void sameResultWhateverTheSplit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("paths");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<qsizetype>("unconsumed");
        // The body is the 10 bytes "GET /no\r\n\r", so text that looks like a request must not
        // become one. The 11th byte, a lone LF, is left in front of GET /c and has to be skipped
        // as an empty line. The final "GET /d" has no line end and stays behind as the 6
        // unconsumed bytes.
        QTest::newRow("pipelined with a body")
            << QByteArray("GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 10\r\n\r\n"
                          "GET /no\r\n\r\nGET /c HTTP/1.0\n\nGET /d")
            << QByteArrayList{"/a", "/b", "/c"} << 0 << qsizetype(6);
        // The header line is 70003 bytes long and never ends, so the refusal must come from the
        // length seen so far. Waiting for the LF would leave errorStatus at 0.
        QTest::newRow("over-long header line")
            << QByteArray("GET /a HTTP/1.1\r\nX: " + QByteArray(70000, 'x')) << QByteArrayList{} << 431
            << qsizetype(0);
        // Each header line takes 60005 bytes with its CRLF. The 17-byte request line and 17 such
        // lines make 1,020,102 bytes, and the 18th passes 1 MiB (1,048,576). No blank line ends
        // the head, so the total must be checked while it is still arriving.
        QTest::newRow("head over 1 MiB without a long line")
            << QByteArray("GET /a HTTP/1.1\r\n" +
                          QByteArray("X: " + QByteArray(60000, 'v') + "\r\n").repeated(20))
            << QByteArrayList{} << 431 << qsizetype(0);
        QTest::newRow("refused after a good one")
            << QByteArray("GET /ok HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
            << QByteArrayList{"/ok"} << 400 << qsizetype(0);
    }
    void sameResultWhateverTheSplit()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, paths);
        QFETCH(int, errorStatus);
        QFETCH(qsizetype, unconsumed);
        // Size 1 splits between all neighbouring bytes, 7 makes the cuts fall at shifting places
        // within the lines, and input.size() makes no cut.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), input.size()}) {
            const Outcome outcome = feed(input, piece);
            QCOMPARE(outcome.paths, paths);
            QCOMPARE(outcome.errorStatus, errorStatus);
            // What is left after a refusal can depend on the piece in which it happened, so the
            // column is not looked at in refused rows.
            if (errorStatus == 0)
                QCOMPARE(outcome.unconsumed, unconsumed);
        }
    }

    // Method and version are upper-cased, whichever way they are spelt; a missing version is HTTP/1.0.
    void requestLineTokens_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("as usual") << QByteArray("GET /a HTTP/1.1") << QByteArray("GET")
                                  << QByteArray("HTTP/1.1");
        QTest::newRow("lower case") << QByteArray("get /a http/1.0") << QByteArray("GET")
                                    << QByteArray("HTTP/1.0");
        QTest::newRow("mixed case") << QByteArray("hEaD /a Http/1.1") << QByteArray("HEAD")
                                    << QByteArray("HTTP/1.1");
        QTest::newRow("other method")
            << QByteArray("delete /a http/2") << QByteArray("DELETE") << QByteArray("HTTP/2");
        // Both tokens begin with a known one, so matching by prefix would turn them into GET and
        // HTTP/1.1.
        QTest::newRow("longer than a known one")
            << QByteArray("GETS /a HTTP/1.10") << QByteArray("GETS") << QByteArray("HTTP/1.10");
        // The reverse case: both tokens are just the beginning of a known one and must not be
        // completed to POST or HTTP/1.1.
        QTest::newRow("shorter than a known one")
            << QByteArray("pos /a HTTP/1.") << QByteArray("POS") << QByteArray("HTTP/1.");
        QTest::newRow("no version") << QByteArray("post /a") << QByteArray("POST") << QByteArray("HTTP/1.0");
    }
    void requestLineTokens()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, version);
        HttpRequestParser parser;
        qsizetype used = 0;
        // The two CRLFs end the request line and an empty header block, so one call is enough for
        // Ok. The argument is a temporary that is gone after this statement, so the fields read
        // below must not depend on its memory.
        QCOMPARE(parser.parse(line + "\r\n\r\n", used), Status::Ok);
        QCOMPARE(parser.request().method, method);
        QCOMPARE(parser.request().version, version);
        QCOMPARE(parser.request().path, QByteArray("/a"));
    }

    void contentLength_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qsizetype>("consumedAfterHead");
        QTest::newRow("plain") << QByteArray("Content-Length: 3\r\n") << true << qsizetype(3);
        QTest::newRow("blanks around") << QByteArray("content-length:   3 \r\n") << true << qsizetype(3);
        // A repeated length is accepted because both fields agree on 3. With 3 and 4 the end of
        // the body would be ambiguous, so the next row is refused.
        QTest::newRow("same twice") << QByteArray("Content-Length: 3\r\nContent-Length: 3\r\n") << true
                                    << qsizetype(3);
        QTest::newRow("two values") << QByteArray("Content-Length: 3\r\nContent-Length: 4\r\n") << false
                                    << qsizetype(0);
        QTest::newRow("sign") << QByteArray("Content-Length: +3\r\n") << false << qsizetype(0);
        QTest::newRow("negative") << QByteArray("Content-Length: -3\r\n") << false << qsizetype(0);
        QTest::newRow("not a number") << QByteArray("Content-Length: 3x\r\n") << false << qsizetype(0);
        // Transfer-Encoding overrides the length of 3: the request is still Ok, but nothing after
        // the head is used.
        QTest::newRow("chunked body is not skipped")
            << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n") << true << qsizetype(0);
    }
    void contentLength()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, ok);
        QFETCH(qsizetype, consumedAfterHead);
        const QByteArray head = "POST /p HTTP/1.1\r\n" + headers + "\r\n";
        HttpRequestParser parser;
        qsizetype used = 0;
        const Status status = parser.parse(head + "abcdef", used);
        QCOMPARE(status, ok ? Status::Ok : Status::Bad);
        if (ok) {
            // With a length of 3, "abc" is used together with the head and "def" is left to the
            // caller. In the chunked row all six bytes are left.
            QCOMPARE(used, head.size() + consumedAfterHead);
            // The expectation comes from the row's text, so a row that should have bodyUnframed
            // set must start with Transfer-Encoding, spelt in this letter case.
            QCOMPARE(parser.request().bodyUnframed, headers.startsWith("Transfer-Encoding"));
        } else {
            QCOMPARE(parser.errorStatus(), 400);
        }
    }

    // Whitespace between a field name and its colon, or a CR anywhere but at the end of a header line,
    // refuses the request; blanks elsewhere and folded lines do not.
    void framingFaults_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("refused");
        QTest::newRow("blank before colon") << QByteArray("Content-Length : 3\r\n") << true;
        QTest::newRow("tab before colon") << QByteArray("Content-Length\t: 3\r\n") << true;
        QTest::newRow("blank inside the name") << QByteArray("Content Length: 3\r\n") << true;
        QTest::newRow("blank before colon, other field") << QByteArray("Connection : close\r\n") << true;
        // A reader that took a CR for a line end would find a Content-Length here, while one that
        // splits at LF sees just X-Pad.
        QTest::newRow("bare CR inside") << QByteArray("X-Pad: a\rContent-Length: 3\r\n") << true;
        QTest::newRow("bare CR first") << QByteArray("\rContent-Length: 3\r\n") << true;
        QTest::newRow("two CRs at the end") << QByteArray("Host: h\r\r\n") << true;
        QTest::newRow("bare CR, LF line ends") << QByteArray("Host: h\rX: y\n") << true;
        QTest::newRow("blanks in the value") << QByteArray("User-Agent: a b\tc\r\n") << false;
        QTest::newRow("no blank after colon") << QByteArray("Content-Length:3\r\n") << false;
        // The second line starts with blanks and so continues X-Long; the blank before its colon
        // belongs to a value, not to a field name.
        QTest::newRow("folded line") << QByteArray("X-Long: a\r\n  b : c\r\n") << false;
        QTest::newRow("LF line ends") << QByteArray("Host: h\nX: y\n") << false;
    }
    void framingFaults()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, refused);
        // 1 << 20 is larger than the input of any row, so the second round delivers it in one
        // piece.
        for (const qsizetype piece : {qsizetype(1), qsizetype(1 << 20)}) {
            // Where a Content-Length of 3 is accepted, "abc" is the body. In the other accepted
            // rows it is the start of an unfinished next request, which adds neither a path nor an
            // error.
            const Outcome outcome = feed("POST /p HTTP/1.1\r\n" + headers + "\r\nabc", piece);
            QCOMPARE(outcome.errorStatus, refused ? 400 : 0);
            QCOMPARE(outcome.paths, refused ? QByteArrayList{} : QByteArrayList{"/p"});
        }
    }

    // A control byte anywhere in a long request line refuses it, also at and around block edges.
    void controlByteInRequestLine_data()
    {
        QTest::addColumn<qsizetype>("at");
        QTest::addColumn<char>("byte");
        QTest::addColumn<bool>("refused");
        // Offset 5 is the x of the path; 63 and 64 lie on either side of a 64-byte edge and 127
        // ends the following 64 bytes. The padding covers offsets 11 to 30010, so 30004 is close
        // to its end.
        for (const qsizetype at : {qsizetype(5), qsizetype(63), qsizetype(64), qsizetype(127),
                                   qsizetype(20000), qsizetype(30004)}) {
            QTest::addRow("NUL at %lld", qlonglong(at)) << at << '\0' << true;
            QTest::addRow("DEL at %lld", qlonglong(at)) << at << '\x7f' << true;
            QTest::addRow("tab at %lld", qlonglong(at)) << at << '\t' << true;
            // Where char is signed this byte is negative, so a plain "less than space" test would
            // refuse it; it has to pass.
            QTest::addRow("byte 128 at %lld", qlonglong(at)) << at << '\x80' << false;
        }
        QTest::newRow("none") << qsizetype(-1) << 'a' << false;
    }
    void controlByteInRequestLine()
    {
        QFETCH(qsizetype, at);
        QFETCH(char, byte);
        QFETCH(bool, refused);
        // 11 bytes, 30000 of padding and 9 for the version make 30020. The row without a changed
        // byte shows that this length is accepted, so a refusal is due to the byte alone.
        QByteArray line = "GET /x?pad=" + QByteArray(30000, 'a') + " HTTP/1.1";
        if (at >= 0)
            line[at] = byte;
        HttpRequestParser parser;
        qsizetype used = 0;
        const Status status = parser.parse(line + "\r\n\r\n", used);
        QCOMPARE(status, refused ? Status::Bad : Status::Ok);
        if (refused)
            QCOMPARE(parser.errorStatus(), 400);
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestParser)
#include "tst_httprequestparser.moc"
