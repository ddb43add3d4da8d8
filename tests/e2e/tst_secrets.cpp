#include "router/PercentEncode.h"
#include "server/VarnelServer.h"
#include "tests/support/AccountFixture.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/FileProbe.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QTest>
#include <QUrl>

using namespace varnel;
using namespace varnel::test;
using Col = AccountTable::Column;

namespace {

// Each with bytes that percent-encoding and form encoding change, and a distinctive start.
const QByteArray kPw1 = "Qx7v Tz&=%+\xc3\xa9"
                        "1";
const QByteArray kPw2 = "Kp3m/Wq?r#2";
const QByteArray kPw3 = "Jd8n~Lx;\xc3\xbc"
                        "3";
const QByteArray kPw4 = "Hf5b$ Zy'4";
const QByteArray kWrong = "Gc2k&Vw= 5";
const QByteArray kUnknown = "Fb9j%Ru+6";
const QByteArrayList kSecrets = {kPw1, kPw2, kPw3, kPw4, kWrong, kUnknown};

QByteArray formEncode(const QByteArray& value)
{
    return QUrl::toPercentEncoding(QString::fromUtf8(value)).replace("%20", "+");
}

// Every form in which a password could leak: as typed, as a browser sends it, as a router query
// would carry it, and its first six bytes (a cut-off leak). Compared without regard to ASCII case,
// which covers upper-cased copies.
QByteArrayList leakForms(const QByteArray& password)
{
    return {password, formEncode(password), QUrl::toPercentEncoding(QString::fromUtf8(password)),
            PercentEncode(password), password.left(6)};
}

// The first leak found in text, as "where: form", or empty text.
QByteArray findLeak(const QByteArray& where, const QByteArray& text)
{
    const QByteArray folded = text.toLower();
    for (const QByteArray& secret : kSecrets)
        for (const QByteArray& form : leakForms(secret))
            if (folded.contains(form.toLower()))
                return where + ": " + form;
    return {};
}

QByteArray login(const QByteArray& user, const QByteArray& password,
                 const QByteArray& mac = "0a:1b:2c:3d:4e:5f")
{
    return "/login?userlogin=" + user + "&userpass=" + formEncode(password) + "&mac=" + mac +
           "&ip=192.0.2.7&device=phone&link-orig=http%3A%2F%2Fexample.test%2F";
}

QList<KnownAccount> accounts(const QByteArray& firstTime = "3600")
{
    return {{"USER1", kPw1, "1mbit", "512kbit", "100000000", firstTime},
            {"USER2", kPw2},
            {"USER3", kPw3},
            {"USER4", kPw4}};
}

} // namespace

