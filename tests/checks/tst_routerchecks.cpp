/*
 * Plays router calls into RouterChecks and compares the findings they yield with expected
 * verdicts, evidence texts and counts. A test builds a request and a raw reply, wraps them in a
 * RouterCallRecord with times it sets itself, and hands the record to routerCallFinished. It then
 * asks for the findings of the newest call. Checks that span several calls depend on the order in
 * which a login, a list and a logout are fed in and on the time between them. The last tests
 * render the collected findings as XML and JSON and verify that the size limits hold.
 */
#include "checks/FindingsReport.h"
#include "checks/FindingsReportCases.h"
#include "checks/RouterChecks.h"
#include "checks/StrictXml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

using namespace varnel;
using Outcome = RouterCallRecord::Outcome;

// A type needs a metatype to serve as a QTest column, as RouterRequest does in format_data. The
// tables carry verdicts and outcomes as int, which leaves room for -1 to mean that no finding is
// expected.
Q_DECLARE_METATYPE(varnel::Verdict)
Q_DECLARE_METATYPE(varnel::RouterCallRecord::Outcome)
Q_DECLARE_METATYPE(varnel::RouterRequest)

namespace {

// Only serves to build request values; the replies are made up by the tests. It must stay above
// kList, since globals of one source file are initialized from top to bottom and kList is built
// from it.
const QByteArray kBase = QByteArrayLiteral("http://127.0.0.1:9");
const RouterRequest kList = RouterRequest::listUsers(kBase);

// The arguments are ordered by how often tests vary them, not in the order of the braced list
// below, so a new argument must be placed with care. The two rates are fixed at 1000 each, and the
// sums in logoutBandwidth rest on that.
RouterRequest addUrl(const QByteArray& user, const QByteArray& ip, const QByteArray& time = "3600",
                     const QByteArray& quota = "100000", const QByteArray& mac = "aa:bb:cc:dd:ee:01")
{
    return RouterRequest::addUser(kBase, {mac, ip, "phone", user, "1000", "1000", quota, time});
}

// The default MAC is the one addUrl uses, but in capitals and with hyphens. Tests that log in with
// one helper and out with the other therefore also depend on the session being found across both
// spellings.
RouterRequest delUrl(const QByteArray& ip, const QByteArray& mac = "AA-BB-CC-DD-EE-01")
{
    return RouterRequest::delUser(kBase, mac, ip);
}

// The extra elements become siblings of Status inside Reply, which is where a logout carries its
// Bandwidth. Nothing is escaped, so a caller must pass text that is already valid XML unless it
// wants a broken reply.
QByteArray statusReply(const QByteArray& status, const QByteArray& extra = {})
{
    return "<?xml version=\"1.0\"?><Reply><Status>" + status + "</Status><Message>m</Message>" + extra +
           "</Reply>";
}

// Each entry: user, ip, bandwidth, time left.
QByteArray listOf(const QList<QByteArrayList>& users)
{
    // Every inner list needs at least four items, because u[3] is read without a look at the size.
    // No users at all gives an empty but well-formed ListUsersReply, which stands for a router
    // with nobody online.
    QByteArray body = "<ListUsersReply>";
    for (const QByteArrayList& u : users)
        body += "<OnlineUser><UserName>" + u[0] + "</UserName><IP>" + u[1] + "</IP><Bandwidth>" + u[2] +
                "</Bandwidth><TimeLeft>" + u[3] + "</TimeLeft></OnlineUser>";
    return body + "</ListUsersReply>";
}

// Feeds calls to the checks with a clock the test sets; each call takes 10 ms unless told otherwise.
struct Rig
{
    // The checks keep their sessions and findings from call to call, so a scenario of several
    // calls must run on one Rig and an independent one needs its own.
    RouterChecks checks;
    qint64 nowMs = 1000000;
    qint64 line = 7;

    // Builds a full record, hands it to the checks and then moves the clock to the end of the
    // call. Calls made this way follow one another without overlap. A test that needs one call
    // inside another must fill in the outer record by hand.
    void call(const RouterRequest& request, const QByteArray& reply, qint64 tookMs = 10,
              Outcome outcome = Outcome::Complete, int status = 200, int relocations = 0)
    {
        RouterCallRecord r;
        r.request = request;
        r.reply = RouterReply::read(request.kind, reply);
        r.outcome = outcome;
        r.statusCode = status;
        r.relocations = relocations;
        r.startedMs = nowMs;
        r.finishedMs = nowMs + tookMs;
        // The one field taken from the real clock. No test states an expectation about it, so
        // results don't depend on when they run.
        r.finishedAt = QDateTime::currentDateTime();
        // The first call's entries begin at lines 7 and 9; each call's ten lines later.
        r.requestLine = line;
        r.responseLine = line + 2;
        line += 10;
        checks.routerCallFinished(r);
        nowMs += tookMs;
    }
    // The product is cut to whole milliseconds, so 0.5 moves the clock by 500. This time comes on
    // top of the duration of the calls themselves.
    void after(double seconds) { nowMs += qint64(seconds * 1000); }

    // The verdict of a check on the newest call, if it spoke.
    std::optional<Finding> latest(const QByteArray& check) const
    {
        const auto& all = checks.findings();
        if (all.empty())
            return std::nullopt;
        // The newest call is known only by its last finding. A call that yields no finding leaves
        // the previous one in its place, so a test for silence of a whole call has to look at the
        // findings list instead.
        const qint64 call = all.back().callNumber;
        // Walks back from the end and stops at the first finding of another call. This relies on
        // the findings of one call standing next to each other. The result is a copy, so it stays
        // valid when later calls add to the list.
        for (auto it = all.rbegin(); it != all.rend() && it->callNumber == call; ++it) {
            if (it->check == check)
                return *it;
        }
        return std::nullopt;
    }
    Verdict verdict(const QByteArray& check) const
    {
        const auto f = latest(check);
        // A check that did not speak gives -1, so a comparison with an expected verdict fails with
        // a readable message instead of reading an empty optional.
        return f ? f->verdict : Verdict(-1);
    }
};

} // namespace

