#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "server/VarnelServer.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortalRig.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;
using Col = AccountTable::Column;

namespace {

// Generous: an ASan build on a loaded machine still answers a page from memory well within this.
constexpr int kPromptMs = 2000;
constexpr auto kShortLimit = 400ms;

const QByteArray kSeparator = TrafficLog::separatorLine();
const QByteArray kLogin =
    "/login?userlogin=USER1&userpass=Sesame1&mac=0a%3A1b%3A2c%3A3d%3A4e%3A5f&ip=192.0.2.9";
const QByteArray kEmptyMessage = "<p class=\"error\" role=\"alert\"></p>";

QByteArray addUserReply(const QByteArray& status)
{
    return FakeRouter::xmlReply("<?xml version=\"1.0\"?><AddUser><Status>" + status +
                                "</Status><Message>m</Message></AddUser>");
}

// Bytes that are no HTTP and hold no line end, NUL bytes included.
QByteArray garbage(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        do
            c = static_cast<char>(random.bounded(256));
        while (c == '\n' || c == '\r');
    }
    return bytes;
}

// The redirect route is served at once: the portal is alive and not stuck in a wait.
bool portalAnswers(quint16 port)
{
    const HttpAnswer answer = HttpProbe(port).get("/platform?mac=alive", kPromptMs);
    return answer.complete && answer.status.endsWith("200 OK") && answer.body.contains("value=\"alive\"");
}

qsizetype countStarting(const QByteArrayList& paths, QByteArrayView prefix)
{
    return std::count_if(paths.begin(), paths.end(),
                         [prefix](const QByteArray& p) { return p.startsWith(prefix); });
}

qsizetype entries(const TrafficLog& log)
{
    return log.lines().count(kSeparator);
}

// A portal in this process with the shipped pages, one account (USER1 / Sesame1) and a fake router.
struct Rig : PortalRig
{
    explicit Rig(const QByteArray& routerUrl = QByteArray()) : PortalRig({{"USER1", "Sesame1"}}, routerUrl)
    {
        server.router().setTimeLimit(kShortLimit);
    }
};

enum class Fault
{
    Down,
    NeverAnswers,
    ClosesMidReply,
    NotHttp,
    GarbageBody,
    HugeBody,
    RedirectsForever,
    OverlongHeaderLine,
    BadChunkSize,
};

} // namespace

Q_DECLARE_METATYPE(Fault)

