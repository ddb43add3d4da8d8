/*
 * Checks what happens to an account's row and quota tally when the operator logs it out by hand.
 * ManualLogout sends a /deluser request through the rig's router calls, and a FakeRouter answers
 * with the replies queued for it, in order. The reply's status decides whether the row goes
 * offline and its bandwidth is taken off the tally. Several tests hold the reply back and act from
 * the requestReceived signal, so that another logout, a refresh or a new login happens while the
 * first logout is still waiting.
 */
#include "core/Error.h"
#include "core/TSettings.h"
#include "router/ManualLogout.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/AccountFixture.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortalRig.h"
#include "tests/support/RouterRig.h"

#include <QTest>

using namespace varnel;
using namespace varnel::test;
using Col = AccountTable::Column;

namespace {

// A router rig with an account table in which row 3 is online. Its tally starts at 300000000, from
// which the expected values are worked out.
struct Rig : RouterRig
{
    Rig() { fixture.online(3, "192.0.2.3", "0a:1b:2c:3d:4e:5f"); }

    // Makes a new handler for each call, so nothing carries over between logouts except the table
    // and the router calls.
    void logout(int row) { ManualLogout(fixture.table, calls).Delete1Click(row); }

    AccountFixture fixture;
};

// Wraps the inner elements in the DelUser element of a logout reply, so a test gives only the part
// that matters to it.
QByteArray delReply(const QByteArray& inner)
{
    return FakeRouter::xmlReply(QByteArrayLiteral("<DelUser>") + inner + QByteArrayLiteral("</DelUser>"));
}

} // namespace

class TestManualLogout : public QObject
{
    Q_OBJECT

private slots:
    void offlineRowDoesNothing()
    {
        Rig rig;
        rig.logout(2);
        // No request is sent and neither log gets a line, so the row's state is looked at before
        // anything else happens.
        QVERIFY(rig.router.paths().isEmpty());
        QCOMPARE(rig.requests.lineCount(), 0);
        QCOMPARE(rig.responses.lineCount(), 0);
    }

