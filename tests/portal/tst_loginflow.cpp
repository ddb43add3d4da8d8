/*
 * Drives one login request at a time from the browser's GET to the page that comes back, through a
 * running portal and a scripted router that records what it was asked. One directory with two
 * one-line templates and five accounts is written once; the tests build their own Rig on it, with
 * its own server, table and router. A router reply is queued before the browser sends, then the
 * page body, the recorded router paths, the account cells and the logs are compared. Where timing
 * matters, the router holds its reply and the test acts inside the requestReceived signal.
 */
#include "core/PasswordHash.h"
#include "server/VarnelServer.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortalRig.h"
#include "tests/support/TempProgramDir.h"

#include <QTest>

using namespace varnel;
using namespace varnel::test;
using Col = AccountTable::Column;

namespace {

// Bars separate the fields, so a whole body compares as one string and an empty value still shows
// as two bars side by side.
const QByteArray kLoginTemplate = "L|%login%|%mac%|%ip%|%device%|%identity%|%linkorig%|#error-message#";
const QByteArray kWelcomeTemplate = "W|%user%|%time%|%download%|%upload%|%quota%|%linkorig%";

// Builds the page the login route returns on a refusal. The identity field is fixed as empty,
// because that route leaves it blank even when the request carries one. The template has no line
// end of its own; the portal adds the closing one. Arguments go in as given, so callers pass text
// that is already HTML-escaped.
QByteArray loginPage(const QByteArray& mac, const QByteArray& ip, const QByteArray& device,
                     const QByteArray& linkOrig, const QByteArray& message)
{
    return "L|/login|" + mac + '|' + ip + '|' + device + "||" + linkOrig + '|' + message + "\r\n";
}

// Both texts are pasted into the XML as they are, so a caller who wants a less-than sign in one
// must pass it as an entity.
QByteArray adminReply(const QByteArray& status, const QByteArray& message = QByteArray())
{
    return FakeRouter::xmlReply("<?xml version=\"1.0\"?><AddUser><Status>" + status + "</Status><Message>" +
                                message + "</Message></AddUser>");
}

} // namespace

// The login route end to end over loopback: a browser, the portal, and a fake router.
class TestLoginFlow : public QObject
{
    Q_OBJECT

    TempProgramDir m_dir;

    // A 24-hour clock without a leading zero on hours, as the login texts below expect.
    struct Rig : PortalRig
    {
        explicit Rig(const QString& programDir) : PortalRig(programDir)
        {
            // This must be a reference: changes to a copy would not reach the server that formats
            // the times.
            RegionalSettings& regional = server.regional();
            // A fresh object drops whatever was set before, so the line below is the one
            // difference from the defaults. With it 3600 seconds reads 1:00:00.
            regional = RegionalSettings();
            regional.hourLeadingZero = false;
        }
    };

private slots:
    // Qt Test runs this once, before the test slots. Table rows count from 1 in file order, so row
    // 2 in the tests is USER1, row 3 USER3, row 4 the name with special characters and row 5
    // USER5. After the hash come download rate, upload rate, quota in bytes and time in seconds.
    void initTestCase()
    {
        m_dir.writeFile(QStringLiteral("www/hslogin.html"), kLoginTemplate);
        m_dir.writeFile(QStringLiteral("www/hswelcome.html"), kWelcomeTemplate);
        // USER1 and USER3 as in the example list; row 2 has USER1's name with another password.
        m_dir.writeFile(QStringLiteral("hsaccounts.txt"),
                        "USER2:" + hashPassword("other") + ":10mbit:1mbit:200000000:7200\n" +
                            "USER1:" + hashPassword("secret") + ":1000kbps:100kbps:100000000:3600\n" +
                            "USER3:" + hashPassword("pw3") + ":1.5mbps:1.5mbit:300000000:9800\n" +
                            // Values that only reach the router intact when encoded.
                            "A &=%+\xe9:" + hashPassword("pw4") + ":1 m&b=2:%+\xe9:5:60\n" +
                            // A time of 2^31 seconds or more (about 34,722 days and 5:20:00).
                            "USER5:" + hashPassword("pw5") + ":1M:1M:0:3000000000\n");
    }

