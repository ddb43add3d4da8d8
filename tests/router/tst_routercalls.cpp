/*
 * Checks what a router call returns to its caller and what it leaves in the request and response
 * logs. The first tests cover the text going in: percent encoding of values and the trimming of
 * the base URL. The rest send calls to a fake router that answers, redirects, stalls, closes early
 * or holds its reply, then compare the returned body with the logged lines. The request is logged
 * before the wait and the reply after it. Since events are handled during the wait, a second call
 * can start and finish inside the first.
 */
#include "router/RouterCalls.h"

#include "core/TSettings.h"
#include "router/PercentEncode.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/RouterRig.h"

#include <QElapsedTimer>
#include <QTest>

using namespace varnel;
using namespace std::chrono_literals;
using varnel::test::FakeRouter;

namespace {

// The router-call side of the logs: settings, both logs and the calls object over them.
using Fixture = varnel::test::RouterRig;

// A log closes each entry with a separator line, so expected lines are compared with it appended.
// Entries of several calls can be joined with +.
QByteArrayList entry(const QByteArrayList& lines)
{
    QByteArrayList result = lines;
    result.append(TrafficLog::separatorLine());
    return result;
}

} // namespace

class TestRouterCalls : public QObject
{
    Q_OBJECT

private slots:
    void percentEncode_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The colon is among the bytes kept, which is why the MAC addresses with colons further
        // down come out unchanged.
        QTest::newRow("unreserved kept") << QByteArray("AZaz09-._~:") << QByteArray("AZaz09-._~:");
        QTest::newRow("space") << QByteArray("a b") << QByteArray("a%20b");
        // The percent sign is encoded like the others, so a value that is already encoded gets
        // encoded again: "%20" would become "%2520".
        QTest::newRow("query syntax") << QByteArray("&=?#+%") << QByteArray("%26%3D%3F%23%2B%25");
        QTest::newRow("slash and at") << QByteArray("/@!*'()") << QByteArray("%2F%40%21%2A%27%28%29");
        // Bytes are encoded one by one as they stand. The single byte E9 gives %E9 and is not
        // first turned into the two bytes of UTF-8.
        QTest::newRow("e acute") << QByteArray("caf\xe9") << QByteArray("caf%E9");
        QTest::newRow("high bytes upper hex") << QByteArray("\x80\xab\xff") << QByteArray("%80%AB%FF");
        // The length is given because the data starts with a zero byte; without it the array would
        // end there and be empty.
        QTest::newRow("control bytes")
            << QByteArray("\0\t\r\n\x1f\x7f", 6) << QByteArray("%00%09%0D%0A%1F%7F");
        // The case of letters is kept, so a MAC address reaches the router written just as it was
        // passed in.
        QTest::newRow("mac hyphens upper")
            << QByteArray("00-1A-2B-3C-4D-5E") << QByteArray("00-1A-2B-3C-4D-5E");
        QTest::newRow("mac hyphens lower")
            << QByteArray("00-1a-2b-3c-4d-5e") << QByteArray("00-1a-2b-3c-4d-5e");
        QTest::newRow("mac colons upper")
            << QByteArray("00:1A:2B:3C:4D:5E") << QByteArray("00:1A:2B:3C:4D:5E");
        QTest::newRow("mac colons lower")
            << QByteArray("00:1a:2b:3c:4d:5e") << QByteArray("00:1a:2b:3c:4d:5e");
    }
    void percentEncode()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(PercentEncode(value), encoded);
    }

    void baseUrl_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QByteArray>("base");
        QTest::newRow("as is") << QByteArray("http://127.0.0.1:9001") << QByteArray("http://127.0.0.1:9001");
        // Tab, CR, LF, the byte 0x01 and the blank are all cut, at either end.
        QTest::newRow("blanks and controls trimmed")
            << QByteArray(" \t\r\nhttp://r/base \x01\x20") << QByteArray("http://r/base");
        QTest::newRow("inner blank kept") << QByteArray(" http://r/a b ") << QByteArray("http://r/a b");
        QTest::newRow("trailing slash kept") << QByteArray("http://r/ ") << QByteArray("http://r/");
        // Neither a scheme nor a slash is supplied, so the setting has to hold a usable URL by
        // itself.
        QTest::newRow("nothing added") << QByteArray("router") << QByteArray("router");
        // 0xA0 is a no-break space in Latin-1. It is not trimmed here, so a trim that goes by
        // character class instead of byte value would fail this row.
        QTest::newRow("high byte kept") << QByteArray("\xa0http://r\xa0") << QByteArray("\xa0http://r\xa0");
    }
    void baseUrl()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, base);
        Fixture f;
        f.settings.RouterURL = setting;
        QCOMPARE(f.calls.routerBaseUrl(), base);
    }

    void baseUrlIsReadAtEachCall()
    {
        Fixture f;
        f.settings.RouterURL = "http://a";
        QCOMPARE(f.calls.routerBaseUrl(), QByteArray("http://a"));
        f.settings.RouterURL = "http://b ";
        QCOMPARE(f.calls.routerBaseUrl(), QByteArray("http://b"));
    }

    void callUsesTrimmedBase_data()
    {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("plain") << QByteArray() << QByteArray("/listusers");
        // The base and the path are simply joined, and the double slash is sent to the router as
        // it is.
        QTest::newRow("trailing slash doubles") << QByteArray("/") << QByteArray("//listusers");
        QTest::newRow("base with a path") << QByteArray("/api") << QByteArray("/api/listusers");
    }
    void callUsesTrimmedBase()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(QByteArray, path);
        FakeRouter router;
        router.enqueueReply(FakeRouter::xmlReply("<ok/>"));
        Fixture f;
        // The blanks must be gone from both the path the router receives and the URL in the
        // request log.
        f.settings.RouterURL = "  " + router.url() + suffix + " \t";
        const QByteArray url = f.calls.routerBaseUrl() + "/listusers";
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(url)).body, QByteArray("<ok/>"));
        QCOMPARE(router.paths(), QByteArrayList{path});
        QCOMPARE(f.requests.lines(), entry({router.url() + suffix + "/listusers"}));
        QCOMPARE(f.responses.lines(), entry({"<ok/>"}));
    }

    void routerDownLogsEmptyReply_data()
    {
        QTest::addColumn<QByteArray>("url");
        // The three rows fail for different reasons: nothing accepts the connection, the scheme is
        // not http, and the port is above 65535. The caller and the logs can't tell them apart.
        QTest::newRow("refused") << test::refusedUrl() + "/listusers";
        QTest::newRow("other scheme") << QByteArray("https://127.0.0.1:1/listusers");
        QTest::newRow("bad port") << QByteArray("http://127.0.0.1:99999/listusers");
    }
    void routerDownLogsEmptyReply()
    {
        QFETCH(QByteArray, url);
        Fixture f;
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(url)).body, QByteArray());
        QCOMPARE(f.requests.lines(), entry({url}));
        // A failed call still gets its response entry, one empty line and the separator, so each
        // logged request here has a reply entry to go with it.
        QCOMPARE(f.responses.lines(), entry({""}));
    }

    void replyLoggedLineByLine_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArrayList>("lines");
        // CR LF counts as one break, and no CR is left at the end of a logged line.
        QTest::newRow("three lines") << QByteArray("<Reply>\r\n<Status>Logged In</Status>\r\n</Reply>")
                                     << QByteArrayList{"<Reply>", "<Status>Logged In</Status>", "</Reply>"};
        // A feed at the very end opens one more line, which is logged as an empty one.
        QTest::newRow("lf and trailing break") << QByteArray("a\nb\n") << QByteArrayList{"a", "b", ""};
        QTest::newRow("empty body") << QByteArray() << QByteArrayList{""};
    }
    void replyLoggedLineByLine()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArrayList, lines);
        FakeRouter router;
        router.enqueueReply(FakeRouter::xmlReply(body));
        Fixture f;
        // Splitting concerns the log only; the caller gets the body with its line breaks
        // untouched.
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers")).body, body);
        QCOMPARE(f.responses.lines(), entry(lines));
    }

    void errorStatusBodyIsLoggedAndReturned()
    {
        FakeRouter router;
        // The status does not decide what is returned: the body of a 500 reaches the caller like
        // that of a 200, so callers have to judge the text itself.
        router.enqueueReply(FakeRouter::rawReply("500 Internal Server Error", {}, "<html>broken</html>"));
        Fixture f;
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/adduser?user=a")).body,
                 QByteArray("<html>broken</html>"));
        QCOMPARE(f.responses.lines(), entry({"<html>broken</html>"}));
    }

    void relocatedReplyOnlyLastBodyLogged()
    {
        FakeRouter router;
        router.enqueueReply(FakeRouter::rawReply("302 Found", "Location: /other\r\n", "first body"));
        router.enqueueReply(FakeRouter::xmlReply("second body"));
        Fixture f;
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers")).body,
                 QByteArray("second body"));
        // The router sees two requests, but the request log holds one entry with the URL the
        // caller asked for, and the first body appears nowhere.
        QCOMPARE(router.paths(), (QByteArrayList{"/listusers", "/other"}));
        QCOMPARE(f.requests.lines(), entry({router.url() + "/listusers"}));
        QCOMPARE(f.responses.lines(), entry({"second body"}));
    }

    void timedOutCallLogsWhatItHas()
    {
        FakeRouter router;
        router.setMode(FakeRouter::Mode::NeverAnswer);
        Fixture f;
        f.calls.setTimeLimit(200ms);
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers")).body,
                 QByteArray());
        // Nothing had arrived when the time ran out, so the entry is the same as for a router that
        // is down.
        QCOMPARE(f.responses.lines(), entry({""}));
    }

    // The time limit never strikes before its figure: a coarse timer may fire 5 % early, so a router
    // answering in 9.7 s of a 10 s limit would be cut. Only a lower bound is asserted; load only delays.
    void timeLimitNeverStrikesEarly_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::newRow("1 s") << 1000;
        QTest::newRow("2 s") << 2000;
    }
    void timeLimitNeverStrikesEarly()
    {
        QFETCH(int, limitMs);
        FakeRouter router;
        router.setMode(FakeRouter::Mode::NeverAnswer);
        Fixture f;
        f.calls.setTimeLimit(std::chrono::milliseconds(limitMs));
        QElapsedTimer clock;
        // Started before the call, so connecting is measured too and the figure can only be longer
        // than the wait. A timer firing 5 % early would show as about 950 ms for the 1 s row.
        clock.start();
        f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers"));
        QVERIFY2(clock.elapsed() >= limitMs, qPrintable(QString::number(clock.elapsed())));
    }

    void timedOutPartialReplyIsLoggedAndReadAsEmpty()
    {
        FakeRouter router;
        router.setMode(FakeRouter::Mode::StallMidReply);
        // The half sent is the head, promising 500 bytes, and the start of the body.
        const QByteArray sent = "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n<Status>Logged In</Status>";
        // The fake router sends half of what is queued. The head and status text are 66 bytes, so
        // 66 bytes of padding make 132 and put the middle right after the closing tag.
        router.enqueueReply(sent + QByteArray(sent.size(), 'x'));
        Fixture f;
        f.calls.setTimeLimit(300ms);
        // The caller gets nothing although "Logged In" had arrived, so a reply cut off by the time
        // limit can't be read as a login that worked. Only the log shows the fragment.
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/adduser?user=a")).body,
                 QByteArray());
        QCOMPARE(f.responses.lines(), entry({"<Status>Logged In</Status>"}));
    }

    void brokenReplyKeepsWhatArrived()
    {
        FakeRouter router;
        router.setMode(FakeRouter::Mode::CloseMidReply);
        // The first half of the answer holds its head and the start of the body.
        const QByteArray body = "<Status>Logged Out</Status>" + QByteArray(300, 'x');
        // The 300 bytes of padding move the middle of the answer past the status text, so the part
        // that is sent holds the whole status.
        router.enqueueReply(FakeRouter::xmlReply(body));
        Fixture f;
        const QByteArray reply =
            f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/deluser")).body;
        // Unlike a call that runs out of time, one whose connection closes early hands over the
        // part that arrived.
        QVERIFY(reply.startsWith("<Status>Logged Out</Status>x"));
        // The exact cut depends on the length of the head, so the test asks only for a shorter
        // beginning of the body.
        QVERIFY(body.startsWith(reply) && reply.size() < body.size());
        QCOMPARE(f.responses.lines(), entry({reply}));
    }

    void requestIsLoggedBeforeTheWait()
    {
        FakeRouter router;
        Fixture f;
        QByteArrayList requestLogAtArrival;
        // Starts at -1 so that a handler that never ran can't pass for an empty log.
        qsizetype responseLinesAtArrival = -1;
        // Runs while the call below is waiting, so it copies the logs as they stand before any
        // reply is in.
        connect(&router, &FakeRouter::requestReceived, this, [&] {
            requestLogAtArrival = f.requests.lines();
            responseLinesAtArrival = f.responses.lineCount();
        });
        f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers")).body;
        QCOMPARE(requestLogAtArrival, entry({router.url() + "/listusers"}));
        QCOMPARE(responseLinesAtArrival, 0);
    }

    void nestedCallFinishesAndIsLoggedFirst()
    {
        FakeRouter router;
        // Holds the first answer back, so that the nested call can be started while the outer one
        // still waits.
        router.setMode(FakeRouter::Mode::Hold);
        // Replies are queued in the order of the requests: the add-user call comes first, the
        // nested list call second.
        router.enqueueReply(FakeRouter::xmlReply("added"));
        router.enqueueReply(FakeRouter::xmlReply("listed"));
        Fixture f;
        const QByteArray addUrl = router.url() + "/adduser?user=a";
        const QByteArray listUrl = router.url() + "/listusers";

        QByteArray nestedReply;
        connect(&router, &FakeRouter::requestReceived, this, [&](const QByteArray& path) {
            // The nested request raises this signal too; without the check the handler would start
            // yet another call from inside it.
            if (path != "/adduser?user=a")
                return;
            // A refresh tick while the add-user call waits; the add-user answer is released meanwhile,
            // and only taken up once the nested call is done.
            router.releaseHeld();
            // Must change before the nested call, whose own reply would otherwise be held as well.
            router.setMode(FakeRouter::Mode::Answer);
            nestedReply = f.calls.FetchRouterReply(RouterRequest::other(listUrl)).body;
        });
        QCOMPARE(f.calls.FetchRouterReply(RouterRequest::other(addUrl)).body, QByteArray("added"));
        QCOMPARE(nestedReply, QByteArray("listed"));
        // The request log follows the order in which calls start, the response log the order in
        // which they end. With nested calls, the nth entries of the two logs need not belong
        // together.
        QCOMPARE(f.requests.lines(), entry({addUrl}) + entry({listUrl}));
        QCOMPARE(f.responses.lines(), entry({"listed"}) + entry({"added"}));
    }
};

QTEST_GUILESS_MAIN(TestRouterCalls)
#include "tst_routercalls.moc"