    void sendsTheCellsAsTheyStand()
    {
        Rig rig;
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status>"));
        rig.logout(3);
        QCOMPARE(rig.router.paths(),
                 QByteArrayList{"/deluser?macaddr=0A-1B-2C-3D-4E-5F&ipaddr=192.0.2.3&end=end"});
        QCOMPARE(rig.requests.line(0), rig.router.url() + rig.router.paths().at(0));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<qint64>("tally");
        // The expected tally is 300000000 less the bandwidth: 1500 leaves 299998500.
        QTest::newRow("logged out with bandwidth")
            << QByteArray("<Status>Logged Out</Status><Bandwidth>1500</Bandwidth>") << true
            << qint64(299998500);
        QTest::newRow("status in capitals")
            << QByteArray("<Status>LOGGED OUT</Status>") << true << qint64(300000000);
        // Apart from case the status has to match as a whole, so one added full stop leaves the
        // row online.
        QTest::newRow("status with full stop")
            << QByteArray("<Status>Logged Out.</Status>") << false << qint64(300000000);
        // Bandwidth is applied whatever the status says: the row stays online and still loses 500.
        QTest::newRow("refusal still deducts")
            << QByteArray("<Status>Not found</Status><Bandwidth>500</Bandwidth>") << false
            << qint64(299999500);
        // The sign is kept, so taking off -250 adds 250 to the tally.
        QTest::newRow("negative bandwidth raises")
            << QByteArray("<Status>Logged Out</Status><Bandwidth>-250</Bandwidth>") << true
            << qint64(300000250);
        QTest::newRow("bandwidth with blanks")
            << QByteArray("<Status>Logged Out</Status><Bandwidth>\r\n 10 </Bandwidth>") << true
            << qint64(299999990);
        QTest::newRow("html page") << QByteArray("<html><body>Error</body></html>") << false
                                   << qint64(300000000);
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, offline);
        QFETCH(qint64, tally);
        Rig rig;
        rig.router.enqueueReply(delReply(reply));
        rig.logout(3);
        const AccountTable& table = rig.fixture.table;
        QCOMPARE(table.cell(Col::Status, 3), offline ? QByteArray(" Offline") : QByteArray(" Online"));
        // Going offline also clears the MAC cell, and a row that stays online keeps it.
        QCOMPARE(table.cell(Col::Mac, 3).isEmpty(), offline);
        QCOMPARE(table.GetQuotaTally(3), tally);
        QCOMPARE(table.cell(Col::Quota, 3), QByteArray(" 300000000")); // the cell is not rewritten
    }

    void badBandwidthFailsAfterTheRowWentOffline()
    {
        Rig rig;
        // The status is good and the bandwidth is no number, which shows the order of the two
        // steps: the row goes offline first, then the conversion throws and the tally stays as it
        // was.
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status><Bandwidth>lots</Bandwidth>"));
        try {
            rig.logout(3);
            QFAIL("the logout should have failed");
        } catch (const Error& error) {
            QCOMPARE(error.text(), QStringLiteral("'lots' is not a valid integer value"));
        }
        QCOMPARE(rig.fixture.table.cell(Col::Status, 3), QByteArray(" Offline"));
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(300000000));
    }

    void routerUnreachableKeepsTheRow()
    {
        Rig rig;
        // Nothing accepts connections at this address, so the call ends without a reply.
        rig.settings.RouterURL = refusedUrl();
        rig.logout(3);
        QCOMPARE(rig.fixture.table.cell(Col::Status, 3), QByteArray(" Online"));
        // 8 is the length of "/deluser". The request is logged although it could not be delivered.
        QCOMPARE(rig.requests.line(0).left(rig.settings.RouterURL.size() + 8),
                 rig.settings.RouterURL + "/deluser");
        // The missing reply is logged as an empty text with its separator, so the response log
        // still gets an entry for the request.
        QCOMPARE(rig.responses.lines(), (QByteArrayList{QByteArray(), TrafficLog::separatorLine()}));
    }

    void rowTakenAtTheStartStaysTheSubject()
    {
        Rig rig;
        rig.fixture.online(5, "192.0.2.5", "aa:aa:aa:aa:aa:aa");
        // Holds row 3's reply, so that the second logout runs from start to end inside the wait of
        // the first.
        rig.router.setMode(FakeRouter::Mode::Hold);
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status><Bandwidth>7</Bandwidth>"));
        // One handler for both choices, as the window has.
        ManualLogout logout(rig.fixture.table, rig.calls);
        connect(&rig.router, &FakeRouter::requestReceived, this, [&](const QByteArray& path) {
            // The second logout raises this signal too. Without the check it would start yet
            // another logout of row 5.
            if (!path.contains("192.0.2.3"))
                return;
            // The operator moves to row 5 and chooses "Delete" there while row 3's reply is awaited.
            rig.router.setMode(FakeRouter::Mode::Answer);
            rig.router.enqueueReply(delReply("<Status>Refused</Status><Bandwidth>2</Bandwidth>"));
            logout.Delete1Click(5);
            rig.router.releaseHeld();
        });
        // Both calls are open at once on one handler, so the row must belong to the call. If the
        // handler kept it, row 3's reply would be applied to row 5.
        logout.Delete1Click(3);
        QCOMPARE(rig.router.paths().size(), 2);
        QCOMPARE(rig.fixture.table.cell(Col::Status, 3), QByteArray(" Offline"));
        QCOMPARE(rig.fixture.table.cell(Col::Status, 5), QByteArray(" Online"));
        // Row 3 loses its 7 bytes and row 5, which starts at 100000000, its 2.
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(299999993));
        QCOMPARE(rig.fixture.table.GetQuotaTally(5), qint64(99999998));
    }

    // The router drops the client, the account logs in again, and only then does the "Logged Out" of
    // the first logout arrive: it belongs to the ended session and must leave the new one alone, but
    // the bytes that session used still come off the account's quota, once.
    void lateReplyLeavesTheNextSessionAlone_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("tally");
        // Only a reply that says "Logged Out" and has a valid number is deducted here: 100000000 -
        // 500. An invalid number is passed over without an error, and a refusal takes nothing off,
        // unlike in a session that is still the same.
        QTest::newRow("logged out") << QByteArray("<Status>Logged Out</Status><Bandwidth>500</Bandwidth>")
                                    << qint64(99999500);
        QTest::newRow("bandwidth not a number")
            << QByteArray("<Status>Logged Out</Status><Bandwidth>5x</Bandwidth>") << qint64(100000000);
        QTest::newRow("not logged out")
            << QByteArray("<Status>Not logged in</Status><Bandwidth>500</Bandwidth>") << qint64(100000000);
    }
    void lateReplyLeavesTheNextSessionAlone()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, tally);
        PortalRig portal(QList<KnownAccount>{{"USER1", "pw1"}});
        AccountTable& table = portal.server.table();
        table.MarkOnline(1, "phone", "m1", "192.0.2.1");
        portal.router.setMode(FakeRouter::Mode::Hold);
        portal.router.enqueueReply(delReply(reply));
        HttpProbe browser(portal.port());
        HttpAnswer welcome;
        connect(&portal.router, &FakeRouter::requestReceived, this, [&](const QByteArray& path) {
            // The refresh and the login below send requests of their own, which must not run these
            // steps again.
            if (!path.startsWith("/deluser"))
                return;
            portal.router.setMode(FakeRouter::Mode::Answer);
            // An empty user list makes the refresh take the row offline, which ends the first
            // session.
            portal.router.enqueueReply(FakeRouter::xmlReply(listReply({})));
            portal.server.statusRefresh().Timer_UpdateTimer();
            QCOMPARE(portal.cell(Col::Status, 1), QByteArray(" Offline"));
            portal.router.enqueueReply(FakeRouter::xmlReply("<AddUser><Status>Logged In</Status></AddUser>"));
            // The account comes back with another MAC and address while the logout still waits.
            // Only after that is the held reply let go.
            welcome = browser.get("/login?userlogin=USER1&userpass=pw1&mac=m2&ip=192.0.2.2");
            portal.router.releaseHeld();
        });
        portal.server.logout(1);
        // Shows that the login was answered during the wait, without which the checks below would
        // prove nothing.
        QVERIFY(welcome.complete);
        QCOMPARE(portal.cell(Col::Status, 1), QByteArray(" Online"));
        // The new session's address is still in the row, so the late reply has not cleared it.
        QCOMPARE(portal.cell(Col::Ip, 1), QByteArray("192.0.2.2"));
        QCOMPARE(table.GetQuotaTally(1), tally);
        // The next refresh shows the new session's use against the reduced tally.
        portal.router.enqueueReply(FakeRouter::xmlReply(listReply({{"USER1", "192.0.2.2", "100", "3000"}})));
        portal.server.statusRefresh().Timer_UpdateTimer();
        QCOMPARE(table.GetQuotaTally(1), tally);
        // The use of a running session comes off the displayed quota only: after the first case
        // the cell shows 99999400 while the tally stays at 99999500.
        QCOMPARE(portal.cell(Col::Quota, 1).trimmed(), QByteArray::number(tally - 100));
    }

    // A refresh that took the row offline during the wait ends no session: the reply still applies.
    void replyAfterARefreshTookTheRowOfflineStillCounts()
    {
        Rig rig;
        rig.router.setMode(FakeRouter::Mode::Hold);
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status><Bandwidth>500</Bandwidth>"));
        connect(&rig.router, &FakeRouter::requestReceived, this, [&] {
            // Stands in for the refresh. No new login follows, so the 500 bytes are still deducted
            // when the reply arrives.
            rig.fixture.table.MarkOffline(3);
            rig.router.releaseHeld();
        });
        rig.logout(3);
        QCOMPARE(rig.fixture.table.cell(Col::Status, 3), QByteArray(" Offline"));
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(299999500));
    }
};

QTEST_GUILESS_MAIN(TestManualLogout)
#include "tst_manuallogout.moc"