// A router that misbehaves never takes the portal down, never holds it up for longer than the time
// limit, and leaves the account table and the logs as the failed call says.
class TestRouterFaults : public QObject
{
    Q_OBJECT

private slots:
    void loginMeetsAFaultyRouter_data()
    {
        QTest::addColumn<Fault>("fault");
        // The response-log entry the call leaves, without its separator.
        QTest::addColumn<QByteArray>("logged");
        // The router's reply text the login page shows (empty: the empty message).
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("routerRequests");

        const QByteArray halfBody = [] {
            const QByteArray whole = addUserReply("Logged In");
            const QByteArray half = whole.first(whole.size() / 2);
            return half.mid(half.indexOf("\r\n\r\n") + 4);
        }();
        QTest::newRow("down") << Fault::Down << QByteArray() << QByteArray() << 0;
        QTest::newRow("never answers") << Fault::NeverAnswers << QByteArray() << QByteArray() << 1;
        QTest::newRow("closes mid reply") << Fault::ClosesMidReply << halfBody << QByteArray() << 1;
        QTest::newRow("no http at all") << Fault::NotHttp << QByteArray() << QByteArray() << 1;
        QTest::newRow("garbage body") << Fault::GarbageBody << garbage(4096, 7) << QByteArray() << 1;
        QTest::newRow("50 MB body, past the bound") << Fault::HugeBody << QByteArray() << QByteArray() << 1;
        // Five relocations are followed; the sixth reply is the result.
        QTest::newRow("redirects forever")
            << Fault::RedirectsForever << QByteArray("<AddUser><Status>hop6</Status></AddUser>")
            << QByteArray("hop6") << 6;
        QTest::newRow("header line over 64 KiB")
            << Fault::OverlongHeaderLine << QByteArray() << QByteArray() << 1;
        QTest::newRow("bad chunk size") << Fault::BadChunkSize << QByteArray() << QByteArray() << 1;
    }
    void loginMeetsAFaultyRouter()
    {
        QFETCH(Fault, fault);
        QFETCH(QByteArray, logged);
        QFETCH(QByteArray, message);
        QFETCH(int, routerRequests);

        Rig rig(fault == Fault::Down ? refusedUrl() : QByteArray());
        int hops = 0;
        QByteArray hugeBody;
        switch (fault) {
        case Fault::Down:
            break;
        case Fault::NeverAnswers:
            rig.router.setMode(FakeRouter::Mode::NeverAnswer);
            break;
        case Fault::ClosesMidReply:
            rig.router.setMode(FakeRouter::Mode::CloseMidReply);
            rig.router.enqueueReply(addUserReply("Logged In"));
            break;
        case Fault::NotHttp:
            rig.router.enqueueReply(garbage(2048, 3));
            break;
        case Fault::GarbageBody:
            rig.router.enqueueReply(FakeRouter::rawReply("200 OK", QByteArray(), logged));
            break;
        case Fault::HugeBody: {
            // Lines of 1 KiB, so the log takes it as some fifty thousand lines.
            const QByteArray line = QByteArray(1023, 'x') + '\n';
            hugeBody = line.repeated(50 * 1024);
            hugeBody.chop(1);
            // Only the bound and one byte more are read (and logged); the call is refused.
            logged = hugeBody.first(kMaxRouterReplyBytes + 1);
            rig.router.enqueueReply(FakeRouter::rawReply("200 OK", QByteArray(), hugeBody, false));
            // The whole body must arrive: on a loaded sanitizer build 50 MB can take longer than the
            // short limit, and a call that runs out is read as empty.
            rig.server.router().setTimeLimit(std::chrono::seconds(25));
            break;
        }
        case Fault::RedirectsForever:
            rig.router.setHandler([&hops](const QByteArray&) {
                ++hops;
                return FakeRouter::rawReply(
                    "302 Found", "Location: /again" + QByteArray::number(hops) + "\r\n",
                    "<AddUser><Status>hop" + QByteArray::number(hops) + "</Status></AddUser>");
            });
            break;
        case Fault::OverlongHeaderLine:
            rig.router.enqueueReply(FakeRouter::rawReply(
                "200 OK", "X-Long: " + QByteArray(70000, 'a') + "\r\n", addUserReply("Logged In")));
            break;
        case Fault::BadChunkSize:
            rig.router.enqueueReply("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz-not-hex\r\n"
                                    "<AddUser><Status>Logged In</Status></AddUser>\r\n0\r\n\r\n");
            break;
        }

        HttpProbe browser(rig.port());
        const HttpAnswer page = browser.get(kLogin, 30000);
        QVERIFY(page.complete);
        QCOMPARE(page.status, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY2(page.body.contains("<p class=\"error\" role=\"alert\">" + message + "</p>"),
                 page.body.constData());
        QVERIFY(!page.body.contains("Welcome"));
        QCOMPARE(rig.router.paths().size(), routerRequests);

        QCOMPARE(rig.server.table().cell(Col::Status, 1), QByteArray(" Offline"));
        QCOMPARE(rig.server.table().cell(Col::Mac, 1), QByteArray());
        const QByteArrayList requests = rig.server.requestLog().lines();
        QCOMPARE(requests.size(), 4);
        QVERIFY(requests.at(0).endsWith(kLogin.sliced(1).replace("Sesame1", "********")));
        QVERIFY(requests.at(2).startsWith(rig.server.settings().RouterURL + "/adduser?macaddr=0a:1b:"));
        QCOMPARE(entries(rig.server.responseLog()), 1);
        if (fault == Fault::HugeBody)
            QCOMPARE(rig.server.responseLog().lineCount(), kMaxRouterReplyBytes / 1024 + 2);
        QCOMPARE(rig.server.responseLog().text(), logged + '\n' + kSeparator + '\n');

        QVERIFY(portalAnswers(rig.port()));
        // The same account logs in once the router behaves again.
        rig.server.settings().RouterURL = rig.router.url();
        rig.router.setMode(FakeRouter::Mode::Answer);
        rig.router.setHandler({});
        rig.router.enqueueReply(addUserReply("Logged In"));
        QVERIFY(HttpProbe(rig.port()).get(kLogin).body.contains("<h1>Welcome, USER1</h1>"));
        QCOMPARE(rig.server.table().cell(Col::Status, 1), QByteArray(" Online"));
    }

    // While a router call waits, the portal serves other browsers; the call gives up at the time limit.
    void portalServesWhileTheRouterSaysNothing()
    {
        Rig rig;
        rig.router.setMode(FakeRouter::Mode::NeverAnswer);
        HttpProbe waiting(rig.port());
        int servedDuringWait = 0;
        QObject::connect(&rig.router, &FakeRouter::requestReceived, &rig.router, [&] {
            // Runs inside the login's wait for the router.
            for (int i = 0; i < 3; ++i)
                servedDuringWait += portalAnswers(rig.port()) ? 1 : 0;
            if (entries(rig.server.responseLog()) != 0)
                servedDuringWait = -100; // the call ended before the others were served
        });
        const HttpAnswer page = waiting.get(kLogin, 30000);
        QCOMPARE(servedDuringWait, 3);
        QVERIFY(page.body.contains(kEmptyMessage));
        QCOMPARE(rig.server.responseLog().text(), '\n' + kSeparator + '\n');
    }

    // A tick is skipped while an earlier refresh still waits: never two list calls at once.
    void refreshSkipsTicksWhileWaiting()
    {
        Rig rig;
        rig.router.setMode(FakeRouter::Mode::NeverAnswer);
        rig.server.table().MarkOnline(1, "phone", "0a:1b:2c:3d:4e:5f", "192.0.2.9");
        int overlapping = 0;
        QObject::connect(&rig.router, &FakeRouter::requestReceived, &rig.router, [&] {
            if (rig.router.paths().size() - 1 != entries(rig.server.responseLog()))
                ++overlapping;
        });
        rig.server.refreshTimer().setIntervalMs(20);
        QTRY_VERIFY_WITH_TIMEOUT(entries(rig.server.responseLog()) >= 3, 20000);
        rig.server.refreshTimer().setIntervalMs(0);
        QCOMPARE(overlapping, 0);
        QVERIFY(rig.router.paths().size() <= entries(rig.server.responseLog()) + 1);
        QVERIFY(rig.router.paths().startsWith("/listusers"));
        // An empty list: the row goes offline.
        QCOMPARE(rig.server.table().cell(Col::Status, 1), QByteArray(" Offline"));
        QVERIFY(portalAnswers(rig.port()));
    }

    // The program as shipped, with its real limit of kRouterCallTimeLimit: a login during a router that
    // never answers gets the login page with the empty message once the limit has passed, the portal
    // answers meanwhile, and the refresh ticking every second does not pile up calls.
    void realTimeLimitInTheProgram()
    {
        FakeRouter router;
        router.setMode(FakeRouter::Mode::NeverAnswer);
        TempProgramDir dir;
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), {{"USER1", "Sesame1"}});
        ServerProcess server(dir.path(), router.url(), {QStringLiteral("--interval"), QStringLiteral("1")});
        QVERIFY2(server.start(), server.errorText().constData());

        QElapsedTimer clock;
        clock.start();
        HttpProbe browser(server.port());
        browser.send("GET " + kLogin + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(countStarting(router.paths(), "/adduser?") == 1, 10000);
        QVERIFY(portalAnswers(server.port()));
        QCOMPARE(browser.socket().bytesAvailable(), 0);

        const HttpAnswer page = browser.readAnswer(30000);
        const qint64 waited = clock.elapsed();
        QVERIFY2(page.complete, server.errorText().constData());
        QVERIFY(page.body.contains(kEmptyMessage));
        QVERIFY2(waited >= kRouterCallTimeLimit.count() - 500, QByteArray::number(waited).constData());
        // Ticks come every second; at most one list call was waiting beside the login at any time.
        QVERIFY2(countStarting(router.paths(), "/listusers") <= 2, router.paths().join(' ').constData());
        QVERIFY(portalAnswers(server.port()));
        QVERIFY(server.isRunning());
        QCOMPARE(server.reportedProblems(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestRouterFaults)
#include "tst_router_faults.moc"
