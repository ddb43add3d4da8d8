/*
 * Sends real router calls to a fake router with scripted replies and counts the verdicts the
 * checks give. A test queues a reply, makes the call through RouterCalls, and the checks, set as
 * its observer, record findings that count() tallies. Each test builds its own Fixture, because
 * the checks judge a call by earlier ones and must start without any.
 */
#include "checks/RouterChecks.h"
#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"

#include <QTest>

using namespace varnel;
using varnel::test::FakeRouter;

// Lets Verdict be a column of the data table and be read with QFETCH.
Q_DECLARE_METATYPE(varnel::Verdict)

namespace {

// The entries, each with its base URL left for the fixture to give.
const RouterRequest::AddUser kAddValues{
    "aa:bb:cc:dd:ee:01", "192.0.2.1", "d", "U", "1000", "1000", "5000", "3600"};
const QByteArray kAdd = "adduser";
const QByteArray kDel = "deluser";
const QByteArray kList = "listusers";

// extra goes inside the root after the status, as for the Bandwidth of a logout.
QByteArray status(const QByteArray& text, const QByteArray& extra = {})
{
    return FakeRouter::xmlReply("<R><Status>" + text + "</Status>" + extra + "</R>");
}

QByteArray listed(const QByteArray& user, const QByteArray& bandwidth, const QByteArray& timeLeft = "3000")
{
    return FakeRouter::xmlReply("<L><OnlineUser><UserName>" + user +
                                "</UserName><IP>192.0.2.1</IP><Bandwidth>" + bandwidth +
                                "</Bandwidth><TimeLeft>" + timeLeft + "</TimeLeft></OnlineUser></L>");
}

// Router calls over a fake router that misbehaves as each row scripts, watched by the checks.
struct Fixture
{
    Fixture()
    {
        settings.RouterURL = router.url();
        calls.setObserver(&checks);
    }
    // Any entry but adduser and deluser makes a list call. The logout gives the MAC of kAddValues
    // in upper case with hyphens, where the login has lower case with colons.
    void call(const QByteArray& entry, const QByteArray& rawReply,
              const RouterRequest::AddUser& addValues = kAddValues)
    {
        // Queued first, so that the reply is waiting when the request arrives.
        router.enqueueReply(rawReply);
        if (entry == kAdd)
            calls.FetchRouterReply(RouterRequest::addUser(router.url(), addValues));
        else if (entry == kDel)
            calls.FetchRouterReply(RouterRequest::delUser(router.url(), "AA-BB-CC-DD-EE-01", "192.0.2.1"));
        else
            calls.FetchRouterReply(RouterRequest::listUsers(router.url()));
    }
    qsizetype count(const QByteArray& check, Verdict verdict) const
    {
        qsizetype n = 0;
        for (const Finding& f : checks.findings())
            n += f.check == check && f.verdict == verdict ? 1 : 0;
        return n;
    }

    TSettings settings;
    TrafficLog requests;
    TrafficLog responses;
    FakeRouter router;
    RouterChecks checks;
    // Declared last and so destroyed first: the settings, logs and observer it was given outlive
    // it.
    RouterCalls calls{settings, requests, responses};
};

} // namespace

class TestChecksFakeRouter : public QObject
{
    Q_OBJECT

private slots:
    // The checks the simulator has no fault for, each against a fake router that misbehaves so.
    void misbehaviourFires_data()
    {
        QTest::addColumn<QByteArrayList>("paths");
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("unknown status text") << QByteArrayList{kAdd} << QByteArrayList{status("Welcome!")}
                                             << QByteArray("status-text") << Verdict::Warning;
        // No login comes first, so X is unknown in both lists; the expected count of 1 means the
        // second list adds no further warning.
        QTest::newRow("stranger listed twice")
            << QByteArrayList{kList, kList} << QByteArrayList{listed("X", "1"), listed("X", "2")}
            << QByteArray("unknown-client") << Verdict::Warning;
        QTest::newRow("bandwidth falls")
            << QByteArrayList{kAdd, kList, kList}
            << QByteArrayList{status("Logged In"), listed("U", "300"), listed("U", "200")}
            << QByteArray("bandwidth") << Verdict::Fault;
        // One above the 5000 that kAddValues grants.
        QTest::newRow("listed past the quota")
            << QByteArrayList{kAdd, kList} << QByteArrayList{status("Logged In"), listed("U", "5001")}
            << QByteArray("bandwidth") << Verdict::Fault;
        // The logout reports 100 after a list already showed 300.
        QTest::newRow("logout with fewer bytes")
            << QByteArrayList{kAdd, kList, kDel}
            << QByteArrayList{status("Logged In"), listed("U", "300"),
                              status("Logged Out", "<Bandwidth>100</Bandwidth>")}
            << QByteArray("logout-bandwidth") << Verdict::Fault;
    }
    void misbehaviourFires()
    {
        QFETCH(QByteArrayList, paths);
        QFETCH(QByteArrayList, replies);
        QFETCH(QByteArray, check);
        QFETCH(Verdict, verdict);
        Fixture f;
        // Reply i answers call i, so a row's two lists need the same length.
        for (qsizetype i = 0; i < paths.size(); ++i)
            f.call(paths[i], replies[i]);
        QCOMPARE(f.count(check, verdict), 1);
    }

    void redirectFollowed()
    {
        Fixture f;
        // Two replies are queued for one call: the redirect answers the first request, the list
        // that call() adds answers the one to /listusers.
        f.router.enqueueReply(FakeRouter::rawReply("302 Found", "Location: /listusers\r\n", {}));
        f.call(kList, FakeRouter::xmlReply("<L/>"));
        QCOMPARE(f.count("redirects", Verdict::Warning), 1);
        QCOMPARE(f.count("well-formed", Verdict::Pass), 1);
    }

    void clientListedPastItsTime()
    {
        Fixture f;
        f.checks.settings().timeLimitGraceSeconds = 0;
        RouterRequest::AddUser oneSecond = kAddValues;
        oneSecond.time = "1";
        f.call(kAdd, status("Logged In"), oneSecond);
        // The lambda runs anew on each try, so every poll makes another list call, with U still
        // listed, until one of them faults.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                f.call(kList, listed("U", "1", "0"));
                return f.count("time-limit", Verdict::Fault) > 0;
            }(),
            10000);
        // Every list after the login got its verdict: passes while within the time, then faults.
        QVERIFY(f.count("time-limit", Verdict::Pass) > 0);
        // The number of lists depends on timing, so the sum is held against callCount() less the
        // login: 9 passes and 2 faults go with 12 calls.
        QCOMPARE(f.count("time-limit", Verdict::Pass) + f.count("time-limit", Verdict::Fault),
                 f.checks.callCount() - 1);
    }
};

QTEST_GUILESS_MAIN(TestChecksFakeRouter)
#include "tst_checksfakerouter.moc"
