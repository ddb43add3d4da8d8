#include "core/Error.h"
#include "core/TSettings.h"
#include "router/ManualLogout.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/AccountFixture.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/RouterRig.h"

#include <QTest>

using namespace varnel;
using namespace varnel::test;
using Col = AccountTable::Column;

namespace {

struct Rig : RouterRig
{
    Rig() { fixture.online(3, "192.0.2.3", "0a:1b:2c:3d:4e:5f"); }

    void logout(int row) { ManualLogout(fixture.table, calls).Delete1Click(row); }

    AccountFixture fixture;
};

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
        QTest::newRow("logged out with bandwidth")
            << QByteArray("<Status>Logged Out</Status><Bandwidth>1500</Bandwidth>") << true
            << qint64(299998500);
        QTest::newRow("status in capitals")
            << QByteArray("<Status>LOGGED OUT</Status>") << true << qint64(300000000);
        QTest::newRow("status with full stop")
            << QByteArray("<Status>Logged Out.</Status>") << false << qint64(300000000);
        QTest::newRow("refusal still deducts")
            << QByteArray("<Status>Not found</Status><Bandwidth>500</Bandwidth>") << false
            << qint64(299999500);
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
        QCOMPARE(table.cell(Col::ColStatus, 3), offline ? QByteArray(" Offline") : QByteArray(" Online"));
        QCOMPARE(table.cell(Col::ColMac, 3).isEmpty(), offline);
        QCOMPARE(table.GetQuotaTally(3), tally);
        QCOMPARE(table.cell(Col::ColQuota, 3), QByteArray(" 300000000")); // the cell is not rewritten
    }

    void badBandwidthFailsAfterTheRowWentOffline()
    {
        Rig rig;
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status><Bandwidth>lots</Bandwidth>"));
        try {
            rig.logout(3);
            QFAIL("the logout should have failed");
        } catch (const Error& error) {
            QCOMPARE(error.text(), QStringLiteral("'lots' is not a valid integer value"));
        }
        QCOMPARE(rig.fixture.table.cell(Col::ColStatus, 3), QByteArray(" Offline"));
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(300000000));
    }

    void routerUnreachableKeepsTheRow()
    {
        Rig rig;
        rig.settings.RouterURL = refusedUrl();
        rig.logout(3);
        QCOMPARE(rig.fixture.table.cell(Col::ColStatus, 3), QByteArray(" Online"));
        QCOMPARE(rig.requests.line(0).left(rig.settings.RouterURL.size() + 8),
                 rig.settings.RouterURL + "/deluser");
        QCOMPARE(rig.responses.lines(), (QByteArrayList{QByteArray(), TrafficLog::separatorLine()}));
    }

    void rowTakenAtTheStartStaysTheSubject()
    {
        Rig rig;
        rig.fixture.online(5, "192.0.2.5", "aa:aa:aa:aa:aa:aa");
        rig.router.setMode(FakeRouter::Mode::Hold);
        int currentRow = 3;
        connect(&rig.router, &FakeRouter::requestReceived, this, [&] {
            currentRow = 5; // the operator selects another row while the router is asked
            rig.router.releaseHeld();
        });
        rig.router.enqueueReply(delReply("<Status>Logged Out</Status><Bandwidth>7</Bandwidth>"));
        rig.logout(currentRow);
        QCOMPARE(currentRow, 5);
        QCOMPARE(rig.fixture.table.cell(Col::ColStatus, 3), QByteArray(" Offline"));
        QCOMPARE(rig.fixture.table.cell(Col::ColStatus, 5), QByteArray(" Online"));
        QCOMPARE(rig.fixture.table.GetQuotaTally(3), qint64(299999993));
        QCOMPARE(rig.fixture.table.GetQuotaTally(5), qint64(100000000));
    }
};

QTEST_GUILESS_MAIN(TestManualLogout)
#include "tst_manuallogout.moc"
