/*
 * Drives the portal over real loopback connections: tests send raw HTTP text through a probe
 * client and compare the bytes that come back and, in many cases, the traffic log. A new program
 * directory, settings, log, templates, dispatcher and listener are built for each test row, and
 * the dispatcher reaches the listener as a hook. A GET that reaches the hook is logged and matched
 * against the two configured paths, then answered with the filled login template, by the login
 * route or from the static documents. Some tests change settings or install a login route after
 * setup, before their first request.
 */
#include "core/TSettings.h"
#include "platform/http/HttpConnection.h"
#include "platform/http/HttpListener.h"
#include "portal/PageTemplates.h"
#include "portal/PortalDispatch.h"
#include "portal/SendPortalPage.h"
#include "router/TrafficLog.h"
#include "server/PortalControl.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QEventLoop>
#include <QTest>

#include <memory>

using namespace varnel;
using varnel::test::HttpProbe;

namespace {

// Each placeholder sits behind its own label, so a value put in the wrong place shows up in a
// comparison. The text has no line end: the portal page is expected to gain a CR LF that the raw
// static copy does not have.
const QByteArray loginTemplate = "mac=%mac% ip=%ip% dev=%device% id=%identity% link=%linkorig% "
                                 "err=[#error-message#] login=%login%";

QByteArray portalAnswer(const QByteArray& version, const QByteArray& page)
{
    // The length is counted from the page given, so callers must include the closing CR LF. The
    // empty login page, for example, is 43 characters plus 2, giving Content-Length: 45.
    return version + " 200 OK\r\nContent-Type: text/html\r\nConnection: Keep-Alive\r\nContent-Length: " +
           QByteArray::number(page.size()) + "\r\n\r\n" + page;
}

// What the login template gives when the request carries no values. The login path is still filled
// in, because it does not come from the query.
QByteArray emptyLoginPage()
{
    return "mac= ip= dev= id= link= err=[] login=/login\r\n";
}

QByteArray bodyOf(const QByteArray& answer)
{
    // Cuts at the first blank line, so blank lines inside the body survive. Needs an answer with a
    // complete head: without a separator, indexOf gives -1 and the cut would fall at byte 3.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

class TestPortalDispatch : public QObject
{
    Q_OBJECT

private:
    // Declared in the order init builds them, since later objects are constructed from earlier
    // ones.
    std::unique_ptr<test::TempProgramDir> m_dir;
    std::unique_ptr<TSettings> m_settings;
    std::unique_ptr<TrafficLog> m_log;
    std::unique_ptr<PageTemplates> m_templates;
    std::unique_ptr<PortalDispatch> m_dispatch;
    std::unique_ptr<HttpListener> m_listener;
    std::unique_ptr<PortalControl> m_portal;
    // Query strings seen by the login route of the routing test. Qt Test uses one object for all
    // rows, so init has to empty the list.
    QList<QByteArray> m_loginCalls;

    quint16 port() const { return m_listener->serverPort(); }

    QByteArray firstLogLine() const
    {
        // An empty log yields a marker text, so a comparison fails with something readable instead
        // of asking for a line that is not there.
        return m_log->lineCount() > 0 ? m_log->line(0) : QByteArray("(nothing)");
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so settings, log
    // lines and routes do not carry over from one row to the next.
    void init()
    {
        m_dir = std::make_unique<test::TempProgramDir>();
        m_dir->writeFile(QStringLiteral("www/hslogin.html"), loginTemplate);
        m_dir->writeFile(QStringLiteral("www/hswelcome.html"), "welcome %user%");
        m_dir->writeFile(QStringLiteral("www/index.html"), "<p>home</p>");
        m_settings = std::make_unique<TSettings>();
        m_log = std::make_unique<TrafficLog>();
        m_templates = std::make_unique<PageTemplates>(*m_settings);
        // Has to come after the template files are written. Templates that were never loaded give
        // an empty page, as emptyTemplateGivesEmptyPage shows.
        m_templates->LoadTemplates(m_dir->path());
        m_dispatch = std::make_unique<PortalDispatch>(*m_settings, *m_log, *m_templates);
        m_loginCalls.clear();
        m_listener = std::make_unique<HttpListener>();
        // Set before the portal starts, so even the first connection finds the dispatcher in
        // place.
        m_listener->setHook(m_dispatch->hook());
        m_portal = std::make_unique<PortalControl>(*m_listener, m_dir->path(), 0);
        m_portal->setListenAddress(QHostAddress(QHostAddress::LocalHost));
        m_portal->StartPortal();
    }

    // Runs after each row, also after a failed one. Objects go in the reverse order of init: the
    // listener before the dispatcher its hook belongs to, and the dispatcher before the settings,
    // log and templates it was built with.
    void cleanup()
    {
        m_portal.reset();
        m_listener.reset();
        m_dispatch.reset();
        m_templates.reset();
        m_log.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void redirectRouteAnswersLoginPage()
    {
        HttpProbe client(port());
        // Covers escapes with capital and small hex digits (%3A and %3a both give a colon), a plus
        // read as a blank, and an identity that decodes to hs<1>.
        client.send("GET /platform?mac=AA%3ABB%3acc&ip=192.0.2.5&device=My+Phone&identity=hs%3C1%3E"
                    "&link-orig=http%3A%2F%2Fx%2F HTTP/1.1\r\nConnection: close\r\n\r\n");
        // Decoding comes before HTML escaping: %3C1%3E becomes <1> and then &lt;1&gt;. Escaping
        // first would leave live angle brackets in the page.
        const QByteArray page =
            "mac=AA:BB:cc ip=192.0.2.5 dev=My Phone id=hs&lt;1&gt; link=http://x/ err=[] login=/login\r\n";
        QCOMPARE(client.takeAnswer(), portalAnswer("HTTP/1.1", page));
        // The page keeps the connection open, whatever the request asked.
        client.send("GET /platform HTTP/1.0\r\n\r\n");
        // Reuses the same connection, which works only if the first answer left it open despite
        // the request's Connection: close.
        QCOMPARE(client.takeAnswer(), portalAnswer("HTTP/1.0", emptyLoginPage()));
        QVERIFY(!client.isClosed());
    }

    // The page's head repeats the request's version, however long it is.
    void pageHeadRepeatsTheVersion_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("1.1") << QByteArray("HTTP/1.1");
        QTest::newRow("unknown") << QByteArray("HTTP/7.3");
        // A version of 307 bytes, which must come back whole and not cut.
        QTest::newRow("longer than the head's room") << "HTTP/1." + QByteArray(300, '1');
    }

    void pageHeadRepeatsTheVersion()
    {
        QFETCH(QByteArray, version);
        HttpProbe client(port());
        // The literal already ends in HTTP, so the first four bytes of the version are skipped:
        // HTTP/7.3 adds /7.3 and the request line ends in HTTP/7.3.
        client.send("GET /platform?mac=M HTTP" + version.mid(4) + "\r\nConnection: close\r\n\r\n");
        const QByteArray page = "mac=M ip= dev= id= link= err=[] login=/login\r\n";
        QCOMPARE(client.takeAnswer(), portalAnswer(version, page));
    }

    void valuesHoldingPlaceholdersAreNotFilledAgain()
    {
        // Each value names the next placeholder five times: filled again, the page would hold 5^4 links.
        const QByteArray link = "http://h/" + QByteArray(100, 'x');
        // %25 decodes to a percent sign, so (%25ip%25) arrives as (%ip%), which looks just like a
        // template placeholder. The link value ends in the error marker for the same purpose.
        const QByteArray target = "/platform?mac=" + QByteArray("(%25ip%25)").repeated(5) +
                                  "&ip=" + QByteArray("(%25device%25)").repeated(5) +
                                  "&device=" + QByteArray("(%25identity%25)").repeated(5) +
                                  "&identity=" + QByteArray("(%25linkorig%25)").repeated(5) +
                                  "&link-orig=" + link + "#error-message#";
        HttpProbe client(port());
        client.send("GET " + target + " HTTP/1.0\r\n\r\n");
        // The placeholders brought in by values stay as plain text. The template's own error
        // marker is emptied, giving err=[], while the one inside the link value remains.
        const QByteArray page = "mac=" + QByteArray("(%ip%)").repeated(5) +
                                " ip=" + QByteArray("(%device%)").repeated(5) +
                                " dev=" + QByteArray("(%identity%)").repeated(5) +
                                " id=" + QByteArray("(%linkorig%)").repeated(5) + " link=" + link +
                                "#error-message# err=[] login=/login\r\n";
        QCOMPARE(client.takeAnswer(), portalAnswer("HTTP/1.0", page));
    }

    // The rows pin the matching rule: blanks around a setting are dropped, the path is taken as
    // received without decoding, and the two must then be equal apart from ASCII case. A mere
    // prefix is not enough, so /platform/ and /platform.html go to the static documents.
    void routing_data()
    {
        QTest::addColumn<QByteArray>("redirPath");
        QTest::addColumn<QByteArray>("loginPath");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("route");
        const QByteArray redir = "/platform";
        const QByteArray login = "/login";
        const QString toRedirect = QStringLiteral("redirect");
        const QString toLogin = QStringLiteral("login");
        const QString toStatic = QStringLiteral("static");
        QTest::newRow("redirect") << redir << login << QByteArray("/platform?mac=1") << toRedirect;
        QTest::newRow("redirect in capitals") << redir << login << QByteArray("/PLATFORM") << toRedirect;
        QTest::newRow("slash added") << redir << login << QByteArray("/platform/") << toStatic;
        QTest::newRow("suffix added") << redir << login << QByteArray("/platform.html") << toStatic;
        QTest::newRow("letter escaped") << redir << login << QByteArray("/pl%61tform") << toStatic;
        QTest::newRow("setting with blanks")
            << QByteArray(" \t/platform  ") << login << QByteArray("/platform") << toRedirect;
        QTest::newRow("login") << redir << login << QByteArray("/LOGIN?userlogin=a") << toLogin;
        QTest::newRow("login setting with blanks")
            << redir << QByteArray("  /login ") << QByteArray("/login") << toLogin;
        // With both settings equal, the redirect path wins over the login path.
        QTest::newRow("same path in both") << login << login << QByteArray("/login") << toRedirect;
        // The setting shrinks to nothing and the target has nothing before its question mark, so
        // empty equals empty and the redirect route is taken. In the next row the path is a slash,
        // which is not empty, so it does not match.
        QTest::newRow("empty setting, empty path")
            << QByteArray("  ") << login << QByteArray("?mac=1") << toRedirect;
        QTest::newRow("empty setting, root") << QByteArray("") << login << QByteArray("/") << toStatic;
        // In Windows-1252 these two bytes are the small and capital form of one letter, yet paths
        // fold ASCII letters only.
        QTest::newRow("non-ASCII not folded")
            << QByteArray("/caf\xe9") << login << QByteArray("/CAF\xc9") << toStatic;
        QTest::newRow("other") << redir << login << QByteArray("/index.html") << toStatic;
    }
    void routing()
    {
        QFETCH(QByteArray, redirPath);
        QFETCH(QByteArray, loginPath);
        QFETCH(QByteArray, target);
        QFETCH(QString, route);
        // Changed after the dispatcher was built, so these rows also rely on the paths being read
        // from the shared settings when a request arrives.
        m_settings->RedirPath = redirPath;
        m_settings->LoginPath = loginPath;
        // Records its query and sends a body of its own, so the body alone tells which route ran.
        m_dispatch->setLoginRoute([this](HttpConnection& client, const QByteArray& params) {
            m_loginCalls.append(params);
            SendPortalPage(client, "login route");
        });
        HttpProbe client(port());
        client.send("GET " + target + " HTTP/1.0\r\n\r\n");
        const QByteArray body = bodyOf(client.takeAnswer());
        if (route == QLatin1String("redirect")) {
            QVERIFY(body.startsWith("mac="));
            QVERIFY(m_loginCalls.isEmpty());
        } else if (route == QLatin1String("login")) {
            QCOMPARE(body, QByteArray("login route"));
            QCOMPARE(m_loginCalls.size(), 1);
        } else {
            // The rows lead to different static paths, so this branch checks only that neither
            // portal page came back.
            QVERIFY(!body.startsWith("mac="));
            QVERIFY(body != "login route");
            QVERIFY(client.waitClosed()); // static answers to HTTP/1.0 end the connection
        }
        // One request writes two lines: the URL and a separator.
        QCOMPARE(m_log->lineCount(), 2); // static documents are logged too
    }

    // A line is a fixed prefix, the path as received, a question mark even when there is no query,
    // then the query as received. The one change is the userpass value, which becomes eight stars
    // whatever its length, so an empty password looks like any other.
    void logLine_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("no query") << QByteArray("/platform")
                                  << QByteArray("http://<server address>/platform?");
        QTest::newRow("query as received")
            << QByteArray("/platform?mac=AA%3ABB&x=a+b")
            << QByteArray("http://<server address>/platform?mac=AA%3ABB&x=a+b");
        QTest::newRow("password masked")
            << QByteArray("/login?userlogin=bob&userpass=s3cr%20t&mac=1")
            << QByteArray("http://<server address>/login?userlogin=bob&userpass=********&mac=1");
        QTest::newRow("empty password masked")
            << QByteArray("/login?userpass=&ip=1")
            << QByteArray("http://<server address>/login?userpass=********&ip=1");
        QTest::newRow("name in capitals") << QByteArray("/login?USERPASS=x")
                                          << QByteArray("http://<server address>/login?USERPASS=********");
        QTest::newRow("static document")
            << QByteArray("/index.html") << QByteArray("http://<server address>/index.html?");
        QTest::newRow("path as received")
            << QByteArray("/a%20b/../c") << QByteArray("http://<server address>/a%20b/../c?");
    }
    void logLine()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, line);
        // The route writes to this local by reference. That holds because the single request is
        // answered before the function returns.
        QByteArray routeParams;
        m_dispatch->setLoginRoute([&](HttpConnection& client, const QByteArray& params) {
            routeParams = params;
            SendPortalPage(client, "x");
        });
        HttpProbe client(port());
        client.send("GET " + target + " HTTP/1.0\r\n\r\n");
        // Waiting for the answer first makes sure the request has been handled before the log is
        // read.
        QVERIFY(!client.takeAnswer().isEmpty());
        QCOMPARE(m_log->lines(), QByteArrayList({line, TrafficLog::separatorLine()}));
        // Only the log is masked: the route reads the query as received.
        if (target.startsWith("/login"))
            QCOMPARE(routeParams, target.mid(target.indexOf('?') + 1));
    }

