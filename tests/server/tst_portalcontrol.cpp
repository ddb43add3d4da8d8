/*
 * Starts and stops a portal over real loopback sockets and checks the result from both ends.
 * StartPortal and StopPortal act on the HttpListener passed in, so the tests read its port, folder
 * and connection count, while HttpProbe clients see what arrives on the wire. The program folder
 * is shared and filled once in initTestCase, but each test makes its own listener and portal. The
 * listener is declared first, so it outlives the portal that works on it.
 */
#include "core/Error.h"
#include "platform/http/HttpConnection.h"
#include "platform/http/HttpListener.h"
#include "server/PortalControl.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <deque>

using namespace varnel;
using varnel::test::HttpProbe;

class TestPortalControl : public QObject
{
    Q_OBJECT

private:
    test::TempProgramDir m_dir;

    // Port 0 lets the system pick a free port, so callers read listener.serverPort() after the
    // start. The loopback address is set before the start and keeps the tests off the network.
    PortalControl loopbackPortal(HttpListener& listener, quint16 port = 0)
    {
        PortalControl portal(listener, m_dir.path(), port);
        portal.setListenAddress(QHostAddress(QHostAddress::LocalHost));
        return portal;
    }

private slots:
    void initTestCase() { m_dir.writeFile(QStringLiteral("www/index.html"), "<p>home</p>"); }

    void startServesTheProgramsWwwFolder()
    {
        HttpListener listener;
        PortalControl portal = loopbackPortal(listener);
        QVERIFY(!portal.isListening());
        portal.StartPortal();
        QVERIFY(portal.isListening());
        QCOMPARE(listener.docDir(), m_dir.path() + QStringLiteral("www"));
        QCOMPARE(listener.defaultDoc(), QByteArray("index.html"));
        HttpProbe client(listener.serverPort());
        // With HTTP/1.0 and no keep-alive the server closes after its reply, so waitClosed marks
        // the point where the whole reply is in.
        client.send("GET / HTTP/1.0\r\n\r\n");
        QVERIFY(client.waitClosed());
        QVERIFY(client.pending().endsWith("\r\n\r\n<p>home</p>"));
    }

    void startAndStopTwiceAreHarmless()
    {
        HttpListener listener;
        PortalControl portal = loopbackPortal(listener);
        portal.StopPortal();
        QVERIFY(!portal.isListening());
        portal.StartPortal();
        const quint16 port = listener.serverPort();
        HttpProbe client(port);
        // The listener accepts in the event loop, so the count has to be waited for.
        QTRY_COMPARE(listener.connectionCount(), 1);
        portal.StartPortal();
        // The portal was given port 0, so listening afresh could have moved it to another port.
        // The same port and the surviving connection show that the second start changed nothing.
        QCOMPARE(listener.serverPort(), port);
        QCOMPARE(listener.connectionCount(), 1);
        portal.StopPortal();
        portal.StopPortal();
        QVERIFY(!portal.isListening());
        QVERIFY(client.waitClosed());
        portal.StartPortal();
        QVERIFY(portal.isListening());
    }

    void failedStartIsReported()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
        HttpListener listener;
        PortalControl portal = loopbackPortal(listener, holder.serverPort());
        try {
            portal.StartPortal();
            QFAIL("the start should have failed");
        } catch (const Error& error) {
            QCOMPARE(
                error.text(),
                QStringLiteral("Cannot listen on port %1: Address already in use").arg(holder.serverPort()));
        }
        QVERIFY(!portal.isListening());
        portal.StopPortal(); // nothing to stop
        holder.close();
        // The same portal object starts once the port is free, so a failed start leaves nothing
        // behind that blocks the next.
        portal.StartPortal();
        QVERIFY(portal.isListening());
    }

    // Stopping cuts every connection at once, newest first, including one whose request waits in the hook.
    void stopAbortsEveryConnection()
    {
        HttpListener listener;
        PortalControl portal = loopbackPortal(listener);
        bool openAfterWait = true;
        bool hookDone = false;
        listener.setHook([&](HttpConnection& client) {
            QEventLoop wait;
            // Connected before the loop runs, and the stop is queued so that it happens inside
            // wait.exec(). If closed came before the loop was running, the quit would be lost and
            // the hook would never return.
            QObject::connect(&client, &HttpConnection::closed, &wait, &QEventLoop::quit);
            // The operator stops the portal while the request waits, as for a router reply.
            QMetaObject::invokeMethod(
                &wait, [&] { portal.StopPortal(); }, Qt::QueuedConnection);
            wait.exec();
            openAfterWait = client.isOpen();
            client.send("HTTP/1.0 200 OK\r\n\r\nlate");
            hookDone = true;
        });
        portal.StartPortal();
        const quint16 port = listener.serverPort();
        std::deque<HttpProbe> clients;
        for (int i = 0; i < 3; ++i) {
            clients.emplace_back(port);
            // Waiting for each connection in turn fixes the order in which they are accepted,
            // which the comparison of ids below relies on.
            QTRY_COMPARE(listener.connectionCount(), i + 1);
        }
        QSignalSpy aborted(&listener, &HttpListener::connectionAborted);
        // The waiting request belongs to the oldest connection, so newest first means that it is
        // cut last.
        clients[0].send("GET /wait HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(hookDone);
        QVERIFY(!openAfterWait);
        QVERIFY(!portal.isListening());
        QCOMPARE(aborted.size(), 3);
        QVERIFY(aborted[0][0].toULongLong() > aborted[1][0].toULongLong());
        QVERIFY(aborted[1][0].toULongLong() > aborted[2][0].toULongLong());
        for (HttpProbe& client : clients) {
            QVERIFY(client.waitClosed());
            // Not even the "late" reply, sent by the hook after the cut, reaches a client.
            QCOMPARE(client.pending(), QByteArray());
        }
        QTRY_COMPARE(listener.connectionCount(), 0);
        HttpProbe refused(port);
        QVERIFY(refused.waitClosed());
        QCOMPARE(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);
    }
};

// The application object made here gives the sockets their event loop without needing a display.
QTEST_GUILESS_MAIN(TestPortalControl)
#include "tst_portalcontrol.moc"