// No password, in any spelling, reaches the logs, the table, the router, the program's output, the
// accounts file or a page, whichever way a login goes.
class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The forms searched for really differ from each other, and the search finds them.
        QVERIFY(leakForms(kPw1).at(1) != leakForms(kPw1).at(3));
        QVERIFY(!findLeak("self", "x" + PercentEncode(kPw2).toUpper() + "x").isEmpty());
    }

    // In this process, where the logs and the table can be read whole.
    void everyRouteInProcess()
    {
        TempProgramDir dir;
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), accounts());
        FakeRouter router;
        router.setHandler([](const QByteArray& path) {
            if (path.startsWith("/adduser?") && path.contains("username=USER2"))
                return FakeRouter::xmlReply(
                    "<AddUser><Status>Denied</Status><Message>no</Message></AddUser>");
            if (path.startsWith("/adduser?"))
                return FakeRouter::xmlReply("<AddUser><Status>Logged In</Status></AddUser>");
            if (path.startsWith("/deluser?"))
                return FakeRouter::xmlReply(
                    "<DelUser><Status>Logged Out</Status><Bandwidth>1234</Bandwidth></DelUser>");
            return FakeRouter::xmlReply(listReply({{"USER3", "192.0.2.7", "100", "50"}}));
        });
        VarnelServer server(VarnelServer::Options{dir.path(), 0, QStringLiteral("127.0.0.1")});
        server.settings().RouterURL = router.url();
        QVERIFY(server.startUp());
        server.refreshTimer().setIntervalMs(0);
        server.StartPortal();

        QByteArray pages;
        auto get = [&](const QByteArray& target) {
            const HttpAnswer answer = HttpProbe(server.listeningPort()).get(target);
            pages += answer.raw;
            return answer.body;
        };
        QVERIFY(get(login("USER1", kPw1)).contains("Welcome, USER1"));
        QVERIFY(get(login("USER3", kWrong)).contains("Username and password doesn&#39;t match"));
        QVERIFY(get(login("NOBODY", kUnknown)).contains("Username and password doesn&#39;t match"));
        QVERIFY(get(login("USER1", kPw1)).contains("This account is already used"));
        QVERIFY(get(login("USER2", kPw2)).contains("alert\">Denied</p>"));
        // The first userpass counts; every one of them, in any letter case, is masked.
        QVERIFY(get(login("USER3", kPw3) + "&USERPASS=" + formEncode(kPw3) + "&userpass=" + formEncode(kPw1))
                    .contains("Welcome, USER3"));
        QVERIFY(get("/platform?userpass=" + formEncode(kPw2) + "&mac=m").contains("value=\"m\""));
        server.settings().RouterURL = refusedUrl();
        QVERIFY(get(login("USER4", kPw4)).contains("alert\"></p>"));
        server.settings().RouterURL = router.url();

        server.logout(1);
        QCOMPARE(server.table().cell(Col::Status, 1), QByteArray(" Offline"));
        server.refreshTimer().setIntervalMs(20);
        QTRY_VERIFY(router.paths().count("/listusers") >= 3);
        server.refreshTimer().setIntervalMs(0);
        QCOMPARE(server.table().cell(Col::Status, 3), QByteArray(" Online"));
        QCOMPARE(server.table().cell(Col::Time, 3), QByteArray(" 50"));

        QByteArray cells;
        for (int row = 0; row < server.table().rowCount(); ++row)
            for (int column = 0; column < server.table().columnCount(); ++column)
                cells += server.table().cell(column, row) + '\n';
        QCOMPARE(findLeak("request log", server.requestLog().text()), QByteArray());
        QCOMPARE(findLeak("response log", server.responseLog().text()), QByteArray());
        QCOMPARE(findLeak("account table", cells), QByteArray());
        QCOMPARE(findLeak("router", router.rawRequests().join('\n')), QByteArray());
        QCOMPARE(findLeak("accounts file", fileBytes(dir.path() + QStringLiteral("hsaccounts.txt"))),
                 QByteArray());
        QCOMPARE(findLeak("pages", pages), QByteArray());
        // The routes really ran: masked logins, the router calls, a logout and ticks.
        QCOMPARE(server.requestLog().text().count("userpass=********"), 9);
        QCOMPARE(server.requestLog().text().count("USERPASS=********"), 1);
        QVERIFY(router.paths().count("/listusers") >= 3);
        QCOMPARE(std::count_if(router.paths().begin(), router.paths().end(),
                               [](const QByteArray& p) { return p.startsWith("/deluser?"); }),
                 1);
    }

    // The program and the router simulator as processes: their standard output and error, and what
    // the simulator prints of every request it gets.
    void everyRouteAsProcesses()
    {
        RouterSimProcess sim({QStringLiteral("--tick-ms"), QStringLiteral("100")});
        QVERIFY(sim.port() != 0);
        TempProgramDir dir;
        dir.copyShippedWww();
        // USER1 has two seconds: the simulator drops it on its own, and a refresh marks it offline.
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), accounts("2"));
        ServerProcess server(dir.path(), sim.url(), {QStringLiteral("--interval"), QStringLiteral("1")});
        QVERIFY2(server.start(), server.errorText().constData());

        QByteArray pages;
        auto get = [&](const QByteArray& target) {
            const HttpAnswer answer = HttpProbe(server.port()).get(target, 20000);
            pages += answer.raw;
            return answer.body;
        };
        QVERIFY(get(login("USER1", kPw1)).contains("Welcome, USER1"));
        QVERIFY(get(login("USER2", kWrong)).contains("Username and password doesn&#39;t match"));
        QVERIFY(get(login("NOBODY", kUnknown)).contains("Username and password doesn&#39;t match"));
        QVERIFY(get(login("USER1", kPw1)).contains("This account is already used"));
        QVERIFY(get(login("USER3", kPw3, "not-a-mac")).contains("alert\">Bad request</p>"));
        // The simulator drops USER1 when its time is up; the next refresh frees the account.
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("dropped USER1"), 15000);
        // Once: every attempt is a login of its own (which the simulator would soon drop again).
        QByteArray again;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         again = get(login("USER1", kPw1, "0a:1b:2c:3d:4e:60"));
                         return again.contains("Welcome, USER1");
                     },
                     15000),
                 sim.output().constData());
        sim.stop();
        QVERIFY(get(login("USER4", kPw4)).contains("alert\"></p>"));
        QVERIFY(server.isRunning());
        server.stop();

        QVERIFY(sim.output().count("GET /listusers") >= 2);
        QCOMPARE(findLeak("program output", server.standardOutput()), QByteArray());
        QCOMPARE(findLeak("program errors", server.standardError()), QByteArray());
        QCOMPARE(findLeak("simulator", sim.output()), QByteArray());
        QCOMPARE(findLeak("accounts file", fileBytes(dir.path() + QStringLiteral("hsaccounts.txt"))),
                 QByteArray());
        QCOMPARE(findLeak("pages", pages), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
