/*
 * Drives RouterCalls against a fake router on the loopback and checks the record its observer gets
 * when a call ends. A Recorder keeps each record along with the length of the response log at that
 * moment, and a Fixture ties it to the settings, both logs and a calls object. Table rows set the
 * fake router's behaviour and state the expected outcome, status, announced length and connect
 * failure. Other tests cover a redirect, the size bound and a call nested in another's wait. The
 * last test works on a TrafficLog alone and shows that line numbers keep counting when old lines
 * drop out.
 */
#include "core/TSettings.h"
#include "router/RouterCallObserver.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/LoopbackPorts.h"

#include <QTest>
#include <QTimer>

using namespace varnel;
using namespace std::chrono_literals;
using varnel::test::FakeRouter;
using Outcome = RouterCallRecord::Outcome;

namespace {

struct Recorder : RouterCallObserver
{
    QList<RouterCallRecord> calls;
    // What the response log held when the observer was told: the reply must already be in it.
    QList<qsizetype> responseLinesThen;
    // Not owned. It must be set before the first call ends, because routerCallFinished reads
    // through it without a check.
    const TrafficLog* responses = nullptr;

    void routerCallFinished(const RouterCallRecord& call) override
    {
        calls.append(call);
        responseLinesThen.append(responses->lineCount());
    }
};

// Members are built in declaration order, so the settings and both logs stand before calls, which
// is constructed from them.
struct Fixture
{
    Fixture()
    {
        recorder.responses = &responses;
        calls.setObserver(&recorder);
        // Keeps the row that never answers short, and is the figure the record must report as
        // timeLimitMs.
        calls.setTimeLimit(500ms);
    }
    TSettings settings;
    TrafficLog requests;
    TrafficLog responses;
    RouterCalls calls{settings, requests, responses};
    Recorder recorder;
};

} // namespace

