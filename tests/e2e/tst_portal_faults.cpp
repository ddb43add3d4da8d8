#include "router/TrafficLog.h"
#include "server/VarnelServer.h"
#include "tests/support/FakeRouter.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/PortalRig.h"
#include "tests/support/RawSocket.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

using namespace varnel;
using namespace varnel::test;
using namespace std::chrono_literals;
using Col = AccountTable::Column;

namespace {

// Generous: an ASan build on a loaded machine still answers a page from memory well within this.
constexpr int kPromptMs = 2000;
const QByteArray kSeparator = TrafficLog::separatorLine();

bool portalAnswers(quint16 port)
{
    const HttpAnswer answer = HttpProbe(port).get("/platform?mac=alive", kPromptMs);
    return answer.complete && answer.status.endsWith("200 OK") && answer.body.contains("value=\"alive\"");
}

// How a malformed request ends on the client's side.
enum class Ending
{
    HalfClose, // stop sending; the server must answer what it owes and close
    Reset,     // vanish with a reset
    Wait,      // keep sending side open; the server must answer and close on its own
};

struct Malformed
{
    QByteArray bytes;
    Ending ending = Ending::HalfClose;
    QByteArrayList statuses; // the status codes the answer may carry; empty: any answer, or none
};

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// A thousand requests no browser sends, always the same ones (fixed seed).
std::vector<Malformed> malformedRequests()
{
    QRandomGenerator random(20240611);
    std::vector<Malformed> cases;
    const QByteArray tails[] = {"\r\n\r\n", "\n\n", "", "\r\n"};
    for (int i = 0; i < 400; ++i) // random bytes, some shaped like a request
        cases.push_back({(i % 2 ? QByteArray("GET /") : QByteArray()) +
                             randomBytes(random, 1 + random.bounded(3000)) + tails[i % 4],
                         i % 5 == 0 ? Ending::Reset : Ending::HalfClose,
                         {}});
    const QByteArray methods[] = {"FOO",     "PUT",   "DELETE", "OPTIONS", "TRACE",
                                  "CONNECT", "PATCH", "get!",   "G\x01T",  "\xff\xfe"};
    for (int i = 0; i < 100; ++i)
        cases.push_back(
            {methods[i % 10] + " /platform?x=" + QByteArray::number(i) + " HTTP/1.1\r\nHost: h\r\n\r\n",
             Ending::Wait, i % 10 < 8 ? QByteArrayList{"501"} : QByteArrayList{"400", "501"}});
    for (int i = 0; i < 100; ++i) { // NUL bytes in every part of a request
        QByteArray request =
            "GET /platform?mac=n" + QByteArray::number(i) + " HTTP/1.1\r\nHost: h\r\nX-A: b\r\n\r\n";
        request.insert(random.bounded(request.size() - 4), '\0');
        cases.push_back({request, Ending::HalfClose, {}});
    }
    for (int i = 0; i < 100; ++i) // a request line over 64 KiB, no line end yet
        cases.push_back(
            {"GET /" + QByteArray(65536 + 10 + random.bounded(4000), 'a'), Ending::Wait, {"414"}});
    for (int i = 0; i < 50; ++i) // one header line over 64 KiB
        cases.push_back({"GET / HTTP/1.1\r\nX-Big: " + QByteArray(65536 + 10 + random.bounded(4000), 'b'),
                         Ending::Wait,
                         {"431"}});
    for (int i = 0; i < 10; ++i) // headers over 1 MiB in all, each line short
        cases.push_back(
            {"GET / HTTP/1.1\r\n" + QByteArray("X-Many: " + QByteArray(990, 'c') + "\r\n").repeated(1100),
             Ending::Wait,
             {"431"}});
    for (int i = 0; i < 100; ++i) { // half a request, then gone
        const QByteArray whole = "GET /login?userlogin=USER1&userpass=x&mac=h" + QByteArray::number(i) +
                                 " HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
        cases.push_back({whole.first(1 + random.bounded(whole.size() - 2)),
                         i % 2 ? Ending::Reset : Ending::HalfClose,
                         {}});
    }
    const QByteArray odd[] = {
        "\r\n\r\n",
        "GET\r\n\r\n",
        "GET /platform HTTP/9.9\r\n\r\n",
        "GET  \t /platform \t HTTP/1.1 \t\r\n\r\n",
        "GET /platform HTTP/1.1\r\nConnection: keep-alive\r\n\r\nGARBAGE\x00\xff\r\n\r\n",
        "GET /platform HTTP/1.1\rHost: h\r\r",
        "GET /platform HTTP/1.1\r\n: no name\r\n\r\n",
        "POST /platform HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc",
        "POST /platform HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET /%%%%%%%%%% HTTP/1.1\r\n\r\n",
        "GET /platform?" + QByteArray(60000, '%') + " HTTP/1.1\r\n\r\n",
        "HEAD /../../../../etc/passwd HTTP/1.1\r\n\r\n",
        QByteArray(5000, '\n'),
        QByteArray(5000, ' ') + "\r\n\r\n",
    };
    for (int i = 0; cases.size() < 1000; ++i)
        cases.push_back({odd[i % std::size(odd)], i % 3 == 0 ? Ending::Reset : Ending::HalfClose, {}});
    return cases;
}

QByteArray statusCode(const QByteArray& answer)
{
    const qsizetype space = answer.indexOf(' ');
    return space < 0 ? QByteArray() : answer.mid(space + 1, 3);
}

// Accounts with known passwords, for logins in this process.
struct Rig : PortalRig
{
    Rig() : PortalRig({{"USER1", "pw-one"}, {"USER2", "pw-two"}, {"USER3", "pw-three"}}) {}
};

enum class RouterVerdict
{
    Admits,
    Refuses,
    NeverAnswers,
};

} // namespace