    void onlyGetReachesTheHandler_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray body =
            "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>404 Not Found</H1>"
            "The requested URL /platform was not found on this server.<P></BODY></HTML>\r\n";
        // Both methods get the same head. For HEAD the length still names the size of the body,
        // which is not sent.
        const QByteArray head = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n";
        // Seven bytes of body match the stated length, so the request is complete and is refused
        // for its method alone.
        QTest::newRow("post") << QByteArray("POST /platform HTTP/1.0\r\nContent-Length: 7\r\n\r\nmac=A&b")
                              << head + body;
        QTest::newRow("head") << QByteArray("HEAD /platform?mac=1 HTTP/1.0\r\n\r\n") << head;
    }
    void onlyGetReachesTheHandler()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        HttpProbe client(port());
        client.send(request);
        // Waiting for the close before looking means pending holds everything that was sent, so a
        // body wrongly sent after a HEAD answer would show.
        QVERIFY(client.waitClosed());
        QCOMPARE(client.pending(), answer);
        // A refused method leaves no trace in the log, unlike a static document.
        QCOMPARE(m_log->lineCount(), 0);
    }

    void requestWithoutVersion()
    {
        HttpProbe client(port());
        client.send("GET /platform\r\n\r\n");
        // A request line without a version is answered as HTTP/1.0. The connection stays open, and
        // the next request on it is answered with its own version.
        QCOMPARE(client.takeAnswer(), portalAnswer("HTTP/1.0", emptyLoginPage()));
        client.send("GET /platform?ip=1 HTTP/1.1\r\n\r\n");
        QVERIFY(client.takeAnswer().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void loginTemplateServedRaw()
    {
        HttpProbe client(port());
        client.send("GET /hslogin.html HTTP/1.0\r\n\r\n");
        QVERIFY(client.waitClosed());
        // Asked for by file name, the template is an ordinary static document: placeholders stay
        // unfilled and no line end is added.
        QCOMPARE(bodyOf(client.pending()), loginTemplate);
        QCOMPARE(firstLogLine(), QByteArray("http://<server address>/hslogin.html?"));
    }

    // No login route is installed here, so the login path falls back to the login page, filled
    // from the query like the redirect path.
    void loginPathWithoutRouteAnswersLoginPage()
    {
        HttpProbe client(port());
        client.send("GET /login?mac=M HTTP/1.1\r\n\r\n");
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("mac=M ip= dev= id= link= err=[] login=/login\r\n"));
    }

    void emptyTemplateGivesEmptyPage()
    {
        PageTemplates unloaded(*m_settings);
        PortalDispatch dispatch(*m_settings, *m_log, unloaded);
        // Replaces the hook set by init. Settings and log are still the shared ones; only the
        // templates are unloaded.
        m_listener->setHook(dispatch.hook());
        HttpProbe client(port());
        client.send("GET /platform HTTP/1.1\r\n\r\n");
        // An empty template gives a body of zero bytes, without the CR LF that other pages end
        // with.
        QCOMPARE(client.takeAnswer(), portalAnswer("HTTP/1.1", QByteArray()));
        // The local dispatcher ends with this function while the listener lives on until cleanup,
        // so the hook is taken back here.
        m_listener->setHook(nullptr);
    }

    // The login route waits (as for the router) while the browser leaves: nothing is sent, nothing breaks,
    // and other browsers are served meanwhile.
    void browserLeavesWhileLoginWaits()
    {
        auto leaving = std::make_unique<HttpProbe>(port());
        bool stillOpen = true;
        QByteArray servedMeanwhile;
        // Starts at a value other than the one waited for. The route sets it last, so once it
        // changes the other captured results are ready too.
        THttpGetFlag flagsAfter = THttpGetFlag::hgSendDoc;
        m_dispatch->setLoginRoute([&](HttpConnection& client, const QByteArray&) {
            // The second browser is served from inside the first one's route, so the dispatcher
            // must cope with being entered again before the first call has returned.
            HttpProbe other(port());
            other.send("GET /platform?mac=B HTTP/1.0\r\n\r\n");
            servedMeanwhile = bodyOf(other.takeAnswer());
            QEventLoop wait;
            // Connected before the browser closes, so the signal cannot be missed and the loop is
            // sure to end.
            QObject::connect(&client, &HttpConnection::closed, &wait, &QEventLoop::quit);
            leaving->close();
            wait.exec();
            stillOpen = client.isOpen();
            // The connection is already closed here. The page goes nowhere, but the flag must
            // still say that the route has dealt with the answer itself.
            SendPortalPage(client, "welcome");
            flagsAfter = client.flags();
        });
        leaving->send("GET /login?userlogin=a&userpass=b HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(flagsAfter, THttpGetFlag::hgWillSendMySelf);
        QVERIFY(!stillOpen);
        QCOMPARE(servedMeanwhile, QByteArray("mac=B ip= dev= id= link= err=[] login=/login\r\n"));
        QCOMPARE(leaving->pending(), QByteArray());
        // Connections are dropped from the event loop some time after closing, hence the retrying
        // comparison.
        QTRY_COMPARE(m_listener->connectionCount(), 0);
        // Two requests, the waiting login and the one served meanwhile, at two lines each.
        QCOMPARE(m_log->lineCount(), 4);
    }
};

// Runs with a core application, which supplies the event loop sockets need without a display. The
// moc include after it is required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestPortalDispatch)
#include "tst_portaldispatch.moc"
