/*
 * Drives an HttpListener over loopback connections and checks its answers, their order, its limits
 * and time-outs, and how it behaves when descriptors or buffer memory run out. Before each test
 * init() builds a folder tree and a listener whose hook records the request in m_seen and then
 * calls the test's own m_onGet. The listener works in the test's thread, so it moves only while an
 * event loop runs; a hook that spins holds up everything. HttpProbe serves for whole answers,
 * plain sockets for cases where the kernel's view of the connection matters.
 */
#include "platform/http/HttpConnection.h"
#include "platform/http/HttpListener.h"
#include "platform/http/MimeTypes.h"
#include "tests/support/HostilePaths.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/RawSocket.h"
#include "tests/support/TempProgramDir.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <stdexcept>

using namespace varnel;
using varnel::test::HttpProbe;

namespace {

// A copy of what the connection reported on entry to the hook. The order of the members has to
// match the braces in init() that fill it.
struct SeenRequest
{
    QByteArray method, path, params, version;
    bool keepAlive = false;
    THttpGetFlag flags = THttpGetFlag::hgSendDoc;
};

// Builds the whole expected error answer, to be compared byte for byte. The path must come in
// escaped already. The head has no Connection line, unlike that of a document.
QByteArray statusForm(const QByteArray& version, const QByteArray& status, const QByteArray& escapedPath,
                      const QByteArray& tail)
{
    // Built before the head because Content-Length counts its bytes, including the closing line
    // end.
    const QByteArray body = "<HTML><HEAD><TITLE>" + status + "</TITLE></HEAD><BODY><H1>" + status +
                            "</H1>The requested URL " + escapedPath + tail + "<P></BODY></HTML>\r\n";
    return version + ' ' + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

QByteArray notFound(const QByteArray& version, const QByteArray& escapedPath)
{
    return statusForm(version, "404 Not Found", escapedPath, " was not found on this server.");
}

QByteArray forbidden(const QByteArray& version, const QByteArray& escapedPath)
{
    return statusForm(version, "403 Forbidden", escapedPath, " is Forbidden on this server.");
}

// The 4 added bytes keep the blank line in the head. The answer must contain one: without it
// indexOf() gives -1 and 3 bytes are left.
QByteArray headOf(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray statusLine(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// Returns everything after the first blank line, so further answers in the same bytes would be
// part of the result. Use it on a single answer or on what a closed connection left.
QByteArray bodyOf(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// What a hook sends when it answers by itself.
void answerFromHook(HttpConnection& client, const QByteArray& body)
{
    // Tells the listener that the answer comes from the hook, so that it does not send a document
    // for the same request as well.
    client.setFlags(THttpGetFlag::hgWillSendMySelf);
    // Keeps the connection open whatever the request asked for. The "/slow" request of the nested
    // loop test has no Connection header and would otherwise end the connection before the request
    // behind it is answered.
    client.setKeepAlive(true);
    client.send(client.version() + " 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n",
                body);
}

// What the socket holds now, without waiting.
QByteArray receivedNow(int fd)
{
    QByteArray got;
    char chunk[4096];
    ssize_t n;
    // Stops at an end of file, at an error and when nothing is waiting, without telling them
    // apart; peerEnd() is for callers that need to know.
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        got.append(chunk, n);
    return got;
}

// The two kinds of end are kept apart because the listener closes an idle connection in order but
// resets one that stops in the middle of a request.
enum class PeerEnd
{
    None,
    Orderly, // end of file
    Reset,
};

// How the peer has ended the connection so far, reading and dropping what it sent; without waiting.
PeerEnd peerEnd(int fd)
{
    char chunk[4096];
    for (;;) {
        // Bytes received earlier stand in front of the end in the socket's queue, so they have to
        // be read away before recv() can report it.
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0)
            return PeerEnd::Orderly;
        // Only "nothing there yet" counts as still open. Any other error, such as ECONNRESET, is
        // taken as a reset.
        return errno == EAGAIN || errno == EWOULDBLOCK ? PeerEnd::None : PeerEnd::Reset;
    }
}

// Whether the peer has closed the connection (end of file or reset), without waiting.
bool peerEnded(int fd)
{
    char byte;
    // Peeking leaves the byte in the queue. Unread data in front of an end therefore looks like an
    // open connection, so drain the socket with receivedNow() first.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// While it lives, this process's descriptor limit stands at its lowest free descriptor: every further
// descriptor fails with EMFILE.
class DescriptorsRunOut
{
public:
    // The limit is one above the highest number a descriptor may have. If dup() returns 17, then 0
    // to 16 are in use, and a limit of 17 leaves no number for the next one. Any failing step
    // leaves m_ok false, and nothing has been changed.
    DescriptorsRunOut()
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        const int lowestFree = ::dup(0);
        if (lowestFree < 0)
            return;
        ::close(lowestFree);
        // Only the soft limit is lowered. The hard limit stays as it was, so that a process
        // without privileges can raise the soft one again.
        rlimit full = m_saved;
        full.rlim_cur = rlim_t(lowestFree);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &full) == 0;
    }
    // A failing QVERIFY returns from the test at once; the destructor still puts the limit back,
    // so the tests after it are not affected.
    ~DescriptorsRunOut() { end(); }
    // Puts the limit back; whether it could.
    bool end()
    {
        // A second call does nothing and reports success, so a test can call end() itself and
        // leave the destructor to run later.
        if (!m_ok)
            return true;
        m_ok = false;
        return ::setrlimit(RLIMIT_NOFILE, &m_saved) == 0;
    }
    // A copy would restore the limit a second time, at a moment nobody chose.
    DescriptorsRunOut(const DescriptorsRunOut&) = delete;
    DescriptorsRunOut& operator=(const DescriptorsRunOut&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

} // namespace

class TestHttpListener : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempProgramDir> m_dir;
    std::unique_ptr<HttpListener> m_listener;
    // Empty means that the listener answers by itself. The tests often store lambdas that capture
    // their locals by reference, so it must not be called once the test has returned; init()
    // clears it before it makes the next listener.
    std::function<void(HttpConnection&)> m_onGet;
    QList<SeenRequest> m_seen;

    // Needs a living listener. A listener that is not listening reports port 0, so a test that
    // closes it has to note the port before.
    quint16 port() const { return m_listener->serverPort(); }

    // One request on a fresh connection; everything the server sends until it ends the connection.
    QByteArray exchange(const QByteArray& request)
    {
        HttpProbe client(port());
        client.send(request);
        // Waits for the server to end the connection, so the request must not ask for keep-alive.
        // If the connection stays open, the returned text cannot match an answer and shows the
        // reason in the failure message.
        if (!client.waitClosed())
            return QByteArrayLiteral("(still open)");
        return client.pending();
    }

    // Adds the same paths with the same expected answers for both settings of the path check, so
    // the two ways have to agree. The word in front makes the row names differ.
    void addTraversalRows(bool kernelCheck)
    {
        // The body is compared only for status 200, so the refused rows leave it empty.
        const QByteArray none;
        for (const test::HostilePath& hostile : test::hostilePaths())
            QTest::addRow("%s: %s", kernelCheck ? "kernel" : "canonical", hostile.name)
                << hostile.targetFor("secret.txt") << hostile.status << none << kernelCheck;
        // The mapping test in tst_httpdocumentpath.cpp expects such a twin not to be marked as
        // outside, as it ignores letter case. The 403 therefore has to come from a further check.
        QTest::addRow("%s: case twin of www", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/../WWW/hidden.txt") << 403 << none << kernelCheck;
        // The path itself stays inside the folder and only the link's target leaves it, so looking
        // at the text of the path is not enough to refuse it.
        QTest::addRow("%s: link out", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/link-out.txt") << 403 << none << kernelCheck;
        QTest::addRow("%s: linked folder out", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/linkdir/secret.txt") << 403 << none << kernelCheck;
        // Links are not refused as such: one whose target lies inside the folder is served.
        QTest::addRow("%s: link inside", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/link-in.txt") << 200 << QByteArray("plain text\n") << kernelCheck;
        // Leaving the folder and returning to it is allowed, since only the resolved path counts.
        QTest::addRow("%s: back into www", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/../www/index.html") << 200 << QByteArray("<p>home</p>") << kernelCheck;
        QTest::addRow("%s: resolved inside", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/sub/../index.html") << 200 << QByteArray("<p>home</p>") << kernelCheck;
        QTest::addRow("%s: dot segments", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/./sub/./page.txt") << 200 << QByteArray("plain text\n") << kernelCheck;
        QTest::addRow("%s: encoded letters", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/sub/p%61ge.txt") << 200 << QByteArray("plain text\n") << kernelCheck;
        // A plus sign in a path stands for itself and is not turned into a blank or anything else;
        // no file has this name.
        QTest::addRow("%s: plus stays", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/sub/page+txt") << 404 << none << kernelCheck;
        QTest::addRow("%s: root", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/") << 200 << QByteArray("<p>home</p>") << kernelCheck;
        QTest::addRow("%s: folder", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/sub") << 200 << QByteArray("<p>sub</p>") << kernelCheck;
        QTest::addRow("%s: folder with slash", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/sub/") << 200 << QByteArray("<p>sub</p>") << kernelCheck;
        // A folder without an index.html is reported as missing, not listed.
        QTest::addRow("%s: folder without index", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/empty/") << 404 << none << kernelCheck;
        // The closing slash asks for a folder, so the existing file of that name is not served.
        QTest::addRow("%s: file with slash", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/hslogin.html/") << 404 << none << kernelCheck;
        // The placeholder must arrive as written: a document fetched directly is not filled in.
        QTest::addRow("%s: template raw", kernelCheck ? "kernel" : "canonical")
            << QByteArray("/hslogin.html") << 200 << QByteArray("<html>$(mac)</html>") << kernelCheck;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<test::TempProgramDir>();
        m_dir->writeFile(QStringLiteral("www/index.html"), "<p>home</p>");
        m_dir->writeFile(QStringLiteral("www/sub/index.html"), "<p>sub</p>");
        m_dir->writeFile(QStringLiteral("www/sub/page.txt"), "plain text\n");
        m_dir->writeFile(QStringLiteral("www/hslogin.html"), "<html>$(mac)</html>");
        m_dir->writeFile(QStringLiteral("secret.txt"), "SECRET");
        // A sibling of www whose name differs only in case. This needs a file system that tells
        // the two apart.
        m_dir->writeFile(QStringLiteral("WWW/hidden.txt"), "HIDDEN");
        QDir(m_dir->path()).mkpath(QStringLiteral("www/empty"));
        // A relative target is looked up from the folder that holds the link, so this one leads
        // from www to secret.txt in the program folder.
        QVERIFY(
            QFile::link(QStringLiteral("../secret.txt"), m_dir->wwwPath() + QStringLiteral("/link-out.txt")));
        // Leads to the program folder itself, so that "/linkdir/secret.txt" names the file outside
        // of www through a folder instead of a file link.
        QVERIFY(QFile::link(m_dir->path(), m_dir->wwwPath() + QStringLiteral("/linkdir")));
        QVERIFY(
            QFile::link(QStringLiteral("sub/page.txt"), m_dir->wwwPath() + QStringLiteral("/link-in.txt")));

        m_seen.clear();
        m_onGet = nullptr;
        m_listener = std::make_unique<HttpListener>();
        m_listener->setDocDir(m_dir->wwwPath());
        m_listener->setHook([this](HttpConnection& client) {
            // Recorded before m_onGet runs, because that may change the keep-alive setting and the
            // flags; the tests want the values as the request brought them.
            m_seen.append({client.method(), client.Path(), client.Params(), client.version(),
                           client.keepAlive(), client.flags()});
            if (m_onGet)
                m_onGet(client);
        });
        // Port 0 lets the kernel choose a free port, so runs at the same time do not collide;
        // port() gives the chosen one.
        QVERIFY2(m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(m_listener->errorString()));
        QVERIFY(m_listener->serverPort() != 0);
    }

    void cleanup()
    {
        // The listener goes first, while the folder it serves from still exists.
        m_listener.reset();
        m_dir.reset();
    }

    void staticDocumentAnswer()
    {
        QFile file(m_dir->wwwPath() + QStringLiteral("/sub/page.txt"));
        // setFileTime() works only on an open file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A fixed time in UTC makes the Last-Modified line predictable, whatever the time zone of
        // the machine.
        QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                                 QFileDevice::FileModificationTime));
        file.close();

        // The length of 11 is "plain text" with 10 bytes and its line end. The comparison is on
        // the whole answer, so the order of the header lines counts as well.
        QCOMPARE(exchange("GET /sub/page.txt HTTP/1.0\r\n\r\n"),
                 QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                            "Last-Modified: Sat, 03 Feb 2001 04:05:06 GMT\r\nConnection: Close\r\n\r\n"
                            "plain text\n"));
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].flags, THttpGetFlag::hgSendDoc);
    }

    // Each of these answers ends the connection, as no keep-alive was asked for.
    void statusAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("hookCalls");
        QTest::newRow("missing") << QByteArray("GET /missing.html HTTP/1.0\r\n\r\n")
                                 << notFound("HTTP/1.0", "/missing.html") << 1;
        // The escape %E9 is echoed as written, while the raw byte 0xE9 becomes &eacute;. Bytes
        // above ASCII are thus read as Latin-1, and the characters with a meaning in HTML are
        // replaced so that the path cannot become markup.
        QTest::newRow("escaped path")
            << QByteArray("GET /a&b<c>\"'%E9\xe9\xa0\xff\xc6.html HTTP/1.0\r\n\r\n")
            << notFound("HTTP/1.0", "/a&amp;b&lt;c&gt;&#34;&#39;%E9&eacute;&nbsp;&yuml;&AElig;.html") << 1;
        QTest::newRow("outside") << QByteArray("GET /../secret.txt HTTP/1.0\r\n\r\n")
                                 << forbidden("HTTP/1.0", "/../secret.txt") << 1;
        QTest::newRow("other version echoed")
            << QByteArray("GET /nope HTTP/1.5\r\n\r\n") << notFound("HTTP/1.5", "/nope") << 1;
        // The hook is not called for a method the listener does not implement. The body "501
        // Unimplemented" has 17 bytes and no line end.
        QTest::newRow("put") << QByteArray("PUT /index.html HTTP/1.0\r\n\r\n")
                             << QByteArray("HTTP/1.0 501 Unimplemented\r\nContent-Type: text/plain\r\n"
                                           "Content-Length: 17\r\n\r\n501 Unimplemented")
                             << 0;
        QTest::newRow("lower-case unknown method")
            << QByteArray("options * HTTP/1.1\r\nConnection: close\r\n\r\n")
            << QByteArray("HTTP/1.1 501 Unimplemented\r\nContent-Type: text/plain\r\n"
                          "Content-Length: 17\r\n\r\n501 Unimplemented")
            << 0;
        // A POST is answered without the hook, as missing here, and its body of 3 bytes is not
        // part of any answer.
        QTest::newRow("post") << QByteArray("POST /platform HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1")
                              << notFound("HTTP/1.0", "/platform") << 0;
        // The decision is made on the decoded path, but the answer repeats the path in the
        // spelling of the request.
        QTest::newRow("post outside")
            << QByteArray("POST /%2e%2e/x HTTP/1.0\r\n\r\n") << forbidden("HTTP/1.0", "/%2e%2e/x") << 0;
    }
    void statusAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(int, hookCalls);
        // exchange() returns only after the connection has ended, so this also shows that nothing
        // follows the answer.
        QCOMPARE(exchange(request), answer);
        QCOMPARE(m_seen.size(), hookCalls);
    }

    void keepAliveRules_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("1.0 plain") << QByteArray("HTTP/1.0") << QByteArray() << false;
        QTest::newRow("1.0 keep-alive")
            << QByteArray("HTTP/1.0") << QByteArray("Connection: keep-alive\r\n") << true;
        QTest::newRow("1.0 name and value in any case")
            << QByteArray("HTTP/1.0") << QByteArray("cONNECTION:   Keep-ALIVE\r\n") << true;
        QTest::newRow("1.0 close") << QByteArray("HTTP/1.0") << QByteArray("Connection: close\r\n") << false;
        // A later Connection header replaces an earlier one; the values are not combined.
        QTest::newRow("1.0 last header wins")
            << QByteArray("HTTP/1.0") << QByteArray("Connection: keep-alive\r\nConnection: close\r\n")
            << false;
        // HTTP/1.1 connections are persistent by default in the standard, but here a request
        // without a Connection header is closed after its answer. Clients have to send the header
        // to keep the connection.
        QTest::newRow("1.1 without header") << QByteArray("HTTP/1.1") << QByteArray("Host: x\r\n") << false;
        QTest::newRow("1.1 close") << QByteArray("HTTP/1.1") << QByteArray("Connection: Close\r\n") << false;
        QTest::newRow("1.1 keep-alive")
            << QByteArray("HTTP/1.1") << QByteArray("Connection: keep-alive\r\n") << true;
        // The versions differ in their rule: 1.0 stays open only for the value keep-alive, while
        // 1.1 stays open for a value other than close.
        QTest::newRow("1.1 any other value")
            << QByteArray("HTTP/1.1") << QByteArray("Connection: Upgrade\r\n") << true;
        QTest::newRow("1.1 lower case") << QByteArray("http/1.1") << QByteArray("Connection: x\r\n") << true;
        // The version is echoed, but keep-alive is not granted for versions other than 1.0 and
        // 1.1.
        QTest::newRow("other version")
            << QByteArray("HTTP/2.0") << QByteArray("Connection: keep-alive\r\n") << false;
    }
    void keepAliveRules()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, headers);
        QFETCH(bool, keepAlive);
        HttpProbe client(port());
        // The header rows bring their own line ends, so the last line end here is the blank line
        // that closes the head, also when there are no headers.
        const QByteArray request = "GET /sub/page.txt " + version + "\r\n" + headers + "\r\n";
        client.send(request);
        const QByteArray answer = client.takeAnswer();
        // The version is answered in capitals even if the request spelled it in lower case.
        QCOMPARE(statusLine(answer), version.toUpper() + " 200 OK");
        QVERIFY(answer.contains(keepAlive ? "\r\nConnection: Keep-Alive\r\n" : "\r\nConnection: Close\r\n"));
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].keepAlive, keepAlive);
        if (keepAlive) {
            // The header only announces that the connection stays; a second request shows that it
            // really does.
            client.send(request);
            QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
            QVERIFY(!client.isClosed());
        } else {
            QVERIFY(client.waitClosed());
            // takeAnswer() has removed the one answer, so anything left would be bytes the
            // listener should not have sent.
            QCOMPARE(client.pending(), QByteArray());
        }
    }

    void requestIntake_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("version");
        // The parameters reach the hook undecoded: "%41" and "+" stay as they are, and decoding is
        // left to the reader of the parameters.
        QTest::newRow("plain") << QByteArray("GET /p?a=1&b=%41+c HTTP/1.1\r\n\r\n") << QByteArray("GET")
                               << QByteArray("/p") << QByteArray("a=1&b=%41+c") << QByteArray("HTTP/1.1");
        // Only the first question mark splits path and parameters.
        QTest::newRow("second question mark kept")
            << QByteArray("GET /p?a=1?b HTTP/1.0\r\n\r\n") << QByteArray("GET") << QByteArray("/p")
            << QByteArray("a=1?b") << QByteArray("HTTP/1.0");
        // A request line without a version counts as HTTP/1.0. The path is handed over undecoded,
        // too.
        QTest::newRow("no version") << QByteArray("GET /Plat%41form\r\n\r\n") << QByteArray("GET")
                                    << QByteArray("/Plat%41form") << QByteArray() << QByteArray("HTTP/1.0");
        // Several blanks separate like one, words after the version are dropped, a bare LF ends a
        // line, and method and version are turned into capitals.
        QTest::newRow("runs of blanks, LF only")
            << QByteArray("get    /x?y    http/1.0   trailing\n\n") << QByteArray("GET") << QByteArray("/x")
            << QByteArray("y") << QByteArray("HTTP/1.0");
        QTest::newRow("only a query") << QByteArray("GET ?mac=1 HTTP/1.0\r\n\r\n") << QByteArray("GET")
                                      << QByteArray() << QByteArray("mac=1") << QByteArray("HTTP/1.0");
        QTest::newRow("no target") << QByteArray("GET\r\n\r\n") << QByteArray("GET") << QByteArray()
                                   << QByteArray() << QByteArray("HTTP/1.0");
        // Empty lines in front of a request are skipped instead of being read as an empty head.
        QTest::newRow("stray line ends first")
            << QByteArray("\r\n\r\nGET /a HTTP/1.0\r\nX: y\r\n\r\n") << QByteArray("GET") << QByteArray("/a")
            << QByteArray() << QByteArray("HTTP/1.0");
    }
    void requestIntake()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, version);
        // The hook answers by itself so that paths without a document, even the empty one, get a
        // 200 and only the parsing is under test.
        m_onGet = [](HttpConnection& client) { answerFromHook(client, "ok"); };
        HttpProbe client(port());
        client.send(request);
        const QByteArray answer = client.takeAnswer();
        QCOMPARE(statusLine(answer), version + " 200 OK");
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].method, method);
        QCOMPARE(m_seen[0].path, path);
        QCOMPARE(m_seen[0].params, params);
        QCOMPARE(m_seen[0].version, version);
    }