Q_DECLARE_METATYPE(RouterVerdict)

// Whatever browsers send, the portal keeps serving, and nobody else's request is lost.
class TestPortalFaults : public QObject
{
    Q_OBJECT

    TempProgramDir m_dir;
    FakeRouter m_router;
    std::unique_ptr<ServerProcess> m_server;

    quint16 port() const { return m_server->port(); }

private slots:
    void initTestCase()
    {
        m_dir.copyShippedWww();
        writeAccountsFile(m_dir.path() + QStringLiteral("hsaccounts.txt"), {{"USER1", "pw-one"}});
        m_router.setHandler([](const QByteArray&) {
            return FakeRouter::xmlReply("<AddUser><Status>Refused</Status></AddUser>");
        });
        m_server = std::make_unique<ServerProcess>(m_dir.path(), m_router.url());
        QVERIFY2(m_server->start(), m_server->errorText().constData());
    }

    void cleanup()
    {
        QVERIFY2(m_server->isRunning(), m_server->errorText().constData());
        QCOMPARE(m_server->reportedProblems(), QByteArray());
    }

    void thousandMalformedRequests()
    {
        const std::vector<Malformed> cases = malformedRequests();
        QCOMPARE(cases.size(), size_t{1000});
        int answered = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Malformed& request = cases[i];
            const QByteArray label = "case " + QByteArray::number(qulonglong(i));
            RawSocket socket(port());
            QVERIFY2(socket.isOpen(), label.constData());
            socket.sendAll(request.bytes);
            if (request.ending == Ending::Reset) {
                socket.reset();
            } else {
                if (request.ending == Ending::HalfClose)
                    socket.shutdownWrite();
                const RawSocket::Received received = socket.readUntilClosed(10000);
                // Every connection is released: nothing a peer does keeps one for ever.
                QVERIFY2(received.closedByPeer, label.constData());
                if (!request.statuses.isEmpty())
                    QVERIFY2(request.statuses.contains(statusCode(received.bytes)),
                             (label + ": " + received.bytes.left(200)).constData());
                if (!received.bytes.isEmpty()) {
                    ++answered;
                    QVERIFY2(received.bytes.startsWith("HTTP/"),
                             (label + ": " + received.bytes.left(200)).constData());
                }
            }
            if (i % 100 == 99)
                QVERIFY2(portalAnswers(port()), (label + ": " + m_server->errorText()).constData());
        }
        QVERIFY(answered >= 260); // 501, 414 and 431 alone are 260
        QVERIFY(portalAnswers(port()));
    }

    // One connection that pipelines wrong-password logins (a password check each) takes turns with the
    // others: a second browser is answered at once, and the first gets all its pages in order.
    void pipelinedLoginsTakeTurns()
    {
        constexpr int kLogins = 200;
        QByteArray logins;
        for (int i = 0; i < kLogins; ++i)
            logins += "GET /login?userlogin=USER1&userpass=wrong&mac=turn" + QByteArray::number(i) +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
        RawSocket busy(port());
        QVERIFY(busy.sendAll(logins));
        QByteArray pages = busy.readUntil("value=\"turn0\"", 10000).bytes;
        QVERIFY(pages.contains("value=\"turn0\""));

        // An ordering, not a time: the second browser is answered while the pipeline still has most of
        // its password checks ahead of it (each costs a whole turn), whatever the machine's load.
        HttpProbe other(port());
        const HttpAnswer answer = other.get("/platform?mac=other", 60000);
        QVERIFY(answer.complete && answer.body.contains("value=\"other\""));
        pages += busy.readUntilClosed(0).bytes;
        const QByteArray half = "value=\"turn" + QByteArray::number(kLogins / 2) + "\"";
        QVERIFY2(!pages.contains(half), "the second browser waited for half the pipeline");

        const QByteArray last = "value=\"turn" + QByteArray::number(kLogins - 1) + "\"";
        if (!pages.contains(last))
            pages += busy.readUntil(last, 60000).bytes;
        qsizetype at = -1;
        for (int i = 0; i < kLogins; ++i) {
            const qsizetype next = pages.indexOf("value=\"turn" + QByteArray::number(i) + "\"", at + 1);
            QVERIFY2(next > at, QByteArray::number(i).constData());
            at = next;
        }
    }

    // Five hundred browsers that send a byte a second hold the portal up for nobody; when their
    // requests are whole, each gets its own page.
    void fiveHundredSlowClients()
    {
        constexpr int kClients = 500;
        constexpr int kSlowBytes = 5;
        if (raiseOpenFileLimit(2 * kClients + 200) < 2 * kClients + 200)
            QSKIP("the open-file limit is too low for 500 clients");
        // In groups of five, each followed by an answered probe that shows they were accepted.
        std::vector<RawSocket> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back(port());
            QVERIFY2(clients.back().isOpen(), QByteArray::number(i).constData());
            if (i % 5 == 4)
                QVERIFY2(portalAnswers(port()), m_server->errorText().constData());
        }
        auto request = [](int i) {
            return "GET /platform?mac=slow" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        };
        for (int second = 0; second < kSlowBytes; ++second) {
            for (int i = 0; i < kClients; ++i)
                QVERIFY(clients[size_t(i)].sendAll(request(i).mid(second, 1)));
            // The pace of the load, not a wait for a result: other browsers are served throughout.
            const QDeadlineTimer nextByte(1000);
            int served = 0;
            while (!nextByte.hasExpired()) {
                QVERIFY2(portalAnswers(port()), m_server->errorText().constData());
                ++served;
            }
            QVERIFY(served > 0);
        }
        for (int i = 0; i < kClients; ++i)
            QVERIFY(clients[size_t(i)].sendAll(request(i).mid(kSlowBytes)));
        for (int i = 0; i < kClients; ++i) {
            const QByteArray mine = "value=\"slow" + QByteArray::number(i) + "\"";
            const RawSocket::Received page = clients[size_t(i)].readUntil(mine, 20000);
            QVERIFY2(page.bytes.startsWith("HTTP/1.1 200 OK") && page.bytes.contains(mine),
                     (QByteArray::number(i) + ": " + page.bytes.left(200)).constData());
        }
        QVERIFY(portalAnswers(port()));
    }

    // Browsers that leave while their login waits for the router: the router's verdict still reaches
    // the table, nothing is sent to the gone connections, and the portal goes on.
    void browsersVanishDuringTheRouterCall_data()
    {
        QTest::addColumn<RouterVerdict>("verdict");
        QTest::addColumn<bool>("stopPortal");
        QTest::addColumn<QByteArray>("status");
        // Held answers go to one waiting login only: FakeRouter loses the answer of an inner call held
        // and released while outer calls wait in the same thread (a separate router process does not).
        QTest::addColumn<int>("logins");
        QTest::newRow("admitted") << RouterVerdict::Admits << false << QByteArray(" Online") << 1;
        QTest::newRow("refused") << RouterVerdict::Refuses << false << QByteArray(" Offline") << 1;
        QTest::newRow("router never answers, three waiting")
            << RouterVerdict::NeverAnswers << false << QByteArray(" Offline") << 3;
        QTest::newRow("portal stopped, admitted")
            << RouterVerdict::Admits << true << QByteArray(" Online") << 1;
    }
    void browsersVanishDuringTheRouterCall()
    {
        QFETCH(RouterVerdict, verdict);
        QFETCH(bool, stopPortal);
        QFETCH(QByteArray, status);
        QFETCH(int, logins);

        Rig rig;
        // Three password checks run inside the first call's wait: only the silent router gets a short limit.
        if (verdict == RouterVerdict::NeverAnswers)
            rig.server.router().setTimeLimit(400ms);
        const QByteArray replyStatus = verdict == RouterVerdict::Admits ? "Logged In" : "Refused";
        rig.router.setHandler([&](const QByteArray&) {
            return FakeRouter::xmlReply("<AddUser><Status>" + replyStatus + "</Status></AddUser>");
        });
        rig.router.setMode(verdict == RouterVerdict::NeverAnswers ? FakeRouter::Mode::NeverAnswer
                                                                  : FakeRouter::Mode::Hold);
        const QByteArrayList users = QByteArrayList{"USER1", "USER2", "USER3"}.first(logins);
        const QByteArrayList passwords = {"pw-one", "pw-two", "pw-three"};
        std::vector<std::unique_ptr<HttpProbe>> browsers;
        // Runs inside the innermost login's wait, once all three wait for the router.
        QObject::connect(&rig.router, &FakeRouter::requestReceived, &rig.router, [&] {
            if (rig.router.paths().size() != users.size())
                return;
            for (const auto& browser : browsers)
                browser->close();
            if (stopPortal)
                rig.server.StopPortal();
            QMetaObject::invokeMethod(&rig.router, &FakeRouter::releaseHeld, Qt::QueuedConnection);
        });
        for (qsizetype i = 0; i < users.size(); ++i) {
            browsers.push_back(std::make_unique<HttpProbe>(rig.port()));
            browsers.back()->send("GET /login?userlogin=" + users[i] + "&userpass=" + passwords[i] +
                                  "&mac=0a:1b:2c:3d:4e:0" + QByteArray::number(i) + "&ip=10.0.0." +
                                  QByteArray::number(i) + " HTTP/1.1\r\nHost: h\r\n\r\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.server.responseLog().lines().count(kSeparator), users.size(), 20000);

        for (int row = 1; row <= logins; ++row) {
            QCOMPARE(rig.server.table().cell(Col::Status, row), status);
            QCOMPARE(rig.server.table().cell(Col::Ip, row),
                     status == " Online" ? "10.0.0." + QByteArray::number(row - 1) : QByteArray());
        }
        const QByteArrayList requests = rig.server.requestLog().lines();
        QCOMPARE(requests.size(), 4 * logins);
        QCOMPARE(std::count_if(requests.begin(), requests.end(),
                               [](const QByteArray& line) { return line.contains("/adduser?"); }),
                 logins);
        QVERIFY(!rig.server.requestLog().text().contains("pw-"));
        if (stopPortal) {
            QVERIFY(!rig.server.isListening());
            rig.server.StartPortal();
        }
        QVERIFY(portalAnswers(rig.port()));
        // A second login of an account the router admitted is refused as in use.
        rig.router.setMode(FakeRouter::Mode::Answer);
        const HttpAnswer again =
            HttpProbe(rig.port()).get("/login?userlogin=USER1&userpass=pw-one&mac=m&ip=i");
        QCOMPARE(again.body.contains("This account is already used"), status == " Online");
    }
};

QTEST_GUILESS_MAIN(TestPortalFaults)
#include "tst_portal_faults.moc"