// Qt Test runs a slot once for each row its twin with the suffix _data has filled in. Each test
// that judges calls makes its own Rig, so rows and tests can't influence one another through old
// sessions.
class TestRouterChecks : public QObject
{
    Q_OBJECT

private slots:
    // Each row describes one list call and names the single check to look at. The other checks may
    // speak on the same call without affecting the row.
    void transport_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tookMs");
        QTest::addColumn<int>("relocations");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<int>("verdict");
        const int C = int(Outcome::Complete);
        const int P = int(Verdict::Pass), W = int(Verdict::Warning), F = int(Verdict::Fault);
        QTest::newRow("complete") << C << 200 << 10 << 0 << QByteArray("reply-received") << P;
        // The status is 0 where no HTTP header arrived.
        QTest::newRow("refused") << int(Outcome::ConnectFailed) << 0 << 1 << 0 << QByteArray("reply-received")
                                 << F;
        QTest::newRow("time limit") << int(Outcome::TimedOut) << 0 << 10000 << 0
                                    << QByteArray("reply-received") << F;
        // The header had arrived with status 200 before the connection broke, so a good status
        // alone must not let reply-received pass.
        QTest::newRow("cut mid-reply")
            << int(Outcome::Broken) << 200 << 5 << 0 << QByteArray("reply-received") << F;
        QTest::newRow("not http") << int(Outcome::BadReply) << 0 << 5 << 0 << QByteArray("reply-received")
                                  << F;
        QTest::newRow("200") << C << 200 << 10 << 0 << QByteArray("http-status") << P;
        QTest::newRow("500") << C << 500 << 10 << 0 << QByteArray("http-status") << F;
        QTest::newRow("404") << C << 404 << 10 << 0 << QByteArray("http-status") << F;
        // A 204 is a fault although it belongs to the success range: a reply without content can't
        // answer the request, so the check must not accept 2xx as a whole.
        QTest::newRow("204") << C << 204 << 10 << 0 << QByteArray("http-status") << F;
        // The limit itself still passes: 2000 ms is fine and 2001 ms, in the next row, is the
        // first duration to draw a warning. A slow reply is never more than a warning in these
        // rows.
        QTest::newRow("at the threshold") << C << 200 << 2000 << 0 << QByteArray("reply-time") << P;
        QTest::newRow("above the threshold") << C << 200 << 2001 << 0 << QByteArray("reply-time") << W;
        QTest::newRow("no redirect") << C << 200 << 10 << 0 << QByteArray("redirects") << P;
        QTest::newRow("one redirect") << C << 200 << 10 << 1 << QByteArray("redirects") << W;
    }
    void transport()
    {
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(int, tookMs);
        QFETCH(int, relocations);
        QFETCH(QByteArray, check);
        QFETCH(int, verdict);
        Rig rig;
        // Every row gets the same well-formed empty list as its body, even those where the
        // connection failed, so the differences in verdict come from the transport values alone.
        rig.call(kList, listOf({}), tookMs, Outcome(outcome), status, relocations);
        QCOMPARE(int(rig.verdict(check)), verdict);
    }

    // The reply-received evidence names what went wrong, and reply-time counts the call's own time.
    void transportEvidence_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        // A value of -1 means that the router announced no length. The two rows for a cut reply
        // show the effect: with 400 announced the evidence gives both numbers, without it only the
        // bytes received.
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QString>("evidence");
        using Failure = RouterCallRecord::ConnectFailure;
        const int none = int(Failure::None);
        QTest::newRow("refused") << int(Outcome::ConnectFailed) << 0 << int(Failure::Refused) << qint64(-1)
                                 << QByteArray("reply-received")
                                 << QStringLiteral("no connection (refused) after");
        QTest::newRow("unknown host")
            << int(Outcome::ConnectFailed) << 0 << int(Failure::UnknownHost) << qint64(-1)
            << QByteArray("reply-received") << QStringLiteral("no connection (unknown host) after");
        QTest::newRow("unreachable") << int(Outcome::ConnectFailed) << 0 << int(Failure::Unreachable)
                                     << qint64(-1) << QByteArray("reply-received")
                                     << QStringLiteral("no connection (unreachable) after");
        // The 3 is the length of the fragment "<L>" that transportEvidence passes as the reply, so
        // changing that fragment changes this text and the next row's.
        QTest::newRow("cut, announced")
            << int(Outcome::Broken) << 200 << none << qint64(400) << QByteArray("reply-received")
            << QStringLiteral("after 3 of the 400 bytes announced");
        QTest::newRow("cut, unannounced")
            << int(Outcome::Broken) << 200 << none << qint64(-1) << QByteArray("reply-received")
            << QStringLiteral("after 3 bytes of the body");
        QTest::newRow("time limit") << int(Outcome::TimedOut) << 0 << none << qint64(-1)
                                    << QByteArray("reply-received")
                                    << QStringLiteral("within the time limit (10000 ms)");
        // The refusal rests on the announced length, not on what was received: the body is only 3
        // bytes here, yet the evidence speaks of 60000000.
        QTest::newRow("too large") << int(Outcome::TooLarge) << 200 << none << qint64(60000000)
                                   << QByteArray("reply-received")
                                   << QStringLiteral(
                                          "a reply of 60000000 bytes announced, refused past 1048576");
        QTest::newRow("own time") << int(Outcome::Complete) << 200 << none << qint64(3)
                                  << QByteArray("reply-time") << QStringLiteral("1000 ms");
    }
    void transportEvidence()
    {
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(qint64, announced);
        QFETCH(QByteArray, check);
        QFETCH(QString, evidence);
        Rig rig;
        // Filled by hand because Rig::call has no parameters for the connect failure, the
        // announced length, the time limit and the held time.
        RouterCallRecord r;
        r.request = kList;
        r.reply = RouterReply::read(kList.kind, "<L>");
        r.outcome = Outcome(outcome);
        r.statusCode = status;
        r.connectFailure = RouterCallRecord::ConnectFailure(failure);
        r.announcedBytes = announced;
        r.timeLimitMs = 10000;
        // 3.5 s from start to return, 2.5 s of them spent waiting for a nested call.
        r.startedMs = 1000;
        r.finishedMs = 4500;
        // The time charged to the router is 4500 - 1000 - 2500 = 1000 ms. Without taking off the
        // held time, the call would count as 3500 ms and cross the 2000 ms limit through no fault
        // of the router.
        r.heldMs = 2500;
        rig.checks.routerCallFinished(r);
        const auto finding = rig.latest(check);
        // QVERIFY leaves the slot when it fails, so the lines below can read the finding without
        // another test for an empty optional.
        QVERIFY(finding);
        QVERIFY2(finding->evidence.contains(evidence), qPrintable(finding->evidence));
        // Holds for every row, not just the reply-time one: findings on failed calls also carry
        // the call's own time, here 1000 ms as 1.0 s.
        QCOMPARE(finding->seconds, 1.0);
    }

    // The empty reply of a failed connection must not be mistaken for an empty body sent with
    // status 200, which format_data expects to be a well-formed fault. Without a header the format
    // checks stay silent instead of passing or failing.
    void noHeaderNoFormatChecks()
    {
        Rig rig;
        rig.call(kList, {}, 1, Outcome::ConnectFailed, 0);
        QVERIFY(!rig.latest("well-formed"));
        QVERIFY(!rig.latest("http-status"));
    }

    void abandonedCallsAreNotJudged()
    {
        Rig rig;
        rig.call(kList, {}, 1, Outcome::Abandoned, 0);
        // An abandoned call leaves no trace in the counter either, so it can't thin out figures
        // that are given per number of calls.
        QCOMPARE(rig.checks.callCount(), 0);
        QVERIFY(rig.checks.findings().empty());
    }

    // Each row sends one request with one reply to a fresh Rig and looks at one check. The
    // evidence column holds a part of the expected text, not the whole.
    void format_data()
    {
        QTest::addColumn<RouterRequest>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("evidence");
        const int P = int(Verdict::Pass), W = int(Verdict::Warning), F = int(Verdict::Fault);
        const RouterRequest add = addUrl("U", "192.0.2.1");
        const RouterRequest del = delUrl("192.0.2.1");
        QTest::newRow("well-formed") << add << statusReply("Logged In") << QByteArray("well-formed") << P
                                     << QString();
        QTest::newRow("mismatched end tag")
            << add << QByteArray("<a><Status>Logged In</Status></b>") << QByteArray("well-formed") << F
            << QStringLiteral("response log line 9: Opening and ending tag "
                              "mismatch: <a> is closed by </b>.");
        // The reply begins at response log line 9; CR LF, lone CR and lone LF each end a line.
        QTest::newRow("mismatch on the reply's fourth line")
            << add << QByteArray("<a>\r\n<Status>Logged In</Status>\r<x>\n</y></a>")
            << QByteArray("well-formed") << F
            << QStringLiteral(
                   "response log line 12: Opening and ending tag mismatch: <x> is closed by </y>.");
        // Entries are counted from 1 in the evidence. Bandwidth is a count of bytes and can't go
        // below zero, so a minus sign is a fault even though the text is a whole number.
        QTest::newRow("negative bandwidth listed")
            << kList << listOf({{"A", "i", "-5", "2"}}) << QByteArray("integers") << F
            << QStringLiteral("OnlineUser 1 Bandwidth \"-5\" is negative");
        // TimeLeft differs from Bandwidth here: -2 is accepted, because the check asks only that
        // the time left be a whole number.
        QTest::newRow("negative time left is whole")
            << kList << listOf({{"A", "i", "5", "-2"}}) << QByteArray("integers") << P << QString();
        // The sign rule also covers the Bandwidth of a logout reply. Such a reply has no list
        // entries, so the evidence names no entry number.
        QTest::newRow("negative bandwidth at logout")
            << del << statusReply("Logged Out", "<Bandwidth>-1</Bandwidth>") << QByteArray("integers") << F
            << QStringLiteral("Bandwidth \"-1\" is negative");
        QTest::newRow("cut short") << add << QByteArray("<a><Status>Logged") << QByteArray("well-formed") << F
                                   << QString();
        // An empty body that came with a proper status is a fault of its own, in contrast to the
        // silence after a failed connection.
        QTest::newRow("empty 200 body")
            << kList << QByteArray() << QByteArray("well-formed") << F << QStringLiteral("empty");
        // HTML may leave br open, but XML may not, so a web page sent in place of the reply is
        // caught by its unclosed tag.
        QTest::newRow("html page") << add << QByteArray("<html><br></html>") << QByteArray("well-formed") << F
                                   << QString();
        QTest::newRow("status present")
            << add << statusReply("Logged In") << QByteArray("elements") << P << QString();
        QTest::newRow("adduser without Status") << add << QByteArray("<a><Message>x</Message></a>")
                                                << QByteArray("elements") << F << QStringLiteral("no Status");
        QTest::newRow("deluser without Status") << del << QByteArray("<a><Bandwidth>5</Bandwidth></a>")
                                                << QByteArray("elements") << F << QStringLiteral("no Status");
        // Only a successful logout has to report Bandwidth. The next row answers with a refusal,
        // has none either and passes, so the required elements depend on the text of Status.
        QTest::newRow("logged out without Bandwidth")
            << del << statusReply("Logged Out") << QByteArray("elements") << F << QStringLiteral("Bandwidth");
        QTest::newRow("refusal without Bandwidth")
            << del << statusReply("Not logged in") << QByteArray("elements") << P << QString();
        QTest::newRow("entry without TimeLeft")
            << kList
            << QByteArray(
                   "<L><OnlineUser><UserName>U</UserName><IP>i</IP><Bandwidth>1</Bandwidth></OnlineUser></L>")
            << QByteArray("elements") << F << QStringLiteral("OnlineUser 1 has no TimeLeft");
        // Swaps the closing tag of a complete list for one more entry plus the same closing tag.
        // The first entry is sound, so the evidence must name number 2 and not simply the first
        // one.
        QTest::newRow("second entry without IP")
            << kList
            << listOf({{"A", "i", "1", "2"}})
                   .replace("</ListUsersReply>", "<OnlineUser><UserName>B</UserName><Bandwidth>1</Bandwidth>"
                                                 "<TimeLeft>1</TimeLeft></OnlineUser></ListUsersReply>")
            << QByteArray("elements") << F << QStringLiteral("OnlineUser 2 has no IP");
        QTest::newRow("complete entries")
            << kList << listOf({{"A", "i", "1", "2"}}) << QByteArray("elements") << P << QString();
        // Leading digits are not enough: 12abc would give 12 to a lenient parser, but the whole
        // text has to be a number.
        QTest::newRow("bandwidth 12abc") << kList << listOf({{"A", "i", "12abc", "2"}})
                                         << QByteArray("integers") << F << QStringLiteral("12abc");
        QTest::newRow("time left 1.5") << kList << listOf({{"A", "i", "1", "1.5"}}) << QByteArray("integers")
                                       << F << QStringLiteral("TimeLeft");
        // White space around the digits, a line break included, is tolerated, because XML written
        // with indents can put it there without changing the value.
        QTest::newRow("numbers with blanks")
            << kList << listOf({{"A", "i", " 10 ", "\n20"}}) << QByteArray("integers") << P << QString();
        QTest::newRow("deluser bandwidth x") << del << statusReply("Logged Out", "<Bandwidth>x</Bandwidth>")
                                             << QByteArray("integers") << F << QStringLiteral("Bandwidth");
        QTest::newRow("logged in") << add << statusReply("Logged In") << QByteArray("status-text") << P
                                   << QString();
        // The check judges the wording, not whether the login succeeded. A refusal the checks know
        // is a proper answer and passes.
        QTest::newRow("a known refusal")
            << add << statusReply("Already logged in") << QByteArray("status-text") << P << QString();
        // The right words in the wrong case are only a warning, since the meaning is still plain.
        QTest::newRow("capitals") << add << statusReply("LOGGED IN") << QByteArray("status-text") << W
                                  << QStringLiteral("letter case");
        // A status that belongs to the other request is a fault, while text that matches nothing
        // known, as in the last row, is only a warning.
        QTest::newRow("logged out to adduser")
            << add << statusReply("Logged Out") << QByteArray("status-text") << F
            << QStringLiteral("another entry");
        QTest::newRow("logged in to deluser") << del << statusReply("Logged In", "<Bandwidth>1</Bandwidth>")
                                              << QByteArray("status-text") << F << QString();
        QTest::newRow("unknown text")
            << add << statusReply("Welcome!") << QByteArray("status-text") << W << QStringLiteral("none of");
    }
    void format()
    {
        QFETCH(RouterRequest, request);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, check);
        QFETCH(int, verdict);
        QFETCH(QString, evidence);
        Rig rig;
        rig.call(request, reply);
        const auto finding = rig.latest(check);
        QVERIFY2(finding, check.constData());
        QCOMPARE(int(finding->verdict), verdict);
        QVERIFY2(finding->evidence.contains(evidence), qPrintable(finding->evidence));
        // These are the line numbers of the Rig's first call, which is why each row must be judged
        // on a fresh Rig and as its first call.
        QCOMPARE(finding->responseLine, 9);
        QCOMPARE(finding->requestLine, 7);
    }

    void hugeReplyIsJudgedBySizeAlone()
    {
        Rig rig;
        // The tags add 7 bytes, so this reply is 7 over the limit. It is well-formed XML and still
        // a fault, as the size is judged before the content is read.
        rig.call(kList, "<L>" + QByteArray(RouterChecks::kMaxReadBytes, 'x') + "</L>");
        QCOMPARE(rig.verdict("well-formed"), Verdict::Fault);
        QVERIFY(rig.latest("well-formed")->evidence.contains(QStringLiteral("not read past")));
        // Nothing can be said about the elements of a reply that was not read, so that check has
        // to stay silent.
        QVERIFY(!rig.latest("elements"));
        // With 7 bytes fewer inside, the reply is exactly kMaxReadBytes long and passes, so the
        // limit itself is still allowed.
        rig.call(kList, "<L>" + QByteArray(RouterChecks::kMaxReadBytes - 7, 'x') + "</L>");
        QCOMPARE(rig.verdict("well-formed"), Verdict::Pass);
    }

    void strictReaderOffsetIsInBytes()
    {
        // Two bytes of é before the bad end tag: the offset counts bytes, as the log shows them.
        const auto refusal = strictXmlRefusal("<a>\xc3\xa9</b>");
        QVERIFY(refusal);
        const auto ascii = strictXmlRefusal("<a>e</b>");
        QVERIFY(ascii);
        // The letter é takes two bytes in UTF-8 and e takes one, so the same error must lie one
        // further along. A reader that counts characters would report equal offsets and fail here.
        QCOMPARE(refusal->byteOffset, ascii->byteOffset + 1);
        // The strict reader must not refuse sound XML: a declaration, an empty element, an entity
        // and a line break after the root all go through.
        QVERIFY(!strictXmlRefusal("<?xml version=\"1.0\"?>\n<a><b/>t&amp;</a>\n"));
    }

    void admittedClientListed_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("evidence");
        QTest::newRow("listed") << listOf({{"U", "192.0.2.1", "0", "3600"}}) << int(Verdict::Pass)
                                << QString();
        QTest::newRow("missing") << listOf({}) << int(Verdict::Fault)
                                 << QStringLiteral(
                                        "\"U\" (\"192.0.2.1\"), admitted at request log line 7, is "
                                        "not listed");
        QTest::newRow("other IP") << listOf({{"U", "192.0.2.9", "0", "3600"}}) << int(Verdict::Fault)
                                  << QStringLiteral(
                                         "is listed with IP \"192.0.2.9\" (admitted at request log "
                                         "line 7)");
    }
    void admittedClientListed()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, verdict);
        QFETCH(QString, evidence);
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1"), statusReply("Logged In"));
        // The gap puts the login clearly before the start of the list call. A list already under
        // way when the login completes is treated differently, as
        // listAskedBeforeAdmissionIsNotHeldAgainstIt shows.
        rig.after(1);
        rig.call(kList, list);
        const auto finding = rig.latest("admitted-listed");
        QVERIFY(finding);
        QCOMPARE(int(finding->verdict), verdict);
        QVERIFY2(finding->evidence.contains(evidence), qPrintable(finding->evidence));
    }

    // A client that may have spent its quota by the time of the list is no fault when it is gone, as
    // one past its time limit: 2000 bytes a second at most, stretched by the clock slack, plus 65536.
    void dropAtTheQuota_data()
    {
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<QByteArray>("quota");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("fault");
        // After 1 s the bare rate gives 65536 + 2000 = 67536, short of 70000. Only the clock slack
        // carries the bound over the quota, so this row fails if the slack is dropped.
        QTest::newRow("quota within reach") << QByteArray("1000") << QByteArray("70000") << 1.0 << false;
        // The client would need (100000 - 65536) / 2000, about 17.2 s, to use up this quota. The
        // rows at 1 s and 10 s lie below that and expect a fault, the one at 20 s lies above it
        // and does not.
        QTest::newRow("quota out of reach") << QByteArray("1000") << QByteArray("100000") << 1.0 << true;
        QTest::newRow("out of reach after 10 s")
            << QByteArray("1000") << QByteArray("100000") << 10.0 << true;
        QTest::newRow("within reach after 20 s")
            << QByteArray("1000") << QByteArray("100000") << 20.0 << false;
        // A rate that is not a number sets no upper limit on the traffic. The quota may then have
        // been spent at any moment, so the missing client can't be held against the router.
        QTest::newRow("rates that bound nothing")
            << QByteArray("fast") << QByteArray("100000") << 1.0 << false;
        // A quota of 0 means no quota, so it can't explain why the client is gone. The unreadable
        // rate no longer matters and the fault stands.
        QTest::newRow("no quota") << QByteArray("fast") << QByteArray("0") << 1.0 << true;
    }
    void dropAtTheQuota()
    {
        QFETCH(QByteArray, rate);
        QFETCH(QByteArray, quota);
        QFETCH(double, seconds);
        QFETCH(bool, fault);
        Rig rig;
        // Built directly because addUrl fixes both rates. The same text serves as both, so a rate
        // of 1000 allows 2000 bytes a second in total.
        rig.call(RouterRequest::addUser(
                     kBase, {"aa:bb:cc:dd:ee:01", "192.0.2.1", "phone", "U", rate, rate, quota, "3600"}),
                 statusReply("Logged In"));
        rig.after(seconds);
        rig.call(kList, listOf({}));
        const auto finding = rig.latest("admitted-listed");
        // In the doubtful cases the check must say nothing at all. A pass would claim that the
        // client was found, which is not so.
        QCOMPARE(finding.has_value(), fault);
        if (fault)
            QCOMPARE(finding->verdict, Verdict::Fault);
    }

    void listAskedBeforeAdmissionIsNotHeldAgainstIt()
    {
        Rig rig;
        // The list call starts, a login completes inside its wait, then the list completes without it.
        RouterCallRecord list;
        // This record overlaps the login below, which Rig::call can't express. The order in which
        // the calls complete, login first, is the order in which the checks hear of them.
        list.request = kList;
        list.reply = RouterReply::read(kList.kind, listOf({}));
        list.statusCode = 200;
        list.startedMs = rig.nowMs;
        rig.after(0.5);
        rig.call(addUrl("U", "192.0.2.1"), statusReply("Logged In"));
        // With the clock at 1000000, the list runs from there to 1000511 and the login from
        // 1000500 to 1000510. The router may have written the list before it admitted the client.
        list.finishedMs = rig.nowMs + 1;
        rig.checks.routerCallFinished(list);
        QVERIFY(!rig.latest("admitted-listed"));
        rig.after(1);
        // The session must survive the list that was passed over: a second list, asked after the
        // login, is judged as usual and finds the client.
        rig.call(kList, listOf({{"U", "192.0.2.1", "0", "3600"}}));
        QCOMPARE(rig.verdict("admitted-listed"), Verdict::Pass);
        QCOMPARE(rig.checks.count(Verdict::Fault), 0);
    }

    // A refusal in answer to a login opens no session, so an empty list afterwards gives the check
    // nothing to compare and it stays silent.
    void refusedLoginIsNoSession()
    {
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1"), statusReply("Router full"));
        rig.after(1);
        rig.call(kList, listOf({}));
        QVERIFY(!rig.latest("admitted-listed"));
    }

    // After a logout the expectation turns round: absence passes and presence is the fault.
    void loggedOutClientGone_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("verdict");
        QTest::newRow("gone") << listOf({}) << int(Verdict::Pass);
        QTest::newRow("still listed") << listOf({{"U", "192.0.2.1", "20", "3590"}}) << int(Verdict::Fault);
    }
    void loggedOutClientGone()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, verdict);
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1", "3600", "100000", "aa:bb:cc:dd:ee:01"), statusReply("Logged In"));
        rig.after(1);
        // Shows the client online before it logs out, so the later lists describe a real change
        // from listed to unlisted.
        rig.call(kList, listOf({{"U", "192.0.2.1", "10", "3599"}}));
        rig.after(1);
        // The MAC is spelled otherwise than at the login. Both rows require a verdict from
        // logout-unlisted, so this call has to be tied to the session it ends.
        rig.call(delUrl("192.0.2.1", "AA-BB-CC-DD-EE-01"),
                 statusReply("Logged Out", "<Bandwidth>15</Bandwidth>"));
        rig.after(1);
        rig.call(kList, list);
        QCOMPARE(int(rig.verdict("logout-unlisted")), verdict);
        // The evidence points to the logout call, the third.
        if (verdict == int(Verdict::Fault))
            QVERIFY2(
                rig.latest("logout-unlisted")->evidence.endsWith(QStringLiteral("(request log line 27)")),
                qPrintable(rig.latest("logout-unlisted")->evidence));
    }

    // Strangers the "two lists running" rule never meets: a crowd no logins in flight explain, or
    // names that change at every list. Each list's verdict, then its evidence's start.
    void unknownClientEvasion_data()
    {
        QTest::addColumn<QList<QByteArray>>("lists");
        QTest::addColumn<QList<int>>("verdicts");
        QTest::addColumn<QStringList>("evidence");
        // Splitting the index by 250 keeps each part of the address valid: number 4999 becomes
        // 10.0.19.249. Lists with different prefixes share their addresses, so between them only
        // the names change.
        const auto strangers = [](int count, const QByteArray& prefix) {
            QList<QByteArrayList> users;
            for (int i = 0; i < count; ++i)
                users.append({prefix + QByteArray::number(i),
                              "10.0." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250), "1",
                              "10"});
            return listOf(users);
        };
        const int P = int(Verdict::Pass), W = int(Verdict::Warning);
        // No name appears twice here, so a rule that waits for the same name in two lists would
        // let ten thousand strangers through. The size of the crowd must raise the warning on the
        // very first list.
        QTest::newRow("5000 that change at every list")
            << QList<QByteArray>{strangers(5000, "a"), strangers(5000, "b")} << QList<int>{W, W}
            << QStringList{QStringLiteral("5000 listed, 0 admitted here; "),
                           QStringLiteral("5000 listed, 0 admitted here; ")};
        // Eight unknown clients in one list are the smallest crowd that warns at once. The next
        // row has seven, which may still be logins whose replies are on their way, and passes.
        QTest::newRow("eight at once") << QList<QByteArray>{strangers(8, "a")} << QList<int>{W}
                                       << QStringList{QStringLiteral("8 listed, 0 admitted here; ")};
        QTest::newRow("seven may be logins in flight")
            << QList<QByteArray>{strangers(7, "a")} << QList<int>{P}
            << QStringList{QStringLiteral("7 listed, 0 admitted here, 7 not yet known")};
        // Both lists hold one stranger at the same address, first as a0 and then as b0. A new name
        // must not start the waiting period afresh, so the second list draws the warning.
        QTest::newRow("one that changes its name")
            << QList<QByteArray>{strangers(1, "a"), strangers(1, "b")} << QList<int>{P, W}
            << QStringList{QStringLiteral("1 listed, 0 admitted here, 1 not yet known"),
                           QStringLiteral("1 listed, 0 admitted here; ")};
        QTest::newRow("empty lists") << QList<QByteArray>{listOf({}), listOf({})} << QList<int>{P, P}
                                     << QStringList{QStringLiteral("0 listed, 0 admitted here"),
                                                    QStringLiteral("0 listed, 0 admitted here")};
    }
    void unknownClientEvasion()
    {
        QFETCH(QList<QByteArray>, lists);
        QFETCH(QList<int>, verdicts);
        QFETCH(QStringList, evidence);
        Rig rig;
        // The three lists of a row run in parallel, one verdict and one evidence text for each
        // reply, so they must be equally long. The Rig outlives the loop because the second
        // verdict depends on the first list.
        for (qsizetype i = 0; i < lists.size(); ++i) {
            rig.call(kList, lists[i]);
            rig.after(1);
            const auto finding = rig.latest("unknown-client");
            QVERIFY(finding);
            QCOMPARE(int(finding->verdict), verdicts[i]);
            QVERIFY2(finding->evidence.startsWith(evidence[i]), qPrintable(finding->evidence));
        }
    }

    // A login that completes after a list saw its client is no stranger, and the counts say so.
    void loginInFlightIsNoStranger()
    {
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1"), statusReply("Logged In"));
        rig.after(1);
        rig.call(kList, listOf({{"U", "192.0.2.1", "0", "3600"}, {"V", "192.0.2.2", "0", "3600"}}));
        QCOMPARE(rig.latest("unknown-client")->evidence,
                 QStringLiteral("2 listed, 1 admitted here, 1 not yet known (a login may be in flight)"));
        // V needs a MAC of its own, since the default belongs to U. This login falls between the
        // two lists, so V is known by the second one and does not count as a stranger seen twice.
        rig.call(addUrl("V", "192.0.2.2", "3600", "100000", "aa:bb:cc:dd:ee:02"), statusReply("Logged In"));
        rig.after(1);
        rig.call(kList, listOf({{"U", "192.0.2.1", "0", "3599"}, {"V", "192.0.2.2", "0", "3599"}}));
        QCOMPARE(rig.verdict("unknown-client"), Verdict::Pass);
        QCOMPARE(rig.latest("unknown-client")->evidence, QStringLiteral("2 listed, 2 admitted here"));
    }

    // A name from outside is placed once: its "%2" is never taken for a place of the text.
    void evidenceKeepsPercentSigns()
    {
        Rig rig;
        rig.call(addUrl("%2 %1", "192.0.2.1"), statusReply("Logged In"));
        rig.after(1);
        rig.call(kList, listOf({{"%2 %1", "192.0.2.1", "300", "3000"}}));
        rig.after(1);
        // Bandwidth falls and TimeLeft rises in the same list, so two checks print the name at
        // once. Chained calls of QString::arg would put the next value in place of the %2 within
        // the name.
        rig.call(kList, listOf({{"%2 %1", "192.0.2.1", "200", "3100"}}));
        QCOMPARE(rig.latest("bandwidth")->evidence,
                 QStringLiteral("\"%2 %1\" (\"192.0.2.1\") Bandwidth fell from 300 to 200"));
        QCOMPARE(rig.latest("time-left")->evidence,
                 QStringLiteral("\"%2 %1\" (\"192.0.2.1\") TimeLeft rose from 3000 to 3100"));
    }

    void unknownClientNeedsTwoLists()
    {
        Rig rig;
        const QByteArray stranger = listOf({{"X", "192.0.2.7", "1", "10"}});
        rig.call(kList, stranger);
        QCOMPARE(rig.verdict("unknown-client"), Verdict::Pass);
        rig.after(1);
        // The same stranger again, one list later. A login in flight would have completed by now,
        // so what passed the first time becomes a warning.
        rig.call(kList, stranger);
        QCOMPARE(rig.verdict("unknown-client"), Verdict::Warning);
        QVERIFY(rig.latest("unknown-client")->evidence.contains(QStringLiteral("never admitted")));
    }

    // Two lists of one admitted client, seconds apart.
    void acrossLists_data()
    {
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("quota");
        QTest::addColumn<QByteArrayList>("first"); // bandwidth, time left
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QByteArrayList>("second");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<int>("verdict");
        const int P = int(Verdict::Pass), W = int(Verdict::Warning), F = int(Verdict::Fault);
        using L = QByteArrayList;
        // The clock ran 5 s and the time left fell by 5. The time and quota columns go into the
        // login, where 0 means without limit, and a verdict of -1 says that the check must not
        // speak.
        QTest::newRow("time at the clock") << QByteArray("600") << QByteArray("0") << L{"0", "590"} << 5.0
                                           << L{"0", "585"} << QByteArray("time-left") << P;
        // Time left may not grow within one session, so a rise from 590 to 595 is a fault. A wrong
        // pace, as in the next two rows, is only a warning.
        QTest::newRow("time grows") << QByteArray("600") << QByteArray("0") << L{"0", "590"} << 5.0
                                    << L{"0", "595"} << QByteArray("time-left") << F;
        // The time left dropped by 30 in 5 s, far more than the clock explains.
        QTest::newRow("time falls too fast") << QByteArray("600") << QByteArray("0") << L{"0", "590"} << 5.0
                                             << L{"0", "560"} << QByteArray("time-left") << W;
        // The lists lie 20 s apart here instead of 5, which makes a count that does not move stand
        // out beyond the tolerance for clock differences.
        QTest::newRow("time stands still") << QByteArray("600") << QByteArray("0") << L{"0", "590"} << 20.0
                                           << L{"0", "590"} << QByteArray("time-left") << W;
        // Without a time limit there is nothing to count down, so the zeros in both lists are not
        // a stalled clock.
        QTest::newRow("unlimited time unchecked") << QByteArray("0") << QByteArray("0") << L{"0", "0"} << 5.0
                                                  << L{"0", "0"} << QByteArray("time-left") << -1;
        QTest::newRow("bandwidth rises") << QByteArray("600") << QByteArray("0") << L{"100", "590"} << 5.0
                                         << L{"200", "585"} << QByteArray("bandwidth") << P;
        QTest::newRow("bandwidth falls") << QByteArray("600") << QByteArray("0") << L{"100", "590"} << 5.0
                                         << L{"50", "585"} << QByteArray("bandwidth") << F;
        // One byte over the quota of 1000 is a fault, and the next row shows that the quota itself
        // is allowed. Bandwidth rises from 900 in both, so the other rule of this check, that it
        // never falls, plays no part.
        QTest::newRow("past the quota") << QByteArray("600") << QByteArray("1000") << L{"900", "590"} << 5.0
                                        << L{"1001", "585"} << QByteArray("bandwidth") << F;
        QTest::newRow("at the quota") << QByteArray("600") << QByteArray("1000") << L{"900", "590"} << 5.0
                                      << L{"1000", "585"} << QByteArray("bandwidth") << P;
        QTest::newRow("within its time") << QByteArray("10") << QByteArray("0") << L{"0", "9"} << 4.0
                                         << L{"0", "5"} << QByteArray("time-limit") << P;
        // A client admitted for 10 s is still listed more than 20 s after its login. That it shows
        // a time left of 0 is no excuse, as it should be gone from the list.
        QTest::newRow("listed past its time") << QByteArray("10") << QByteArray("0") << L{"0", "9"} << 20.0
                                              << L{"0", "0"} << QByteArray("time-limit") << F;
    }
    void acrossLists()
    {
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, quota);
        QFETCH(QByteArrayList, first);
        QFETCH(double, seconds);
        QFETCH(QByteArrayList, second);
        QFETCH(QByteArray, check);
        QFETCH(int, verdict);
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1", time, quota), statusReply("Logged In"));
        rig.after(0.5);
        rig.call(kList, listOf({{"U", "192.0.2.1", first[0], first[1]}}));
        rig.after(seconds);
        rig.call(kList, listOf({{"U", "192.0.2.1", second[0], second[1]}}));
        const auto finding = rig.latest(check);
        // Rows with -1 demand silence. They must end here, because the lines below read the
        // finding.
        if (verdict < 0) {
            QVERIFY(!finding);
            return;
        }
        QVERIFY(finding);
        QCOMPARE(int(finding->verdict), verdict);
    }

    void logoutBandwidth_data()
    {
        QTest::addColumn<QByteArray>("bandwidth");
        QTest::addColumn<int>("verdict");
        // Rates of 1000 + 1000 per second for 5 s: well below a million bytes more.
        QTest::newRow("a little more") << QByteArray("6000") << int(Verdict::Pass);
        // A client may have been idle since the last list, so an unchanged count passes, while one
        // byte fewer in the next row is a fault: the total at logout can't lie below what was
        // already listed.
        QTest::newRow("the same") << QByteArray("1000") << int(Verdict::Pass);
        QTest::newRow("fewer") << QByteArray("999") << int(Verdict::Fault);
        // The logout claims 999000 bytes more than the list 5 s before, where the rates allow
        // about 10000. An implausible rise is a warning, not a fault.
        QTest::newRow("far more") << QByteArray("1000000") << int(Verdict::Warning);
    }
    void logoutBandwidth()
    {
        QFETCH(QByteArray, bandwidth);
        QFETCH(int, verdict);
        Rig rig;
        rig.call(addUrl("U", "192.0.2.1"), statusReply("Logged In"));
        rig.after(1);
        rig.call(kList, listOf({{"U", "192.0.2.1", "1000", "3599"}}));
        rig.after(5);
        rig.call(delUrl("192.0.2.1"), statusReply("Logged Out", "<Bandwidth>" + bandwidth + "</Bandwidth>"));
        QCOMPARE(int(rig.verdict("logout-bandwidth")), verdict);
    }

    // A one-line evidence names the first problem; the finding and both reports keep them all.
    void everyProblemReachesTheReports()
    {
        Rig rig;
        const QByteArray entry =
            "<OnlineUser><UserName>A</UserName><IP>i</IP><Bandwidth>1</Bandwidth></OnlineUser>";
        // replace changes the array it is called on, so the second entry is made from a copy. The
        // name is the only capital A in the text, which keeps the tags intact.
        rig.call(kList, "<L>" + entry + QByteArray(entry).replace("A", "B") + "</L>");
        const auto finding = rig.latest("elements");
        QVERIFY(finding);
        QCOMPARE(finding->evidence, QStringLiteral("OnlineUser 1 has no TimeLeft (and 1 more)"));
        const QStringList both{QStringLiteral("OnlineUser 1 has no TimeLeft"),
                               QStringLiteral("OnlineUser 2 has no TimeLeft")};
        QCOMPARE(finding->problems, both);

        const QByteArray xml = FindingsReport::junitXml(rig.checks);
        // The XML has the problems in one string, joined by a semicolon, while the JSON below
        // keeps them as an array in the order of the list.
        QVERIFY2(xml.contains("OnlineUser 1 has no TimeLeft; OnlineUser 2 has no TimeLeft"), xml.constData());
        const QJsonArray findings = QJsonDocument::fromJson(FindingsReport::json(rig.checks))
                                        .object()
                                        .value(QStringLiteral("findings"))
                                        .toArray();
        // Stays false when the report has no entry for this check at all, so a finding that was
        // left out fails the test as well as one with a shortened list.
        bool listed = false;
        for (const QJsonValue& f : findings) {
            if (f.toObject().value(QStringLiteral("check")) == QStringLiteral("elements"))
                listed = f.toObject().value(QStringLiteral("problems")).toVariant().toStringList() == both;
        }
        QVERIFY(listed);
    }

    void reportsReadBack()
    {
        Rig rig;
        // The status 500 gives exactly one fault, from http-status, and the second call gives
        // none. That is the one failure expected in both reports.
        rig.call(kList, listOf({}), 10, Outcome::Complete, 500);
        rig.call(kList, listOf({}));
        const QByteArray xml = FindingsReport::junitXml(rig.checks);
        QXmlStreamReader reader(xml);
        int cases = 0, failures = 0;
        // atEnd also becomes true at a parse error, so the loop ends on broken XML too. The test
        // of hasError below tells the two apart.
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement) {
                cases += reader.name() == u"testcase";
                failures += reader.name() == u"failure";
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // The XML has one testcase for each report case, however many calls were made: two calls
        // don't double the number.
        QCOMPARE(cases, findingsReportCases().size());
        QCOMPARE(failures, 1);

        const QJsonObject json = QJsonDocument::fromJson(FindingsReport::json(rig.checks)).object();
        QCOMPARE(json.value(QStringLiteral("faults")).toInt(), 1);
        QCOMPARE(json.value(QStringLiteral("calls")).toInt(), 2);
        QCOMPARE(json.value(QStringLiteral("findings")).toArray().size(),
                 qsizetype(rig.checks.findings().size()));
    }

    void findingsStayBounded()
    {
        Rig rig;
        // The first call measures how many findings one clean call yields, so the test keeps its
        // meaning when checks are added. The later sums rely on all the following calls being
        // alike.
        const qsizetype perCall = [&] {
            rig.call(kList, listOf({}));
            return qsizetype(rig.checks.findings().size());
        }();
        // The division rounds down. The 2 added here, along with the call already made, takes the
        // total past the cap for any number of findings per call.
        const qsizetype calls = RouterChecks::kMaxFindings / perCall + 2;
        for (qsizetype i = 0; i < calls; ++i)
            rig.call(kList, listOf({}));
        QCOMPARE(qsizetype(rig.checks.findings().size()), RouterChecks::kMaxFindings);
        // The totals go on counting after the list is full. Kept and dropped passes together must
        // give the full number, as the next line confirms.
        QCOMPARE(rig.checks.count(Verdict::Pass), (calls + 1) * perCall);
        QCOMPARE(rig.checks.passesNotKept(), (calls + 1) * perCall - RouterChecks::kMaxFindings);
        for (const FindingCase& c : rig.checks.cases())
            QCOMPARE(c.calls(), calls + 1);
    }

    // A fault found first, then more passes than the cap: the fault, and a warning found after the
    // cap was reached, are in both reports.
    void faultsOutliveTheCap()
    {
        Rig rig;
        rig.call(kList, listOf({}), 10, Outcome::Complete, 500);
        // A quarter of the cap is enough as long as a call yields more than four passes. The check
        // of passesNotKept below proves that the cap was really passed.
        const qsizetype calls = RouterChecks::kMaxFindings / 4;
        for (qsizetype i = 0; i < calls; ++i)
            rig.call(kList, listOf({}));
        // At 5000 ms this call exceeds the reply-time limit and brings the only warning, at a time
        // when the list is already full.
        rig.call(kList, listOf({}), 5000);
        QCOMPARE(rig.checks.count(Verdict::Fault), 1);
        QCOMPARE(rig.checks.count(Verdict::Warning), 1);
        QVERIFY(rig.checks.passesNotKept() > 0);
        // The early fault took one of the places under the cap and passes filled the rest. The
        // warning is kept on top of them, which makes one more than the cap.
        QCOMPARE(rig.checks.findingCount(), RouterChecks::kMaxFindings + 1);

        const QJsonObject json = QJsonDocument::fromJson(FindingsReport::json(rig.checks)).object();
        QStringList kept;
        // Passes are left out, so what remains must be the fault and then the warning, in the
        // order in which they were found.
        for (const QJsonValue f : json.value(QStringLiteral("findings")).toArray()) {
            const QString verdict = f[QStringLiteral("verdict")].toString();
            if (verdict != QStringLiteral("pass"))
                kept.append(verdict + QLatin1Char(' ') + f[QStringLiteral("check")].toString());
        }
        QCOMPARE(kept,
                 QStringList({QStringLiteral("fault http-status"), QStringLiteral("warning reply-time")}));

        QXmlStreamReader reader(FindingsReport::junitXml(rig.checks));
        while (!reader.atEnd() &&
               !(reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"testsuites")) {
        }
        // The loop stopped on the start tag, so its attributes can still be read. The count is 1
        // although a warning was found too: warnings are not failures in this report.
        QCOMPARE(reader.attributes().value(QStringLiteral("failures")).toInt(), 1);
    }

    // A router that lists the same thousand strangers at every refresh: every warning is kept, the
    // problem lists only while they fit their bound, and a warning past it still counts its problems.
    void problemListsStayBounded()
    {
        QList<QByteArrayList> users;
        for (int i = 0; i < 1000; ++i)
            users.append({"S" + QByteArray::number(i),
                          "10.9." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250), "1",
                          "10"});
        const QByteArray list = listOf(users);
        Rig rig;
        // Adds up the characters of all the problem texts still held, which is the quantity that
        // kMaxProblemCharacters limits.
        const auto problemCharacters = [&] {
            qsizetype characters = 0;
            for (const Finding& f : rig.checks.findings()) {
                for (const QString& problem : f.problems)
                    characters += problem.size();
            }
            return characters;
        };
        rig.call(kList, list);
        // One list's share is measured, not assumed. The same list is sent each time, so each
        // finding would need about as much if it kept its problems.
        const qsizetype perList = problemCharacters();
        QCOMPARE(rig.latest("unknown-client")->problems.size(), 1000);
        // The quotient is the number of whole lists that fit, and the 3 added leaves some calls
        // beyond the bound. If ten lists fitted, there would be 13 calls and the last would have
        // to do without its problems.
        const qsizetype calls = RouterChecks::kMaxProblemCharacters / perList + 3;
        // Starts at 1 because the call that was measured above already counts as the first.
        for (qsizetype i = 1; i < calls; ++i) {
            rig.after(1);
            rig.call(kList, list);
        }

        QCOMPARE(rig.checks.count(Verdict::Warning), calls);
        qsizetype warnings = 0;
        for (const Finding& f : rig.checks.findings())
            warnings += f.verdict == Verdict::Warning;
        QCOMPARE(warnings, calls);
        QVERIFY(problemCharacters() <= RouterChecks::kMaxProblemCharacters);
        // Together with the line above, this says that a problem list is kept whole or not at all:
        // the space left over is smaller than one more list.
        QVERIFY(problemCharacters() > RouterChecks::kMaxProblemCharacters - perList);
        // A copied QList shares its storage with the one it came from, so the capacity read below
        // also tells of the finding the checks hold.
        const Finding last = *rig.latest("unknown-client");
        QVERIFY(last.problems.isEmpty());
        QCOMPARE(last.problems.capacity(), 0); // nothing of its list is held
        // One client is named and 999 more are counted, which makes the full thousand: the number
        // must be taken before the list is let go.
        QVERIFY2(last.evidence.endsWith(QStringLiteral("was never admitted here (and 999 more)")),
                 qPrintable(last.evidence));
    }
};

// Runs the tests without a GUI, so no display is needed. The include after it brings in the code
// moc generates for a Q_OBJECT class defined in a source file, and must come after that class.
QTEST_GUILESS_MAIN(TestRouterChecks)
#include "tst_routerchecks.moc"