    // A HEAD answer never carries a body, so the next answer on the connection starts right after it.
    void headRequests_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("head");
        // An empty head marks the row for the document. Its Last-Modified line depends on when
        // init() wrote the file, so only the start and the end of that head are compared.
        QTest::newRow("document") << QByteArray("/sub/page.txt") << QByteArray();
        QTest::newRow("missing") << QByteArray("/missing") << headOf(notFound("HTTP/1.1", "/missing"));
        QTest::newRow("outside") << QByteArray("/../secret.txt")
                                 << headOf(forbidden("HTTP/1.1", "/../secret.txt"));
    }
    void headRequests()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, head);
        HttpProbe client(port());
        // Both requests go out together. If the HEAD answer carried a body, that body would be
        // taken for the start of the next answer.
        client.send("HEAD " + path +
                    " HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
                    "GET /index.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        const QByteArray headAnswer = client.takeAnswer(true);
        if (head.isEmpty()) {
            QVERIFY(headAnswer.startsWith(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"));
            QVERIFY(headAnswer.endsWith("\r\nConnection: Keep-Alive\r\n\r\n"));
        } else {
            QCOMPARE(headAnswer, head);
        }
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("<p>home</p>"));
        // The one recorded request is the GET: the hook is not called for HEAD.
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].path, QByteArray("/index.html"));
    }

    void postBodyIsSkipped()
    {
        HttpProbe client(port());
        // The body is "GET /index.html HTTP/", 4 + 11 + 6 = 21 bytes, chosen to look like the
        // start of a request. If it were not skipped by its length, it would run into the real
        // request line behind it and index.html would be asked for.
        client.send("POST /platform HTTP/1.1\r\nConnection: keep-alive\r\nContent-Length: 21\r\n\r\n"
                    "GET /index.html HTTP/"
                    "GET /sub/page.txt HTTP/1.1\r\n\r\n");
        QCOMPARE(client.takeAnswer(), notFound("HTTP/1.1", "/platform"));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].path, QByteArray("/sub/page.txt"));
    }

    // Nothing outside the document folder is ever sent, whatever the path spells.
    void traversal_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kernelCheck");
        for (const bool kernelCheck : {true, false})
            addTraversalRows(kernelCheck);
    }
    void traversal()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, kernelCheck);
        m_listener->setKernelPathCheck(kernelCheck);
        const QByteArray answer = exchange("GET " + path + " HTTP/1.0\r\n\r\n");
        // "HTTP/1.0 " takes 9 bytes, so the three digits of the status start at 9.
        QCOMPARE(statusLine(answer).mid(9, 3).toInt(), status);
        if (status == 200)
            QCOMPARE(bodyOf(answer), body);
        // Checked for every row and not only for refused ones, so that contents from outside are
        // noticed in whatever answer they turn up.
        QVERIFY(!answer.contains("SECRET"));
        QVERIFY(!answer.contains("HIDDEN"));
    }
    void contentTypes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("html") << QByteArray("/a/index.html") << QByteArray("text/html");
        QTest::newRow("upper case") << QByteArray("LOGO.PNG") << QByteArray("image/png");
        QTest::newRow("last dot counts") << QByteArray("x.tar.css") << QByteArray("text/css");
        // Only a dot in the file name itself starts an extension; one in a folder name does not.
        QTest::newRow("dot in folder only")
            << QByteArray("/a.html/file") << QByteArray("application/octet-stream");
        QTest::newRow("unknown") << QByteArray("data.xyz") << QByteArray("application/octet-stream");
    }
    void contentTypes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, type);
        QCOMPARE(contentTypeForFile(file).toByteArray(), type);
    }

    void pipelinedAnswersInOrder()
    {
        m_onGet = [](HttpConnection& client) {
            if (client.Path() == "/hook")
                answerFromHook(client, "from hook");
        };
        HttpProbe client(port());
        const QByteArray keep = " HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        // Mixes a document, an error, an answer from the hook and a HEAD in one send, because each
        // is produced in a different way and none may overtake another.
        client.send("GET /sub/page.txt" + keep + "GET /missing" + keep + "GET /hook" + keep +
                    "HEAD /index.html" + keep + "GET /index.html" + keep);
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
        QCOMPARE(client.takeAnswer(), notFound("HTTP/1.1", "/missing"));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("from hook"));
        QVERIFY(client.takeAnswer(true).startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("<p>home</p>"));
        // Five requests have given five answers; bytes left over would mean that one of them was
        // longer than it announced.
        QCOMPARE(client.pending(), QByteArray());
        QVERIFY(!client.isClosed());
    }

    // Each turn answers at least one request before its time is looked at: without any time at all, a
    // pipeline still moves, one request per turn.
    void turnWithoutTimeStillAnswers()
    {
        // With no time at all a turn would be over before it began if the time were looked at
        // first, and the connection would stand still.
        m_listener->setTurnBudget(std::chrono::nanoseconds(0));
        HttpProbe client(port());
        const QByteArray get = "GET /index.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        client.send(get.repeated(3));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("<p>home</p>"));
        QVERIFY(!client.isClosed());
    }

    // A connection whose pipelined requests are costly takes turns with the others: a second browser is
    // answered while most of the first one's requests still wait, and those keep their order.
    void costlyPipelineTakesTurns()
    {
        constexpr int kCostly = 20;
        int costlyDone = 0;
        m_onGet = [&](HttpConnection& client) {
            if (client.Path() != "/costly")
                return;
            // Spins instead of running an event loop. A nested loop would let the listener serve
            // others meanwhile, and the test would no longer show that the pipeline gives way by
            // itself.
            const QDeadlineTimer busy(10); // work of 10 ms, beyond one turn's budget
            while (!busy.hasExpired()) {
            }
            // The number in the body is the order in which the requests were worked on, so the
            // client can check the order of the answers.
            answerFromHook(client, QByteArray::number(costlyDone++));
        };
        HttpProbe busyClient(port());
        const QByteArray costly = "GET /costly HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        busyClient.send(costly.repeated(kCostly));
        QCOMPARE(bodyOf(busyClient.takeAnswer()), QByteArray("0"));

        HttpProbe other(port());
        other.send("GET /index.html HTTP/1.0\r\n\r\n");
        QVERIFY(other.waitClosed());
        QCOMPARE(bodyOf(other.pending()), QByteArray("<p>home</p>"));
        // All 20 requests need about 200 ms of work. If the pipeline ran through without giving
        // way, the counter would stand at 20 when the second browser has its answer.
        QVERIFY2(costlyDone < kCostly / 2, qPrintable(QString::number(costlyDone)));

        for (int i = 1; i < kCostly; ++i)
            QCOMPARE(bodyOf(busyClient.takeAnswer()), QByteArray::number(i));
        QVERIFY(!busyClient.isClosed());
    }

    void browserArrivingDuringCostlyTurnIsNext_data()
    {
        QTest::addColumn<bool>("moreInputMeanwhile");
        QTest::newRow("new connection") << false;
        QTest::newRow("and more pipelined input") << true;
    }

    // A browser that connects while a costly pipelined request works is served before that pipeline's next
    // request, also when more of the pipeline arrives meanwhile: its accept, its request and fresh input
    // come before the deferred turn.
    void browserArrivingDuringCostlyTurnIsNext()
    {
        QFETCH(bool, moreInputMeanwhile);
        const QByteArray costly = "GET /costly HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        // Plain sockets can connect and send from inside the hook without an event loop; running
        // one there would let the listener accept the new browser too early.
        test::RawSocket busyClient(port());
        std::unique_ptr<test::RawSocket> other;
        int costlyDone = 0;
        m_onGet = [&](HttpConnection& client) {
            if (client.Path() != "/costly")
                return;
            // Only the first costly request brings the other browser. The kernel completes its
            // connection while the listener is still busy here.
            if (!other) {
                other = std::make_unique<test::RawSocket>(port());
                // In this lambda a failed check returns from the hook only; the checks after the
                // wait then fail the test.
                QVERIFY(other->sendAll("GET /index.html HTTP/1.0\r\n\r\n"));
                if (moreInputMeanwhile)
                    QVERIFY(busyClient.sendAll(costly));
            }
            const QDeadlineTimer busy(10); // beyond one turn's budget
            while (!busy.hasExpired()) {
            }
            answerFromHook(client, QByteArray::number(costlyDone++));
        };
        QVERIFY(busyClient.sendAll(costly.repeated(3)));
        // Three requests were sent at the start, and the hook may have added one more.
        const int total = moreInputMeanwhile ? 4 : 3;
        QTRY_COMPARE(costlyDone, total);
        QVERIFY(other);
        QCOMPARE(bodyOf(other->readUntilClosed(5000).bytes), QByteArray("<p>home</p>"));
        QStringList order;
        for (const SeenRequest& seen : std::as_const(m_seen))
            order.append(QString::fromLatin1(seen.path));
        QCOMPARE(order.value(0), QStringLiteral("/costly"));
        // The place right after the first costly request is the point of the test: one of the
        // waiting costly requests here would mean that the pipeline went on first.
        QCOMPARE(order.value(1), QStringLiteral("/index.html"));
        QCOMPARE(order.size(), total + 1);
        // Waits for the body of the last answer, which is its number after the blank line:
        // "\r\n\r\n3" when there are four.
        const QByteArray answers =
            busyClient.readUntil("\r\n\r\n" + QByteArray::number(total - 1), 5000).bytes;
        qsizetype at = -1;
        for (int i = 0; i < total; ++i) {
            // Each search starts behind the previous hit, so the numbers must appear in rising
            // order. A missing one gives -1, which is not greater than the last position, and
            // fails.
            const qsizetype next = answers.indexOf("\r\n\r\n" + QByteArray::number(i), at + 1);
            QVERIFY2(next > at, QByteArray::number(i).constData());
            at = next;
        }
    }

    // While a hook waits in a nested event loop, other browsers are served and the waiting connection holds
    // its next request back until the hook has answered.
    void nestedLoopServesOthersAndKeepsOrder()
    {
        QByteArray otherAnswer;
        m_onGet = [&](HttpConnection& client) {
            if (client.Path() != "/slow")
                return;
            // The probe's wait runs a nested event loop inside this hook, in which the listener
            // accepts and answers the other browser.
            HttpProbe other(port());
            other.send("GET /index.html HTTP/1.0\r\n\r\n");
            QVERIFY(other.waitClosed());
            otherAnswer = other.pending();
            answerFromHook(client, "slow");
        };
        HttpProbe client(port());
        // The second request arrives together with the first, so it is already there while the
        // hook waits and has to be held back.
        client.send("GET /slow HTTP/1.1\r\n\r\nGET /sub/page.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("slow"));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
        QCOMPARE(bodyOf(otherAnswer), QByteArray("<p>home</p>"));
        // value() gives an empty entry if a request is missing, so the comparison below fails with
        // a readable list instead of reading past the end.
        const QStringList order{QString::fromLatin1(m_seen.value(0).path),
                                QString::fromLatin1(m_seen.value(1).path),
                                QString::fromLatin1(m_seen.value(2).path)};
        QCOMPARE(order, QStringList({QStringLiteral("/slow"), QStringLiteral("/index.html"),
                                     QStringLiteral("/sub/page.txt")}));
    }

    void throwingHookAbortsOnlyItsConnection()
    {
        // Throws before anything has been sent, so the connection can only be dropped, not
        // finished with an answer.
        m_onGet = [](HttpConnection& client) {
            if (client.Path() == "/boom")
                throw std::runtime_error("conversion failed");
        };
        // Connected before the exception, to show that an existing connection survives it; the new
        // connection at the end shows that accepting goes on as well.
        HttpProbe bystander(port());
        QVERIFY(bystander.waitConnected());
        HttpProbe victim(port());
        victim.send("GET /boom HTTP/1.1\r\nConnection: keep-alive\r\n\r\nGET /index.html HTTP/1.0\r\n\r\n");
        QVERIFY(victim.waitClosed());
        // Neither the failed request nor the good one waiting behind it gets a single byte.
        QCOMPARE(victim.pending(), QByteArray());
        bystander.send("GET /index.html HTTP/1.0\r\n\r\n");
        QCOMPARE(bodyOf(bystander.takeAnswer()), QByteArray("<p>home</p>"));
        QCOMPARE(bodyOf(exchange("GET /sub/page.txt HTTP/1.0\r\n\r\n")), QByteArray("plain text\n"));
    }

    void peerLeavesWhileHookWaits()
    {
        auto client = std::make_unique<HttpProbe>(port());
        bool openAfterWait = true;
        bool closedSeen = false;
        m_onGet = [&](HttpConnection& connection) {
            QEventLoop loop;
            // Quitting the loop lets the hook go on as soon as the connection reports its end. The
            // loop is the receiver of both connections, so they vanish with it and the captured
            // locals are not touched later.
            connect(&connection, &HttpConnection::closed, &loop, &QEventLoop::quit);
            connect(&connection, &HttpConnection::closed, &loop, [&] { closedSeen = true; });
            // Leaves from inside the hook, when the request is already being worked on; the
            // listener notices it in the nested loop.
            client->socket().disconnectFromHost();
            loop.exec();
            openAfterWait = connection.isOpen();
            // Answering on a closed connection has to be harmless, as a hook may finish its work
            // without looking at isOpen().
            answerFromHook(connection, "too late");
        };
        client->send("GET /login?user=a HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(closedSeen);
        QVERIFY(!openAfterWait);
        QTRY_COMPARE(m_listener->connectionCount(), 0);
        QCOMPARE(client->pending(), QByteArray());
        client.reset();
        // The hook would use the client that has just been destroyed and then wait for an end that
        // does not come, so it has to go before the next request.
        m_onGet = nullptr;
        QCOMPARE(bodyOf(exchange("GET /sub/page.txt HTTP/1.0\r\n\r\n")), QByteArray("plain text\n"));
    }

    // The listener may go while a hook waits in a nested event loop: the connection is aborted, the running
    // hook stays whole, and the connection cleans up after itself once the hook returns.
    void listenerGoesWhileHookWaits()
    {
        bool openAfterWait = true;
        m_onGet = [&](HttpConnection& connection) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                // Destroys the listener while its hook is still on the call stack, below the
                // nested loop. m_onGet belongs to the test object and outlives this.
                m_listener.reset();
                loop.quit();
            });
            loop.exec();
            openAfterWait = connection.isOpen();
            answerFromHook(connection, "too late");
        };
        HttpProbe client(port());
        client.send("GET /slow HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(!m_listener);
        QVERIFY(!openAfterWait);
        QVERIFY(client.waitClosed());
        QCOMPARE(client.pending(), QByteArray());
        QTest::qWait(0); // the connection's deferred deletion
    }

    void abortAllMostRecentFirst()
    {
        // A deque builds its elements in place and does not move them when it grows, so the probes
        // need not be movable as in a vector.
        std::deque<HttpProbe> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back(port());
            // Accepted one after another, so the accept order is known.
            QTRY_COMPARE(m_listener->connectionCount(), i + 1);
        }
        // The four connections are in different states when they are aborted: untouched, idle
        // after an answer, and in the middle of a request line.
        clients[1].send("GET /index.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        QVERIFY(!clients[1].takeAnswer().isEmpty());
        clients[2].send("GET /partial");
        QSignalSpy aborted(m_listener.get(), &HttpListener::connectionAborted);
        m_listener->close();
        QVERIFY(!m_listener->isListening());
        m_listener->abortAllConnections();
        QCOMPARE(aborted.size(), 4);
        // The signal's argument grows with the order of accepting, so falling numbers mean that
        // the most recent connection goes first.
        for (int i = 1; i < aborted.size(); ++i)
            QVERIFY(aborted[i - 1][0].toULongLong() > aborted[i][0].toULongLong());
        QCOMPARE(m_listener->connectionCount(), 0);
        for (HttpProbe& client : clients)
            QVERIFY(client.waitClosed());
        // With no connection left a second call must not report anything again.
        m_listener->abortAllConnections();
        QCOMPARE(aborted.size(), 4);
    }

    void closeStopsAcceptingOnly()
    {
        HttpProbe open(port());
        // The connection has to be accepted before close(): one still waiting in the kernel's
        // queue would be lost with the listening socket.
        QTRY_COMPARE(m_listener->connectionCount(), 1);
        // After close() the listener has no port to report.
        const quint16 oldPort = port();
        m_listener->close();
        open.send("GET /index.html HTTP/1.0\r\n\r\n");
        QCOMPARE(bodyOf(open.takeAnswer()), QByteArray("<p>home</p>"));
        HttpProbe refused(oldPort);
        QVERIFY(refused.waitClosed());
        QCOMPARE(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);
    }

    void listenStates()
    {
        const quint16 first = port();
        // Calling listen() on a listener that already listens succeeds and keeps the port,
        // although port 0 asks for any free one.
        QVERIFY(m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0));
        QCOMPARE(port(), first);

        HttpListener second;
        QVERIFY(!second.listen(QHostAddress(QHostAddress::LocalHost), first));
        // The text is the system's message for EADDRINUSE. The failed attempt must leave the
        // second listener unused, with port 0, so that it can try again below.
        QCOMPARE(second.errorString(), QStringLiteral("Address already in use"));
        QVERIFY(!second.isListening());
        QCOMPARE(second.serverPort(), quint16(0));

        m_listener->close();
        // close() has to free the port at once for this to succeed.
        QVERIFY(second.listen(QHostAddress(QHostAddress::LocalHost), first));
        QCOMPARE(second.serverPort(), first);
    }

    // Lines of up to 65,536 bytes pass; longer ones, or heads over 1 MiB, are refused and the connection
    // ends.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // The path has 65,517 bytes. With "GET " and " HTTP/1.0", 13 bytes together, the line
        // comes to 65,530, so fill adds the 6 that are left up to 65,536.
        const QByteArray longPath = '/' + QByteArray(65536 - 20, 'a');
        const QByteArray longestLine = "GET " + longPath + " HTTP/1.0";
        QVERIFY(longestLine.size() == 65536 - 20 + 1 + 13);
        const QByteArray fill(65536 - longestLine.size(), 'b');
        // The 404 shows that the line was accepted and the document looked for. One more byte in
        // the next row turns this into 414.
        QTest::newRow("longest request line") << QByteArray("GET " + longPath + fill + " HTTP/1.0\r\n\r\n")
                                              << QByteArray("HTTP/1.0 404 Not Found");
        QTest::newRow("request line one byte over")
            << QByteArray("GET " + longPath + fill + "b HTTP/1.0\r\n\r\n")
            << QByteArray("HTTP/1.1 414 URI Too Long");
        // 70,005 bytes without a line end must be refused as they stand; waiting for the end would
        // mean collecting without a limit.
        QTest::newRow("request line over, no end yet")
            << QByteArray("GET /" + QByteArray(70000, 'a')) << QByteArray("HTTP/1.1 414 URI Too Long");
        // "X-Long: " takes 8 of the 65,536 bytes a line may have.
        const QByteArray longestHeader = "X-Long: " + QByteArray(65536 - 8, 'h');
        QTest::newRow("longest header line") << QByteArray("GET /x HTTP/1.0\r\n" + longestHeader + "\r\n\r\n")
                                             << QByteArray("HTTP/1.0 404 Not Found");
        // The request line has been read by now, so the answer carries its version, 1.0. Faults in
        // the request line itself are answered with HTTP/1.1.
        QTest::newRow("header line one byte over")
            << QByteArray("GET /x HTTP/1.0\r\n" + longestHeader + "h\r\n\r\n")
            << QByteArray("HTTP/1.0 431 Request Header Fields Too Large");
        QByteArray manyHeaders;
        // Each line stays below the line limit, so only the sum can be refused: 16 such lines come
        // to about 1,040,000 bytes, just under 1 MiB, and the 17th goes beyond it.
        for (int i = 0; i < 17; ++i)
            manyHeaders += "X-" + QByteArray::number(i) + ": " + QByteArray(65000, 'v') + "\r\n";
        QTest::newRow("headers over 1 MiB") << QByteArray("GET /x HTTP/1.0\r\n" + manyHeaders + "\r\n")
                                            << QByteArray("HTTP/1.0 431 Request Header Fields Too Large");
        QTest::newRow("control byte")
            << QByteArray("GET /a\rb HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
        // The length must be a number as a whole; reading "1x" as 1 would leave the end of the
        // body to chance.
        QTest::newRow("bad length") << QByteArray("POST /x HTTP/1.0\r\nContent-Length: 1x\r\n\r\n")
                                    << QByteArray("HTTP/1.0 400 Bad Request");
    }
    void limits()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        HttpProbe client(port());
        client.send(request);
        QVERIFY(client.waitClosed());
        QCOMPARE(statusLine(client.pending()), status);
    }

    void framingFaultsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("request");
        // Answered as a second request if the framing of the first were read leniently.
        const QByteArray smuggled = "GET /sub/page.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        // The announced length covers exactly the bytes that follow. A reader that ignored the
        // malformed header line would see no body and take them for a new request.
        const QByteArray length = QByteArray::number(smuggled.size());
        const auto post = [&](const QByteArray& lengthLine) {
            return "POST /x HTTP/1.1\r\nConnection: keep-alive\r\n" + lengthLine + "\r\n\r\n" + smuggled;
        };
        QTest::newRow("blank before colon") << QByteArray("HTTP/1.1") << post("Content-Length : " + length);
        QTest::newRow("tab before colon") << QByteArray("HTTP/1.1") << post("Content-Length\t: " + length);
        // A CR without LF is not a line end. If it were passed over as part of the value, the
        // length behind it would go unnoticed; if it ended the line, the length would count.
        QTest::newRow("bare CR hides the length")
            << QByteArray("HTTP/1.1") << post("X-Pad: a\rContent-Length: " + length);
        QTest::newRow("GET with a hidden length")
            << QByteArray("HTTP/1.1")
            << "GET /index.html HTTP/1.1\r\nContent-Length : " + length + "\r\n\r\n" + smuggled;
        QTest::newRow("version echoed")
            << QByteArray("HTTP/1.0")
            << QByteArray("GET /sub/page.txt HTTP/1.0\r\nConnection : keep-alive\r\n\r\n");
    }
    // Whitespace between a field name and its colon, and a CR that does not end a line, refuse the request
    // with 400 and close: its body is never read as a second request.
    void framingFaultsAreRefused()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, request);
        const QByteArray answer = exchange(request);
        QCOMPARE(statusLine(answer), version + " 400 Bad Request");
        // One blank line means one head: there is no second answer behind the 400.
        QCOMPARE(answer.count("\r\n\r\n"), qsizetype(1));
        // The refusal comes before the hook, also for the GET whose first line is in order.
        QVERIFY(m_seen.isEmpty());
    }

    void documentKeptInMemoryIsRenewed_data()
    {
        QTest::addColumn<bool>("linkOut");
        QTest::newRow("rewritten") << false;
        QTest::newRow("replaced by a link out of the folder") << true;
    }
    // A small document is served from memory for one opening of the document folder at most: a document
    // changed on disk is served new soon after, and one replaced by a link out of the folder is refused;
    // nothing from outside is ever served meanwhile.
    void documentKeptInMemoryIsRenewed()
    {
        QFETCH(bool, linkOut);
        const QString page = m_dir->wwwPath() + QStringLiteral("/sub/page.txt");
        const QByteArray request = "GET /sub/page.txt HTTP/1.0\r\n\r\n";
        // The first exchange gives the listener the chance to keep the document in memory, so that
        // the change below meets a kept copy.
        QCOMPARE(bodyOf(exchange(request)), QByteArray("plain text\n"));
        if (linkOut) {
            // QFile::link() does not replace an existing file, so the page has to be removed
            // first.
            QVERIFY(QFile::remove(page));
            QVERIFY(QFile::link(m_dir->path() + QStringLiteral("/secret.txt"), page));
        } else {
            m_dir->writeFile(QStringLiteral("www/sub/page.txt"), "changed\n");
        }
        const QByteArray wanted =
            linkOut ? QByteArray("HTTP/1.0 403 Forbidden") : QByteArray("HTTP/1.0 200 OK");
        const QByteArray wantedBody = linkOut ? QByteArray() : QByteArray("changed\n");
        QByteArray answer;
        // Runs a whole exchange on each try, because the old contents may be served for a short
        // while. The assignment inside the condition keeps the last answer for the check after it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(answer = exchange(request)).contains("SECRET") &&
                (statusLine(answer) == wanted && (linkOut || bodyOf(answer) == wantedBody)),
            10000);
        QVERIFY(!answer.contains("SECRET"));
    }

    void bigDocumentThenNextRequest()
    {
        // The 17 extra bytes make the size no multiple of a usual block size, and the pattern of
        // period 251 makes lost or repeated blocks visible.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        m_dir->writeFile(QStringLiteral("www/big.bin"), big);
        HttpProbe client(port());
        const QByteArray keep = " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
        client.send("GET /big.bin" + keep + "GET /sub/page.txt" + keep);
        const QByteArray first = client.takeAnswer();
        QVERIFY(first.contains("\r\nContent-Type: application/octet-stream\r\n"));
        QVERIFY(bodyOf(first) == big);
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
    }

    void requestBeforePeerEndIsAnswered()
    {
        HttpProbe client(port());
        QVERIFY(client.waitConnected());
        client.send(
            "GET /sub/page.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\nGET /index.html HTTP/1.0\r\n\r\n");
        // Ends only the client's sending side. The listener sees an end of file behind two
        // complete requests and must answer both before it takes the connection as finished.
        client.shutdownSending();
        QVERIFY(client.waitClosed());
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("plain text\n"));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("<p>home</p>"));
        QTRY_COMPARE(m_listener->connectionCount(), 0);
    }

    // The kernel completes every handshake of a burst while the listener is busy elsewhere.
    void burstWaitsInTheBacklog_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("64") << 64;
        QTest::newRow("1000") << 1000;
    }
    void burstWaitsInTheBacklog()
    {
        QFETCH(int, count);
        sockaddr_in address{};
        // Both ends of each connection live in this process, so the larger row needs about 2000
        // descriptors once the listener has accepted them.
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<pollfd> sockets;
        // Also closes the sockets when a failed check leaves the function early. Each socket
        // enters the list before it connects, so none is missed.
        const auto closeAll = qScopeGuard([&sockets] {
            for (const pollfd& entry : sockets)
                ::close(entry.fd);
        });
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            sockets.push_back({fd, POLLOUT, 0});
            // A non-blocking connect reports EINPROGRESS while the handshake is under way, so this
            // is no failure.
            QVERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                    errno == EINPROGRESS);
        }
        // No event loop runs meanwhile; a dropped SYN would come again only after a second.
        QDeadlineTimer deadline(800);
        int connected = 0;
        while (connected < count && !deadline.hasExpired()) {
            // Counted anew in each pass. An entry whose events field has been set to 0 is known to
            // be connected and is not polled again.
            connected = 0;
            for (pollfd& entry : sockets) {
                if (entry.events == 0) {
                    ++connected;
                    continue;
                }
                pollfd one{entry.fd, POLLOUT, 0};
                int error = 0;
                socklen_t length = sizeof error;
                // A socket becomes writable when its connection fails, too, so SO_ERROR has to
                // confirm that it succeeded.
                if (::poll(&one, 1, 0) == 1 &&
                    ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                    entry.events = 0;
                    ++connected;
                }
            }
        }
        QCOMPARE(connected, count);
        // Only now does the event loop run, and the listener takes the whole queue.
        QTRY_COMPARE(m_listener->connectionCount(), count);
    }

    // With every descriptor in use, the listener waits instead of retrying accept in a busy loop, and takes
    // the queued browsers once descriptors are free again.
    void outOfDescriptorsWaitsIdle()
    {
        constexpr int kWaiting = 3;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> clients;
        const auto closeAll = qScopeGuard([&clients] {
            for (int fd : clients)
                ::close(fd);
        });
        for (int i = 0; i < kWaiting; ++i) {
            clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            QVERIFY(clients.back() >= 0);
            // Returns although the listener is not running, because the kernel completes the
            // handshake and queues the connection.
            QVERIFY(::connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        }
        // Found before the descriptors run out: the sanitizers' checks need one of their own.
        auto* notifier = m_listener->findChild<QSocketNotifier*>();
        QVERIFY(notifier);
        int wakeups = 0;
        DescriptorsRunOut runOut;
        QVERIFY(runOut.ok());

        // Half a second of the event loop, counting how often the listener's epoll descriptor wakes it: a
        // busy accept loop would wake it thousands of times; the paused listener at most once a pause of
        // 100 ms (a loaded machine only wakes it less often).
        connect(notifier, &QSocketNotifier::activated, this, [&wakeups] { ++wakeups; });
        QTest::qWait(500);
        disconnect(notifier, &QSocketNotifier::activated, this, nullptr);
        // The browsers are still queued, since accepting one would need a descriptor.
        QCOMPARE(m_listener->connectionCount(), 0);
        // The limit goes back before the checks that follow, as the accepted connections and the
        // last probe need descriptors.
        QVERIFY(runOut.end());
        // Half a second holds 5 pauses of 100 ms; with 2 to spare the bound is 7 wakeups.
        QVERIFY2(wakeups <= 500 / 100 + 2, qPrintable(QString::number(wakeups)));

        QTRY_COMPARE(m_listener->connectionCount(), kWaiting);
        const QByteArray request = "GET /index.html HTTP/1.0\r\n\r\n";
        QCOMPARE(::send(clients[1], request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                 ssize_t(request.size()));
        HttpProbe probe(port());
        probe.send(request);
        QVERIFY(probe.waitClosed());
        QCOMPARE(bodyOf(probe.pending()), QByteArray("<p>home</p>"));
    }

    // A peer that owes a whole request head is cut off after the head time, counted from the accept and from
    // the end of the last answer: a connection that never sends a byte (after its own, shorter time), an
    // idle keep-alive connection, and heads or bodies that never end.
    void peersOwingAHeadAreCut_data()
    {
        // The steps of a row: answered is a complete request sent first, partial the unfinished
        // bytes sent afterwards, and silent tells that the shorter time for peers without a single
        // byte is the one to test.
        QTest::addColumn<QByteArray>("answered");
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("silent");
        const QByteArray keepAlive = "GET /index.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        QTest::newRow("never sent a byte") << QByteArray() << QByteArray() << true;
        QTest::newRow("idle after an answer") << keepAlive << QByteArray() << false;
        QTest::newRow("request line") << QByteArray() << QByteArray("GET /index.html HT") << false;
        QTest::newRow("headers") << QByteArray() << QByteArray("GET /index.html HTTP/1.1\r\nHost: h\r\n")
                                 << false;
        QTest::newRow("after an answer") << keepAlive << QByteArray("GET /sub/") << false;
        // Three of ten announced body bytes: an unfinished body is cut by the same time as an
        // unfinished head.
        QTest::newRow("body") << QByteArray()
                              << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc") << false;
    }
    void peersOwingAHeadAreCut()
    {
        QFETCH(QByteArray, answered);
        QFETCH(QByteArray, partial);
        QFETCH(bool, silent);
        // The time under test is short, the other one long.
        const std::chrono::milliseconds cut(300), never(60000);
        // The arguments are the times for a head, for sending and for a silent peer. Only the one
        // under test is short, so a cut at the wrong clock would show as a time-out of the test.
        m_listener->setStallTimeouts(silent ? never : cut, never, silent ? cut : never);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Started before connecting, so the measured time cannot be shorter than the listener's
        // own when nothing has been answered yet.
        QElapsedTimer since;
        since.start();
        const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto closeIt = qScopeGuard([stalled] { ::close(stalled); });
        QVERIFY(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        const auto sendAll = [stalled](const QByteArray& bytes) {
            return ::send(stalled, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
        };
        if (!answered.isEmpty()) {
            QVERIFY(sendAll(answered));
            QByteArray got;
            // The answer may arrive in pieces, so they are collected until the body is there. No
            // byte of it then stands in front of the end looked for later.
            QTRY_VERIFY((got += receivedNow(stalled)).contains("<p>home</p>"));
            since.restart();
        }
        if (!partial.isEmpty())
            QVERIFY(sendAll(partial));
        PeerEnd end = PeerEnd::None;
        const auto ended = [&] { // the first end seen is kept: a reset reads as an end of file afterwards
            if (end == PeerEnd::None)
                end = peerEnd(stalled);
            return end != PeerEnd::None;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        // A lower bound: since started before the server's clock, and load only makes the cut later.
        QVERIFY2(since.elapsed() >= cut.count(), qPrintable(QString::number(since.elapsed())));
        // An idle connection is closed in order; one cut off in the middle of a head is reset.
        QCOMPARE(end, partial.isEmpty() ? PeerEnd::Orderly : PeerEnd::Reset);
        QTRY_COMPARE(m_listener->connectionCount(), 0);
        // Cutting one peer off must leave the listener ready for the next.
        QCOMPARE(bodyOf(exchange("GET /sub/page.txt HTTP/1.0\r\n\r\n")), QByteArray("plain text\n"));
    }

    // The shorter time is only for connections that have sent nothing: one that sent a byte outlives a
    // silent one accepted after it.
    void aByteEndsTheSilentTime()
    {
        m_listener->setStallTimeouts(std::chrono::milliseconds(60000), std::chrono::milliseconds(60000),
                                     std::chrono::milliseconds(300));
        HttpProbe speaking(port());
        speaking.send("G");
        // Makes sure that the speaking connection is accepted first. When the silent one has been
        // cut, the speaking one is older and has outlived the short time.
        QTRY_COMPARE(m_listener->connectionCount(), 1);
        HttpProbe silent(port());
        QTRY_VERIFY_WITH_TIMEOUT(silent.isClosed(), 30000);
        QVERIFY(!speaking.isClosed());
        // Completes the "G" sent before, which shows that the connection is usable and its first
        // byte was kept.
        speaking.send("ET /index.html HTTP/1.0\r\n\r\n");
        QVERIFY(speaking.waitClosed());
        QCOMPARE(bodyOf(speaking.pending()), QByteArray("<p>home</p>"));
    }

    void outOfDescriptorsClosesLongestIdle_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("never sent a byte") << false;
        QTest::newRow("idle after an answer") << true;
    }
    // Out of descriptors, the connections that have waited longest for their peer are closed, so that a
    // new browser is served; the others stay.
    void outOfDescriptorsClosesLongestIdle()
    {
        QFETCH(bool, answered);
        constexpr int kClosed = HttpListener::kIdleClosedWhenOutOfDescriptors;
        // Three connections more than are closed at once, so that there are some that must
        // survive.
        constexpr int kIdle = kClosed + 3;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> idle;
        const auto closeAll = qScopeGuard([&idle] {
            for (int fd : idle)
                ::close(fd);
        });
        const QByteArray request = "GET /index.html HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        for (int i = 0; i < kIdle; ++i) {
            idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            QVERIFY(::connect(idle.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
            // One at a time, so that the order in idle is the order of accepting and thereby of
            // waiting. In the answered row each wait begins anew with the answer, which keeps the
            // same order.
            QTRY_COMPARE(m_listener->connectionCount(), i + 1); // accepted in this order
            if (answered) {
                QCOMPARE(::send(idle.back(), request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                         ssize_t(request.size()));
                QByteArray got;
                // Empties the socket, as peerEnded() would take unread bytes for an open
                // connection.
                QTRY_VERIFY((got += receivedNow(idle.back())).contains("<p>home</p>"));
            }
        }
        // The sanitizers check a virtual call with a descriptor of their own the first time it is made:
        // one whole exchange first, so that none is needed while descriptors run out.
        QCOMPARE(bodyOf(exchange("GET /index.html HTTP/1.0\r\n\r\n")), QByteArray("<p>home</p>"));
        QTRY_COMPARE(m_listener->connectionCount(), kIdle);
        // Created before the descriptors run out, because socket() needs one as well. After that
        // only the listener's accept lacks one.
        const int fresh = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fresh >= 0);
        idle.push_back(fresh);

        DescriptorsRunOut runOut;
        QVERIFY(runOut.ok());

        QVERIFY(::connect(fresh, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        const QByteArray once = "GET /index.html HTTP/1.0\r\n\r\n";
        QCOMPARE(::send(fresh, once.constData(), size_t(once.size()), MSG_NOSIGNAL), ssize_t(once.size()));
        QByteArray answer;
        // An answer can come only if the listener has closed others to get a descriptor for this
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT((answer += receivedNow(fresh)).contains("<p>home</p>"), 30000);
        QVERIFY(runOut.end());
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.0 200 OK"));
        for (int i = 0; i < kIdle; ++i)
            QVERIFY2(peerEnded(idle[size_t(i)]) == (i < kClosed), qPrintable(QString::number(i)));
    }

    // A peer that takes none of its answer is cut off after the send time; one that reads slowly stays.
    void peerThatReadsNothingIsCut()
    {
        // Far more than the receive buffers set below can hold, so a peer that does not read
        // leaves the listener with bytes it cannot send.
        QByteArray big(8 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(i * 13 % 251);
        m_dir->writeFile(QStringLiteral("www/big.bin"), big);
        // Only the time for sending is short; the long head time keeps the other rule from ending
        // a connection first.
        m_listener->setStallTimeouts(std::chrono::milliseconds(60000), std::chrono::milliseconds(300));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The receive buffer is set before connecting, as the window offered to the server is
        // derived from it from the handshake on.
        auto openClient = [&address](int receiveBuffer) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };
        const int silent = openClient(4096);
        const int slow = openClient(128 * 1024);
        const auto closeBoth = qScopeGuard([silent, slow] {
            ::close(silent);
            ::close(slow);
        });
        QVERIFY(silent >= 0 && slow >= 0);
        const QByteArray request = "GET /big.bin HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
        for (int fd : {silent, slow})
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        QTRY_COMPARE(m_listener->connectionCount(), 2);
        QElapsedTimer since;
        since.start();

        QByteArray slowGot;
        bool slowEnded = false;
        QTimer reader;
        // At most 128 KiB every 40 ms: 8 MiB need at least 64 reads, over 2.5 seconds. That is far
        // beyond the 300 ms, so the limit must apply to a standstill and not to the whole answer.
        reader.setInterval(40);
        connect(&reader, &QTimer::timeout, this, [&] {
            QByteArray chunk(128 * 1024, Qt::Uninitialized);
            // Must not block: the listener that fills this socket runs in the same thread.
            const ssize_t got = ::recv(slow, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
            if (got > 0)
                slowGot.append(chunk.constData(), got);
            else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                slowEnded = true;
        });
        reader.start();
        // One connection is left when the silent peer has been cut, while the slow one is still
        // reading.
        QTRY_COMPARE_WITH_TIMEOUT(m_listener->connectionCount(), 1, 30000);
        // A lower bound: since started before the answers began, and load only makes the cut later.
        QVERIFY2(since.elapsed() >= 300, qPrintable(QString::number(since.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(slowEnded || slowGot.size() > big.size(), 30000);
        QVERIFY(!slowEnded);
        QVERIFY(bodyOf(slowGot) == big);
        // The slow reader asked for keep-alive, so its connection stays after the complete answer.
        QCOMPARE(m_listener->connectionCount(), 1);
    }

    // The buffers of all connections together stay within the bound: unfinished heads beyond it are cut
    // off, and the portal goes on serving.
    void bufferedMemoryIsBounded()
    {
        constexpr qsizetype kBound = 1024 * 1024;
        m_listener->setMaxBufferedBytes(kBound);
        // 60,005 bytes without a line end: short enough to be within the line limit, so the
        // listener has to keep them and wait for more. About 17 of them fit into 1 MiB, and 40 are
        // sent.
        const QByteArray longLine = "GET /" + QByteArray(60000, 'a');
        std::deque<HttpProbe> clients;
        int cut = 0;
        for (int i = 0; i < 40; ++i) {
            const qsizetype before = m_listener->bufferedBytes();
            clients.emplace_back(port());
            clients.back().send(longLine);
            // Each client either adds to the buffered bytes or is cut off; waiting for one of the
            // two keeps the clients apart.
            QTRY_VERIFY(m_listener->bufferedBytes() > before || clients.back().isClosed());
            // The bound may be passed for a moment by what has just been read; the test allows two
            // pieces of 64 KiB, 1,179,648 bytes in sum.
            QVERIFY2(m_listener->bufferedBytes() <= kBound + 2 * 65536,
                     qPrintable(QString::number(m_listener->bufferedBytes())));
        }
        for (const HttpProbe& client : clients)
            cut += client.isClosed() ? 1 : 0;
        // Some must have been cut, or the bound had no effect, and some must remain, or the
        // listener dropped more than it needed to.
        QVERIFY(cut > 0 && cut < 40);
        HttpProbe fresh(port());
        fresh.send("GET /index.html HTTP/1.0\r\n\r\n");
        QVERIFY(fresh.waitClosed());
        QCOMPARE(bodyOf(fresh.pending()), QByteArray("<p>home</p>"));
        clients.clear();
        // Buffers must be given back in the count when connections end; a remainder would slowly
        // use up the bound.
        QTRY_COMPARE(m_listener->bufferedBytes(), qsizetype(0));
    }

    void idleConnectionsAreCheap()
    {
        std::deque<HttpProbe> clients;
        // In small groups, each accepted before the next begins.
        for (int i = 0; i < 200; ++i) {
            clients.emplace_back(port());
            // True at 3, 7, 11 and so on, when 4, 8, 12 connections have been opened, so at most
            // four wait to be accepted.
            if (i % 4 == 3)
                QTRY_COMPARE(m_listener->connectionCount(), i + 1);
        }
        // One connection from the middle is still answered among 199 idle ones.
        clients[100].send("GET /index.html HTTP/1.0\r\n\r\n");
        QCOMPARE(bodyOf(clients[100].takeAnswer()), QByteArray("<p>home</p>"));
        clients.clear();
        QTRY_COMPARE(m_listener->connectionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttpListener)
#include "tst_httplistener.moc"