    // Follows the same values into their different forms. The quota of 100000000 bytes goes to the
    // router as that number and to the page as 100000000 / 1048576 = 95.37 MB. The MAC keeps small
    // letters and colons on its way to the router, while the table stores it in capitals with
    // dashes.
    void fullLogin()
    {
        Rig rig(m_dir.path());
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe browser(rig.port());
        const HttpAnswer answer =
            browser.get("/login?userlogin=USER1&userpass=secret&mac=0a%3A1b%3A2c%3A3d%3A4e%3A5f&ip=192.0.2.20"
                        "&device=My+Phone&link-orig=http%3A%2F%2Fexample.test%2F&identity=hs1");
        QVERIFY(answer.complete);
        QCOMPARE(answer.status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(answer.body,
                 QByteArray("W|USER1|1:00:00|1000kbps|100kbps|95.37 MB|http://example.test/\r\n"));
        // Comparing the whole list also shows that exactly one call was made. The plus in My+Phone
        // is decoded to a blank and encoded again as %20.
        QCOMPARE(rig.router.paths(),
                 QByteArrayList{"/adduser?macaddr=0a:1b:2c:3d:4e:5f&ipaddr=192.0.2.20&device=My%20Phone"
                                "&username=USER1&download=1000kbps&upload=100kbps&quota=100000000"
                                "&remaingsec=3600&end=end"});
        // Status cells start with a blank, which is part of the compared text.
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Online"));
        QCOMPARE(rig.cell(Col::Device, 2), QByteArray("My Phone"));
        QCOMPARE(rig.cell(Col::Mac, 2), QByteArray("0A-1B-2C-3D-4E-5F"));
        QCOMPARE(rig.cell(Col::Ip, 2), QByteArray("192.0.2.20"));
        // The password never reaches the router or the logs.
        QVERIFY(!rig.router.rawRequests().join().contains("secret"));
        QVERIFY(!rig.server.requestLog().text().contains("secret"));
        // Eight stars stand for a password of six letters, so the mask does not give its length
        // away.
        QVERIFY(rig.server.requestLog().text().contains("userpass=********"));
    }

    // Each value must be decoded once and encoded once. In the query a plus is a blank and %2B is
    // a plus; towards the router the blank becomes %20. The byte E9 stays a single byte throughout
    // and leaves as %E9, not as a two-byte UTF-8 sequence.
    void everyRouterValueIsPercentEncoded()
    {
        Rig rig(m_dir.path());
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/login?userlogin=A+%26%3D%25%2B%E9&userpass=pw4"
                                              "&mac=a%20b%26c&ip=1%3D2%25&device=%2B%E9+x");
        // The page escapes for HTML instead, so the ampersand changes while the percent sign, the
        // plus and the byte E9 pass through. A quota of 5 bytes rounds to 0.00 MB.
        QVERIFY(answer.body.startsWith("W|A &amp;=%+\xe9|0:01:00|1 m&amp;b=2|%+\xe9|0.00 MB|"));
        QCOMPARE(rig.router.paths(),
                 QByteArrayList{"/adduser?macaddr=a%20b%26c&ipaddr=1%3D2%25&device=%2B%E9%20x"
                                "&username=A%20%26%3D%25%2B%E9&download=1%20m%26b%3D2&upload=%25%2B%E9"
                                "&quota=5&remaingsec=60&end=end"});
        QCOMPARE(rig.cell(Col::Status, 4), QByteArray(" Online"));
    }

