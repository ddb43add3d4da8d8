/*
 * Checks how a status refresh carries the router's list of online users over into the account
 * table. Each tick asks for /listusers, takes rows without a matching entry offline, and rewrites
 * the quota and time cells of matching rows. Tests set rows online, queue a list on the fake
 * router, run a tick and read the cells back. The later ones act during the wait for the list,
 * with a second tick, a portal login or a manual logout, and check that rows changed meanwhile are
 * not overwritten from the older list.
 */
#include "core/Error.h"
#include "core/TSettings.h"
#include "router/ManualLogout.h"
#include "router/RouterCalls.h"
#include "router/StatusRefresh.h"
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

// A refresh wired to a fake router, with the example accounts.
struct Rig : RouterRig
{
    // Builds a new StatusRefresh each time, so only the table, the settings and the logs carry
    // over. Tests that look at isWaiting() keep an object of their own.
    void refresh() { StatusRefresh(fixture.table, calls).Timer_UpdateTimer(); }
    QByteArray cell(Col column, int row) const { return fixture.table.cell(column, row); }

    // The tests below rely on these starting quotas: 100000000 for rows 1 and 5, 200000000 for row
    // 2 and 300000000 for row 3.
    AccountFixture fixture;
};

} // namespace

class TestStatusRefresh : public QObject
{
    Q_OBJECT

private slots:
    void emptyOrMissingListTakesEveryRowOffline_data()
    {
        QTest::addColumn<bool>("routerUp");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no OnlineUser") << true << QByteArray("<ListUsers></ListUsers>");
        QTest::newRow("not xml") << true << QByteArray("<html><body>500</body></html>");
        QTest::newRow("router down") << false << QByteArray();
    }
    void emptyOrMissingListTakesEveryRowOffline()
    {
        QFETCH(bool, routerUp);
        QFETCH(QByteArray, reply);
        Rig rig;
        // The call then fails before it reaches the fake router, and the reply queued below is not
        // fetched.
        if (!routerUp)
            rig.settings.RouterURL = refusedUrl();
        rig.router.enqueueReply(FakeRouter::xmlReply(reply));
        rig.fixture.online(1, "192.0.2.7");
        // Differs from the account's own quota, so the check further down can tell a cell left
        // alone from one reset to its starting value.
        rig.fixture.table.setCell(Col::Quota, 1, " 12345");
        rig.refresh();
        for (int row = 1; row <= 7; ++row) {
            QCOMPARE(rig.cell(Col::Status, row), QByteArray(" Offline"));
            QCOMPARE(rig.cell(Col::Device, row), QByteArray());
            QCOMPARE(rig.cell(Col::Mac, row), QByteArray());
            QCOMPARE(rig.cell(Col::Ip, row), QByteArray());
        }
        // Going offline clears the device, MAC and IP cells, but quota and time keep the last
        // figures shown.
        QCOMPARE(rig.cell(Col::Quota, 1), QByteArray(" 12345"));
        QCOMPARE(rig.cell(Col::Time, 1), QByteArray(" 3600"));
        QCOMPARE(rig.requests.line(0), rig.settings.RouterURL + "/listusers");
    }