class TestRouterCallObserver : public QObject
{
    Q_OBJECT

private slots:
    void recordsWhatHappened_data()
    {
        QTest::addColumn<int>("mode"); // 0 answer, 1 never answer, 2 close mid-reply, 3 refused
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("failure");
        // Enums travel through the table as int, so QFETCH needs no metatype for them.
        const int none = int(RouterCallRecord::ConnectFailure::None);
        // The announced length is that of the body alone: "<a/>" is 4 bytes.
        QTest::newRow("200") << 0 << FakeRouter::xmlReply("<a/>") << int(Outcome::Complete) << 200
                             << qint64(4) << none;
        QTest::newRow("500 with a body") << 0 << FakeRouter::rawReply("500 Internal Server Error", {}, "oops")
                                         << int(Outcome::Complete) << 500 << qint64(4) << none;
        // With false as the last argument no length is sent, so the record says -1, yet the call
        // still counts as complete.
        QTest::newRow("500 without a length")
            << 0 << FakeRouter::rawReply("500 Internal Server Error", {}, "oops", false)
            << int(Outcome::Complete) << 500 << qint64(-1) << none;
        // No head ever arrives, so the status stays 0 and the announced length -1.
        QTest::newRow("never answers")
            << 1 << QByteArray() << int(Outcome::TimedOut) << 0 << qint64(-1) << none;
        // The head gets through before the connection closes, so status 200 and the promised 400
        // bytes are known although the body falls short.
        QTest::newRow("closes mid-reply") << 2 << FakeRouter::xmlReply(QByteArray(400, 'x'))
                                          << int(Outcome::Broken) << 200 << qint64(400) << none;
        QTest::newRow("refused") << 3 << QByteArray() << int(Outcome::ConnectFailed) << 0 << qint64(-1)
                                 << int(RouterCallRecord::ConnectFailure::Refused);
    }
    void recordsWhatHappened()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, reply);
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(qint64, announced);
        QFETCH(int, failure);
        Fixture f;
        FakeRouter router;
        QByteArray url = router.url() + "/listusers";
        if (mode == 1)
            router.setMode(FakeRouter::Mode::NeverAnswer);
        if (mode == 2)
            router.setMode(FakeRouter::Mode::CloseMidReply);
        if (mode == 3)
            url = test::refusedUrl() + "/listusers";
        if (!reply.isEmpty())
            router.enqueueReply(reply);
        // A URL that is not http ends as NotHttp but is still reported and logged. Its entry takes
        // two lines in each log, the text and the separator, so the call under test does not start
        // at the very first line.
        f.calls.FetchRouterReply(RouterRequest::other("warm-up:not-http")).body;
        const QByteArray body = f.calls.FetchRouterReply(RouterRequest::other(url)).body;

        QCOMPARE(f.recorder.calls.size(), 2);
        const RouterCallRecord& call = f.recorder.calls.last();
        QCOMPARE(call.request.url, url);
        // In these rows the observer sees the same body as the caller; only a reply past the size
        // bound makes the two differ.
        QCOMPARE(call.reply.body, body);
        QCOMPARE(int(call.outcome), outcome);
        QCOMPARE(call.statusCode, status);
        QCOMPARE(call.announcedBytes, announced);
        QCOMPARE(int(call.connectFailure), failure);
        QCOMPARE(call.timeLimitMs, 500);
        QVERIFY(call.finishedMs >= call.startedMs);
        // The reply time must lie within the span from start to finish. It may be shorter, since a
        // nested call can delay the return after the reply is in.
        QVERIFY(call.replyMs() >= 0 && call.replyMs() <= call.finishedMs - call.startedMs);
        QVERIFY(call.finishedAt.isValid());
        // The first call logged two lines in each log; this one starts at line 3 of both.
        QCOMPARE(call.requestLine, 3);
        QCOMPARE(call.responseLine, 3);
        // The record counts lines from 1, firstLineNumber() from 0. With nothing dropped, 3 - 1 -
        // 0 gives index 2, the first line of the second entry. That line is the body up to its
        // first line feed, or an empty line for an empty body.
        QCOMPARE(f.responses.line(call.responseLine - 1 - f.responses.firstLineNumber()),
                 body.isEmpty() ? QByteArray()
                                : body.left(body.indexOf('\n') < 0 ? body.size() : body.indexOf('\n')));
        // Equal counts mean that nothing was logged after the observer was told.
        QVERIFY(f.recorder.responseLinesThen.last() == f.responses.lineCount());
        QCOMPARE(int(f.recorder.calls.first().outcome), int(Outcome::NotHttp));
    }

    void countsRedirects()
    {
        Fixture f;
        FakeRouter router;
        router.enqueueReply(FakeRouter::rawReply("302 Found", "Location: /listusers2\r\n", {}));
        router.enqueueReply(FakeRouter::xmlReply("<a/>"));
        f.calls.FetchRouterReply(RouterRequest::other(router.url() + "/listusers")).body;
        // Both hops belong to one call: a single record, with the redirect counted in relocations
        // and the body of the last answer.
        QCOMPARE(f.recorder.calls.size(), 1);
        QCOMPARE(f.recorder.calls.first().relocations, 1);
        QCOMPARE(f.recorder.calls.first().reply.body, QByteArray("<a/>"));
    }

    // A body past the bound is refused unread: the caller gets the empty reply, the observer the
    // outcome; a body at the bound is a reply like any other.
    void replyPastTheBound_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<int>("outcome");
        // The bound itself is still allowed; one byte more changes the outcome.
        QTest::newRow("at the bound") << kMaxRouterReplyBytes << true << int(Outcome::Complete);
        QTest::newRow("one past") << kMaxRouterReplyBytes + 1 << true << int(Outcome::TooLarge);
        QTest::newRow("60 MB announced") << qsizetype(60'000'000) << true << int(Outcome::TooLarge);
        QTest::newRow("past, ended by the close")
            << kMaxRouterReplyBytes + 100 << false << int(Outcome::TooLarge);
    }
    void replyPastTheBound()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(bool, withLength);
        QFETCH(int, outcome);
        Fixture f;
        // The fixture's 500 ms could run out while a reply this large is sent, and the outcome
        // would then be a timeout.
        f.calls.setTimeLimit(30s);
        FakeRouter router;
        router.enqueueReply(FakeRouter::rawReply("200 OK", {}, QByteArray(bytes, 'x'), withLength));
        const QByteArray body = f.calls.FetchRouterReply(RouterRequest::listUsers(router.url())).body;
        QCOMPARE(f.recorder.calls.size(), 1);
        const RouterCallRecord& call = f.recorder.calls.first();
        QCOMPARE(int(call.outcome), outcome);
        if (outcome == int(Outcome::Complete)) {
            QCOMPARE(body.size(), bytes);
        } else {
            QVERIFY(body.isEmpty());
            // However much was sent, the record's body ends one byte past the bound, which is
            // enough to tell a reply that is too long from one that just fits.
            QCOMPARE(call.reply.body.size(), kMaxRouterReplyBytes + 1);
            QCOMPARE(call.announcedBytes, withLength ? qint64(bytes) : qint64(-1));
        }
    }

    // A call's own time ends when its reply is in, not when a call nested in its wait lets it return.
    void nestedCallsAreNotTheOuterCallsTime()
    {
        Fixture f;
        f.calls.setTimeLimit(30s);
        FakeRouter outer;
        FakeRouter inner;
        outer.setMode(FakeRouter::Mode::Hold);
        outer.enqueueReply(FakeRouter::xmlReply("added"));
        inner.setMode(FakeRouter::Mode::Hold);
        inner.enqueueReply(FakeRouter::xmlReply("listed"));
        bool nestedStarted = false;
        connect(&outer, &FakeRouter::requestReceived, this, [&] {
            // The handler does its work for the first request only.
            if (nestedStarted)
                return;
            nestedStarted = true;
            // Released before the nested call is made, so that the outer reply can come in while
            // the nested call waits.
            outer.releaseHeld();
            // The inner reply comes long after the outer one is in.
            QTimer::singleShot(1000, &inner, &FakeRouter::releaseHeld);
            f.calls.FetchRouterReply(RouterRequest::other(inner.url() + "/listusers"));
        });
        // The handler above runs inside this call's wait, so both records exist once it returns.
        f.calls.FetchRouterReply(RouterRequest::other(outer.url() + "/adduser"));
        // Looks records up by URL, because the nested call ends first and the order in the list is
        // not the order of the requests.
        const auto recordOf = [&](const QByteArray& url) {
            for (const RouterCallRecord& r : f.recorder.calls) {
                if (r.request.url == url)
                    return r;
            }
            return RouterCallRecord();
        };
        const RouterCallRecord nested = recordOf(inner.url() + "/listusers");
        const RouterCallRecord call = recordOf(outer.url() + "/adduser");
        QCOMPARE(call.reply.body, QByteArray("added"));
        QCOMPARE(nested.reply.body, QByteArray("listed"));
        // Both ends are read off the same clock, the outer one after the nested call returned; the outer
        // call's own time ended long before (the inner reply waited a second).
        QVERIFY(call.finishedMs >= nested.finishedMs);
        // The outer reply is in soon after its release, whereas the inner one is held for 1000 ms.
        // Had the outer time included the nested wait, the sum would reach the nested finish.
        QVERIFY2(call.startedMs + call.replyMs() < nested.finishedMs,
                 qPrintable(QStringLiteral("own %1 ms, held %2 ms").arg(call.replyMs()).arg(call.heldMs)));
    }

    void lineNumbersSurviveDroppedLines()
    {
        TrafficLog log;
        QCOMPARE(log.endLineNumber(), 0);
        QByteArray big;
        // The text splits at each feed into kMaxLines lines and one empty last line; the separator
        // that closes the entry is the second line too many.
        for (qsizetype i = 0; i < TrafficLog::kMaxLines; ++i)
            big += "l\n";
        log.appendEntry(big); // kMaxLines + 2 lines: the oldest two go
        QCOMPARE(log.firstLineNumber(), 2);
        QCOMPARE(log.endLineNumber(), TrafficLog::kMaxLines + 2);
        // The end number is the number the next entry's first line will get.
        const qint64 at = log.endLineNumber();
        log.appendEntry("reply");
        // The new entry adds two lines and pushes two more out, so the first number moves from 2
        // to 4. The index is then kMaxLines + 2 - 4, the last line but one, just before the
        // separator.
        QCOMPARE(log.line(at - log.firstLineNumber()), QByteArray("reply"));
    }
};

// A core application is enough: the sockets and timers need its event loop, and no window is
// shown.
QTEST_GUILESS_MAIN(TestRouterCallObserver)
#include "tst_routercallobserver.moc"