    // A bare "%" in the mac value must not carry the password into it: mac reads as "%", the password
    // is its own pair, and the log masks it.
    void escapeBeforeAnAmpersandKeepsThePasswordOut()
    {
        Rig rig(m_dir.path());
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/login?mac=%&userpass=secret&userlogin=USER1&ip=i");
        QVERIFY(answer.body.startsWith("W|USER1|"));
        QVERIFY(rig.router.paths().value(0).startsWith("/adduser?macaddr=%25&ipaddr=i&"));
        QCOMPARE(rig.cell(Col::Mac, 2), QByteArray("%"));
        QVERIFY(rig.server.requestLog().text().contains("?mac=%&userpass=********&userlogin=USER1&ip=i"));
        QVERIFY(!rig.server.requestLog().text().contains("secret"));
        QVERIFY(!rig.server.responseLog().text().contains("secret"));
        QVERIFY(!rig.router.rawRequests().join().contains("secret"));
        // If the percent sign took the next two characters as its digits, "&u" would be gone and
        // the mac value would run on as serpass=secret. This looks for that tail.
        QVERIFY(!rig.router.rawRequests().join().contains("serpass"));
    }

    // 2^31 is 2147483648, so 3000000000 does not fit a signed 32-bit number. The router gets it in
    // full. The page shows what is left after whole days: 3000000000 - 34722 * 86400 = 19200
    // seconds, or 5:20:00. The quota of 0 reads as Unlimited.
    void timeOf2To31SecondsOrMoreIsAnswered()
    {
        Rig rig(m_dir.path());
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/login?userlogin=USER5&userpass=pw5&mac=m&ip=i");
        QVERIFY(answer.complete);
        QCOMPARE(answer.body, QByteArray("W|USER5|5:20:00|1M|1M|Unlimited|\r\n"));
        QVERIFY(rig.router.paths().value(0).contains("&remaingsec=3000000000&"));
        QCOMPARE(rig.cell(Col::Status, 5), QByteArray(" Online"));
    }