    void matchingRowsAreRewritten_data()
    {
        QTest::addColumn<QByteArray>("listedUser");
        QTest::addColumn<QByteArray>("listedIp");
        QTest::addColumn<bool>("matches");
        // An entry belongs to a row only if user and IP both match. Blanks and line breaks around
        // the listed values are ignored; the case of letters is not.
        QTest::newRow("same user and ip") << QByteArray("USER1") << QByteArray("192.0.2.7") << true;
        QTest::newRow("blanks trimmed") << QByteArray("  USER1 ") << QByteArray(" 192.0.2.7\r\n") << true;
        QTest::newRow("other ip") << QByteArray("USER1") << QByteArray("192.0.2.8") << false;
        QTest::newRow("user in other case") << QByteArray("user1") << QByteArray("192.0.2.7") << false;
    }
    void matchingRowsAreRewritten()
    {
        QFETCH(QByteArray, listedUser);
        QFETCH(QByteArray, listedIp);
        QFETCH(bool, matches);
        Rig rig;
        rig.fixture.online(1, "192.0.2.7");
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{listedUser, listedIp, "1500", "3000"}})));
        rig.refresh();
        if (matches) {
            QCOMPARE(rig.cell(Col::Status, 1), QByteArray(" Online"));
            QCOMPARE(rig.cell(Col::Ip, 1), QByteArray("192.0.2.7"));
            // The account's quota less the listed bandwidth, 100000000 - 1500 = 99998500, with a
            // blank in front. The time cell takes the listed time after the same blank.
            QCOMPARE(rig.cell(Col::Quota, 1), QByteArray(" 99998500"));
            QCOMPARE(rig.cell(Col::Time, 1), QByteArray(" 3000"));
        } else {
            QCOMPARE(rig.cell(Col::Status, 1), QByteArray(" Offline"));
            QCOMPARE(rig.cell(Col::Quota, 1), QByteArray(" 100000000"));
            QCOMPARE(rig.cell(Col::Time, 1), QByteArray(" 3600"));
        }
        // The tally stays as it was even for a matching row: the refresh works out what the cell
        // shows and charges nothing to the account.
        QCOMPARE(rig.fixture.table.GetQuotaTally(1), qint64(100000000));
    }

    void arithmeticAndCellTexts_data()
    {
        QTest::addColumn<QByteArray>("quota");
        // The fields are user, IP, bandwidth and time left. A shorter list leaves the later ones
        // out of the reply.
        QTest::addColumn<QByteArrayList>("entry");
        QTest::addColumn<QByteArray>("quotaCell");
        QTest::addColumn<QByteArray>("timeCell");
        // The result is not held at zero: 1000 - 1500 is shown as -500.
        QTest::newRow("negative result")
            << QByteArray("1000") << QByteArrayList{"U", "192.0.2.7", "1500", "60"} << QByteArray(" -500")
            << QByteArray(" 60");
        // 4294967296 is 2^32, so the bandwidth itself needs more than 32 bits: 10000000000 -
        // 4294967296 = 5705032704.
        QTest::newRow("beyond 2^31") << QByteArray("10000000000")
                                     << QByteArrayList{"U", "192.0.2.7", "4294967296", "60"}
                                     << QByteArray(" 5705032704") << QByteArray(" 60");
        // A negative bandwidth is accepted and adds to what is left: 1000 - (-24) = 1024.
        QTest::newRow("signed bandwidth")
            << QByteArray("1000") << QByteArrayList{"U", "192.0.2.7", "-24", "60"} << QByteArray(" 1024")
            << QByteArray(" 60");
        // A missing time is no error; the cell becomes the leading blank and nothing else.
        QTest::newRow("no TimeLeft") << QByteArray("1000") << QByteArrayList{"U", "192.0.2.7", "10"}
                                     << QByteArray(" 990") << QByteArray(" ");
        // The time is copied as text and never turned into a number, so any wording from the
        // router shows up in the cell.
        QTest::newRow("time left as received")
            << QByteArray("1000") << QByteArrayList{"U", "192.0.2.7", "0", "1h 2m"} << QByteArray(" 1000")
            << QByteArray(" 1h 2m");
        QTest::newRow("used up reads 0")
            << QByteArray("1000") << QByteArrayList{"U", "192.0.2.7", "1000", "0"} << QByteArray(" 0")
            << QByteArray(" 0");
    }
    void arithmeticAndCellTexts()
    {
        QFETCH(QByteArray, quota);
        QFETCH(QByteArrayList, entry);
        QFETCH(QByteArray, quotaCell);
        QFETCH(QByteArray, timeCell);
        Rig rig;
        // The table under test is this one with a single account, not rig.fixture; the rig lends
        // only the router and the calls. The last two fields of the line are quota and time.
        AccountFixture fixture({"U:1k:1k:" + quota + ":3600"});
        StatusRefresh refresh(fixture.table, rig.calls);
        fixture.online(1, "192.0.2.7");
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({entry})));
        refresh.Timer_UpdateTimer();
        QCOMPARE(fixture.table.cell(Col::Quota, 1), quotaCell);
        QCOMPARE(fixture.table.cell(Col::Time, 1), timeCell);
        QCOMPARE(fixture.table.cell(Col::Status, 1), QByteArray(" Online"));
    }

    void unlimitedCellsAreLeftAlone()
    {
        Rig rig;
        // U starts with 0 for quota and time, which stands for unlimited; V is limited to 500 and
        // 100.
        AccountFixture fixture({"U:1k:1k:0:0", "V:1k:1k:500:100"});
        StatusRefresh refresh(fixture.table, rig.calls);
        fixture.online(1, "192.0.2.7");
        fixture.online(2, "192.0.2.8");
        // The first entry's bandwidth is no number, but an unlimited quota never reads it; the second one
        // makes the limited row read " 0", which is then unlimited for the next refresh too.
        rig.router.enqueueReply(FakeRouter::xmlReply(
            listReply({{"U", "192.0.2.7", "junk", "99"}, {"V", "192.0.2.8", "500", "0"}})));
        // V's 500 - 500 has left " 0" in its cell, so this time "junk" is not parsed and the 7 is
        // not written. U is missing from this list and goes offline.
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{"V", "192.0.2.8", "junk", "7"}})));
        refresh.Timer_UpdateTimer();
        QCOMPARE(fixture.table.cell(Col::Quota, 1), QByteArray(" 0"));
        QCOMPARE(fixture.table.cell(Col::Time, 1), QByteArray(" 0"));
        QCOMPARE(fixture.table.cell(Col::Quota, 2), QByteArray(" 0"));
        QCOMPARE(fixture.table.cell(Col::Time, 2), QByteArray(" 0"));
        refresh.Timer_UpdateTimer();
        QCOMPARE(fixture.table.cell(Col::Quota, 2), QByteArray(" 0"));
        QCOMPARE(fixture.table.cell(Col::Time, 2), QByteArray(" 0"));
        QCOMPARE(fixture.table.cell(Col::Status, 1), QByteArray(" Offline"));
    }

    void twoEntriesForOneRowApplyInOrder()
    {
        Rig rig;
        rig.fixture.online(2, "192.0.2.9");
        rig.router.enqueueReply(FakeRouter::xmlReply(
            listReply({{"USER2", "192.0.2.9", "100", "50"}, {"USER2", "192.0.2.9", "300", "40"}})));
        rig.refresh();
        // Each entry starts again from the account's quota, so the last one wins: 200000000 - 300
        // = 199999700. Taking both off would give 199999600.
        QCOMPARE(rig.cell(Col::Quota, 2), QByteArray(" 199999700"));
        QCOMPARE(rig.cell(Col::Time, 2), QByteArray(" 40"));
    }

    void emptyUserAndIpMatchAnEmptySlot()
    {
        Rig rig;
        AccountFixture fixture({"U:1k:1k:100:100"});
        StatusRefresh refresh(fixture.table, rig.calls);
        // An entry with neither user nor IP equals a row whose two cells are empty, and the
        // refresh makes no exception for it.
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{"", "", "7", "9"}})));
        refresh.Timer_UpdateTimer();
        // Row 2 is an empty slot: its quota and time cells are empty (not "0"), so they are written.
        QCOMPARE(fixture.table.cell(Col::Quota, 2), QByteArray(" -7"));
        // The quota check above shows that an empty slot counts from zero, 0 - 7 = -7; the time is
        // copied as for any other match.
        QCOMPARE(fixture.table.cell(Col::Time, 2), QByteArray(" 9"));
        // Row 1 has an empty IP too but its user is "U", so it does not match the empty entry and
        // stays offline.
        QCOMPARE(fixture.table.cell(Col::Status, 1), QByteArray(" Offline"));
    }

    void badBandwidthStopsAtItsRow()
    {
        Rig rig;
        rig.fixture.online(1, "192.0.2.1");
        rig.fixture.online(3, "192.0.2.3");
        rig.fixture.online(5, "192.0.2.5");
        // The unreadable figure sits in the middle on purpose: rows before it, the row itself and
        // rows after it must each end up differently.
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{"USER1", "192.0.2.1", "100", "11"},
                                                                {"USER3", "192.0.2.3", "12abc", "33"},
                                                                {"USER5", "192.0.2.5", "100", "55"}})));
        try {
            rig.refresh();
            QFAIL("the refresh should have failed");
        } catch (const Error& error) {
            QCOMPARE(error.text(), QStringLiteral("'12abc' is not a valid integer value"));
        }
        // Row 1 was finished before the failure and keeps its new values; nothing is rolled back.
        QCOMPARE(rig.cell(Col::Quota, 1), QByteArray(" 99999900"));
        QCOMPARE(rig.cell(Col::Time, 1), QByteArray(" 11"));
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Offline"));
        // The conversion fails before either cell of row 3 is written, so the time is still 9800
        // and not the listed 33.
        QCOMPARE(rig.cell(Col::Quota, 3), QByteArray(" 300000000"));
        QCOMPARE(rig.cell(Col::Time, 3), QByteArray(" 9800"));
        QCOMPARE(rig.cell(Col::Status, 3), QByteArray(" Online"));
        // The refresh stopped before this row: its time would otherwise read 55.
        QCOMPARE(rig.cell(Col::Time, 5), QByteArray(" 3600"));
        QCOMPARE(rig.cell(Col::Status, 5), QByteArray(" Online"));
        QCOMPARE(rig.cell(Col::Status, 6), QByteArray(" Offline"));
    }

    void missingBandwidthIsAnError()
    {
        Rig rig;
        rig.fixture.online(1, "192.0.2.1");
        // Only user and IP are sent. The missing bandwidth is read as empty text, which is not a
        // number, and since USER1's quota is limited the figure is needed. A missing time, by
        // contrast, is accepted.
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{"USER1", "192.0.2.1"}})));
        try {
            rig.refresh();
            QFAIL("the refresh should have failed");
        } catch (const Error& error) {
            QCOMPARE(error.text(), QStringLiteral("'' is not a valid integer value"));
        }
    }

    void tickDuringAWaitingRefreshIsSkipped()
    {
        Rig rig;
        // Both ticks have to go through the same object, because the waiting state that makes the
        // second one return belongs to it.
        StatusRefresh refresh(rig.fixture.table, rig.calls);
        rig.router.setMode(FakeRouter::Mode::Hold);
        int nestedTicks = 0;
        connect(&rig.router, &FakeRouter::requestReceived, this, [&] {
            // Counts requests as well as ticks: had the nested tick asked for the list again, the
            // handler would have run a second time.
            ++nestedTicks;
            refresh.Timer_UpdateTimer(); // a tick that falls while the first refresh waits
            QVERIFY(refresh.isWaiting());
            // Released only after the nested tick has returned, so that tick surely fell within
            // the wait.
            rig.router.releaseHeld();
        });
        rig.fixture.online(1, "192.0.2.1");
        rig.router.enqueueReply(FakeRouter::xmlReply(listReply({{"USER1", "192.0.2.1", "1", "2"}})));
        refresh.Timer_UpdateTimer();
        QCOMPARE(nestedTicks, 1);
        QCOMPARE(rig.router.paths().size(), 1);
        QVERIFY(!refresh.isWaiting());
        QCOMPARE(rig.cell(Col::Time, 1), QByteArray(" 2"));
        rig.router.setMode(FakeRouter::Mode::Answer);
        // The handler expects a refresh that is already waiting, so it has to go before a plain
        // tick is run.
        disconnect(&rig.router, &FakeRouter::requestReceived, this, nullptr);
        refresh.Timer_UpdateTimer();
        // The waiting state has ended with the first refresh, so this tick asks the router again.
        QCOMPARE(rig.router.paths().size(), 2);
    }

    // The list is asked for, then an account logs in through the portal before the list arrives: the
    // older list must not take the new session offline (or empty its IP cell for good).
    void loginDuringTheWaitIsLeftAlone()
    {
        PortalRig portal({{"USER1", "pw1"}, {"USER2", "pw2"}});
        AccountTable& table = portal.server.table();
        table.MarkOnline(2, "tablet", "m2", "192.0.2.2"); // online before the refresh, and not listed
        portal.router.setMode(FakeRouter::Mode::Hold);
        HttpProbe browser(portal.port());
        HttpAnswer welcome;
        connect(&portal.router, &FakeRouter::requestReceived, this, [&](const QByteArray& path) {
            // The login sends a request of its own to the same router, and the handler must not
            // answer that one with another login.
            if (path != "/listusers")
                return;
            // Set before the login, whose request to the router has to be answered at once while
            // the list is still held.
            portal.router.setMode(FakeRouter::Mode::Answer);
            portal.router.enqueueReply(FakeRouter::xmlReply("<AddUser><Status>Logged In</Status></AddUser>"));
            // The browser has its whole answer before the list is released, so the table already
            // shows USER1 online when the list is taken up.
            welcome = browser.get("/login?userlogin=USER1&userpass=pw1&mac=m1&ip=192.0.2.1");
            portal.router.releaseHeld(); // the list, as the router made it before the login
        });
        portal.server.statusRefresh().Timer_UpdateTimer();
        QVERIFY(welcome.complete);
        QCOMPARE(portal.cell(Col::Status, 1), QByteArray(" Online"));
        QCOMPARE(portal.cell(Col::Ip, 1), QByteArray("192.0.2.1"));
        // Row 2 is just as absent from the list but did not change during the wait, so it goes
        // offline. That shows the list was applied and only row 1 was spared.
        QCOMPARE(portal.cell(Col::Status, 2), QByteArray(" Offline"));

        // The next list holds the session and keeps it; a second login on it is refused.
        portal.router.enqueueReply(FakeRouter::xmlReply(listReply({{"USER1", "192.0.2.1", "100", "3500"}})));
        portal.server.statusRefresh().Timer_UpdateTimer();
        // Row 1 did not change during this second wait, so it is refreshed as usual: the quota
        // becomes 100000000 - 100 = 99999900.
        QCOMPARE(portal.cell(Col::Status, 1), QByteArray(" Online"));
        QCOMPARE(portal.cell(Col::Quota, 1), QByteArray(" 99999900"));
        HttpProbe second(portal.port());
        QVERIFY(second.get("/login?userlogin=USER1&userpass=pw1&mac=m9&ip=192.0.2.9")
                    .body.contains("This account is already used"));
    }

    // A logout completes while the list is awaited: that row is left alone (the list is older than the
    // logout), every other row is refreshed from the list as usual.
    void onlyRowsChangedDuringTheWaitAreLeftAlone()
    {
        Rig rig;
        rig.fixture.online(3, "192.0.2.3");
        rig.fixture.online(5, "192.0.2.5");
        rig.router.setMode(FakeRouter::Mode::Hold);
        // Made before the logout, this list still names USER3 as online.
        rig.router.enqueueReply(FakeRouter::xmlReply(
            listReply({{"USER3", "192.0.2.3", "100", "900"}, {"USER5", "192.0.2.5", "10", "90"}})));
        connect(&rig.router, &FakeRouter::requestReceived, this, [&](const QByteArray& path) {
            // The logout's own request raises the same signal and is passed over here.
            if (path != "/listusers")
                return;
            rig.router.setMode(FakeRouter::Mode::Answer);
            rig.router.enqueueReply(FakeRouter::xmlReply(
                "<DelUser><Status>Logged Out</Status><Bandwidth>100</Bandwidth></DelUser>"));
            // Runs to its end inside the wait, so row 3 is changed before the list can be applied.
            ManualLogout(rig.fixture.table, rig.calls).Delete1Click(3);
            rig.router.releaseHeld();
        });
        rig.refresh();
        QCOMPARE(rig.cell(Col::Status, 3), QByteArray(" Offline"));
        QCOMPARE(rig.cell(Col::Quota, 3), QByteArray(" 300000000"));
        QCOMPARE(rig.cell(Col::Time, 3), QByteArray(" 9800"));
        // The 100 bytes of the logout are charged to the tally, 300000000 - 100 = 299999900, while
        // the quota cell still shows the full 300000000. The list's figure of 100 is not taken off
        // on top.
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(299999900));
        // Rows nothing happened to are refreshed as usual.
        QCOMPARE(rig.cell(Col::Quota, 5), QByteArray(" 99999990"));
        // Row 5 got both its values from the list: 90 for the time, and 100000000 - 10 = 99999990
        // for the quota.
        QCOMPARE(rig.cell(Col::Time, 5), QByteArray(" 90"));
    }
};

QTEST_GUILESS_MAIN(TestStatusRefresh)
#include "tst_statusrefresh.moc"