    // A wrong password and an unknown name give the same message, so the page does not tell
    // whether a name exists. USER3 comes with its right password and is refused for its online
    // state alone.
    void refusedWithoutCallingTheRouter_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("wrong password") << QByteArray("userlogin=USER1&userpass=wrong")
                                        << QByteArray("Username and password doesn't match");
        QTest::newRow("unknown user") << QByteArray("userlogin=NOBODY&userpass=secret")
                                      << QByteArray("Username and password doesn't match");
        QTest::newRow("name in other case") << QByteArray("userlogin=user1&userpass=secret")
                                            << QByteArray("Username and password doesn't match");
        QTest::newRow("empty") << QByteArray("userlogin=&userpass=")
                               << QByteArray("Username and password doesn't match");
        QTest::newRow("account in use")
            << QByteArray("userlogin=USER3&userpass=pw3") << QByteArray("This account is already used");
    }
    void refusedWithoutCallingTheRouter()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, message);
        Rig rig(m_dir.path());
        // Row 3 is USER3. It is put online for every data row, but the other rows do not use that
        // account.
        rig.server.table().MarkOnline(3, "tablet", "aa:aa:aa:aa:aa:aa", "192.0.2.99");
        HttpProbe browser(rig.port());
        const HttpAnswer answer =
            browser.get("/login?" + query + "&mac=m1&ip=i1&device=d%3C1&link-orig=http://l1&identity=shown");
        // The apostrophe in the message is expected in its escaped form. QFETCH made a local copy,
        // so replace() does not alter the test data.
        QCOMPARE(answer.body, loginPage("m1", "i1", "d&lt;1", "http://l1", message.replace('\'', "&#39;")));
        QVERIFY(rig.router.paths().isEmpty());
        // Router calls leave lines in this log, so zero lines confirms that none was attempted.
        QCOMPARE(rig.server.responseLog().lineCount(), 0);
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Offline"));
    }

    // Blanks around the name and password are ignored when the account is matched, but the name
    // travels on as typed: %20 to the router, plain blanks to the page. The path /LOGIN and the
    // status in mixed case show that letter case does not count in either.
    void blanksAroundTheUserNameTravel()
    {
        Rig rig(m_dir.path());
        rig.router.enqueueReply(adminReply("LoGGed iN"));
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/LOGIN?userlogin=+USER1+&userpass=+secret+&mac=m&ip=i");
        QVERIFY(rig.router.paths().value(0).contains("&username=%20USER1%20&"));
        QVERIFY(answer.body.startsWith("W| USER1 |1:00:00|"));
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Online"));
    }

    // The message column holds the text as the page shows it, already HTML-escaped. A status is
    // shown in preference to a message; the message steps in when the status is empty. With no
    // readable reply there is nothing to show and the field stays empty.
    void routerRefusal_data()
    {
        QTest::addColumn<bool>("routerUp");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("status") << true << adminReply("Too many clients", "ignored")
                                << QByteArray("Too many clients");
        // The XML reader undoes the entities and the page escapes the text again, which is why
        // input and expected text look alike.
        QTest::newRow("only message")
            << true << adminReply("", "MAC &lt;blocked&gt;") << QByteArray("MAC &lt;blocked&gt;");
        QTest::newRow("status in UTF-8 comes out in UTF-8")
            << true << adminReply("Acc\xc3\xa8s refus\xc3\xa9 \xe2\x82\xac")
            << QByteArray("Acc\xc3\xa8s refus\xc3\xa9 \xe2\x82\xac");
        // The encoding named in the XML header decides how the bytes are read: E8 and 80 become C3
        // A8 and E2 82 AC in the UTF-8 page.
        QTest::newRow("status in Windows-1252 comes out in UTF-8")
            << true
            << FakeRouter::xmlReply(
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?><AddUser><Status>Acc\xe8s "
                   "\x80</Status></AddUser>")
            << QByteArray("Acc\xc3\xa8s \xe2\x82\xac");
        // The status has to match as a whole; testing for its beginning would admit this client.
        QTest::newRow("logged in with a full stop")
            << true << adminReply("Logged In.") << QByteArray("Logged In.");
        QTest::newRow("not xml") << true << FakeRouter::rawReply("500 Internal Server Error", {}, "oops")
                                 << QByteArray();
        QTest::newRow("router down") << false << QByteArray() << QByteArray();
    }
    void routerRefusal()
    {
        QFETCH(bool, routerUp);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, message);
        Rig rig(m_dir.path());
        if (!routerUp)
            rig.server.settings().RouterURL = refusedUrl();
        else
            rig.router.enqueueReply(reply);
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/login?userlogin=USER1&userpass=secret&mac=m&ip=i&device=d");
        QCOMPARE(answer.body, loginPage("m", "i", "d", "", message));
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Offline"));
        // A failed call is logged as well, even when no router answered.
        QCOMPARE(rig.server.responseLog().lineCount() > 0, true);
    }

    // A reply counts once it is complete. Here the words of an admission arrive, the rest does
    // not, and the time limit turns the login into a refusal.
    void timedOutPartialAdmissionIsARefusal()
    {
        Rig rig(m_dir.path());
        rig.server.router().setTimeLimit(std::chrono::milliseconds(300));
        rig.router.setMode(FakeRouter::Mode::StallMidReply);
        // The header promises 500 body bytes, far more than are queued. The padding is as long as
        // the part before it, so the status element ends exactly halfway through the reply.
        const QByteArray sent = "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n<Status>Logged In</Status>";
        rig.router.enqueueReply(sent + QByteArray(sent.size(), 'x'));
        HttpProbe browser(rig.port());
        const HttpAnswer answer = browser.get("/login?userlogin=USER1&userpass=secret&mac=m&ip=i&device=d");
        QCOMPARE(answer.body, loginPage("m", "i", "d", "", ""));
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Offline"));
        // The admission text did arrive, so the refusal comes from the cut-off reply and not from
        // a missing status.
        QVERIFY(rig.server.responseLog().text().contains("<Status>Logged In</Status>"));
    }

    // Once the router has let the client in, the account must go online even if nobody is left to
    // read the page; otherwise table and router would disagree.
    void browserLeavingDuringTheRouterCall()
    {
        Rig rig(m_dir.path());
        rig.router.setMode(FakeRouter::Mode::Hold);
        rig.router.enqueueReply(adminReply("Logged In"));
        auto browser = std::make_unique<HttpProbe>(rig.port());
        // Connected before the request is sent, so the signal cannot be missed. The wait inside
        // keeps the event loop running, which lets the portal notice the closed connection while
        // the router's reply is still held back.
        connect(&rig.router, &FakeRouter::requestReceived, this, [&] {
            browser->close();
            // The router answers only once the portal has seen the browser go.
            QTRY_COMPARE(rig.server.openConnections(), qsizetype(0));
            rig.router.releaseHeld();
        });
        // Uses send() and not get(), because this browser leaves without an answer.
        browser->send("GET /login?userlogin=USER1&userpass=secret&mac=aa:bb&ip=i HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(rig.cell(Col::Status, 2), QByteArray(" Online"));
        QCOMPARE(rig.cell(Col::Mac, 2), QByteArray("AA-BB"));
        // The portal keeps serving.
        HttpProbe next(rig.port());
        QVERIFY(next.get("/platform?mac=x").body.startsWith("L|/login|x|"));
    }

    // Covers the gap between the router call and the table update, when row 2 still reads offline
    // but is already being admitted.
    void secondLoginWhileTheFirstIsAdmitted()
    {
        Rig rig(m_dir.path());
        rig.router.setMode(FakeRouter::Mode::Hold);
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe first(rig.port());
        HttpProbe second(rig.port());
        HttpAnswer secondAnswer;
        connect(&rig.router, &FakeRouter::requestReceived, this, [&] {
            // This request runs to its end inside the first one's get(). Placed after
            // releaseHeld(), it could meet an account that is already online and would no longer
            // test the gap.
            secondAnswer = second.get("/login?userlogin=USER1&userpass=secret&mac=m2&ip=i2");
            rig.router.releaseHeld();
        });
        const HttpAnswer firstAnswer = first.get("/login?userlogin=USER1&userpass=secret&mac=m1&ip=i1");
        QCOMPARE(secondAnswer.body, loginPage("m2", "i2", "", "", "This account is already used"));
        QVERIFY(firstAnswer.body.startsWith("W|USER1|"));
        QCOMPARE(rig.router.paths().size(), 1);
        QCOMPARE(rig.cell(Col::Ip, 2), QByteArray("i1"));
        // The mark held during the router call must be gone afterwards, or the row would stay
        // blocked for later logins.
        QVERIFY(!rig.server.loginFlow().isAdmitting(2));
    }

    // The table is updated before the page is built. A time cell that is not a number therefore
    // fails when the row is already online: the browser gets no bytes at all, and the row stays
    // online.
    void conversionFailureAfterAdmissionAbortsTheConnection()
    {
        Rig rig(m_dir.path());
        rig.server.table().setCell(Col::Time, 2, " 1h");
        rig.router.enqueueReply(adminReply("Logged In"));
        HttpProbe browser(rig.port());
        browser.send("GET /login?userlogin=USER1&userpass=secret&mac=m&ip=i HTTP/1.1\r\n\r\n");
        QVERIFY(browser.waitClosed());
        QCOMPARE(browser.readAnswer(100).raw, QByteArray());
        QCOMPARE(rig.cell(Col::Status, 2), QByteArray(" Online"));
        // The failure ends that one connection; a new one is still answered.
        HttpProbe next(rig.port());
        QVERIFY(next.get("/platform").complete);
    }
};

// This main sets up a QCoreApplication, whose event loop the sockets need. The moc include below
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLoginFlow)
#include "tst_loginflow.moc"
