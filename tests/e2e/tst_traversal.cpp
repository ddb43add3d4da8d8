/*
 * Sends hostile request targets as raw bytes to a running server and checks that neither the
 * status nor the content of the answer gives away a file outside the document folder. Setup builds
 * the program directory, a secret file outside it and links that lead out of www, then starts one
 * server for the whole class. Each data row goes through the same test function on its own
 * connection. Cleanup checks that the server is still running after all of them.
 */
#include "tests/support/FakeRouter.h"
#include "tests/support/FileProbe.h"
#include "tests/support/HostilePaths.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/RawSocket.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace varnel::test;

// No spelling of a path reaches a file outside the document folder, and the accounts file beside it is
// never served.
class TestTraversal : public QObject
{
    Q_OBJECT

    TempProgramDir m_dir;
    FakeRouter m_router;
    QTemporaryFile m_outside{QDir::tempPath() + QStringLiteral("/varnel-outside-XXXXXX.txt")};
    // The random part is new in each run, so these bytes in an answer can only mean that the
    // outside file was read.
    QByteArray m_outsideSecret = "outside-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray m_accounts;
    QByteArray m_index;
    // Declared last and so destroyed first, before the router and the directory it was given.
    std::unique_ptr<ServerProcess> m_server;

    QByteArray outsideName() const { return QFileInfo(m_outside.fileName()).fileName().toLatin1(); }

private slots:
    void initTestCase()
    {
        m_dir.copyShippedWww();
        m_dir.writeFile(QStringLiteral("www/sub/page.html"), "sub page");
        writeAccountsFile(m_dir.path() + QStringLiteral("hsaccounts.txt"), {{"USER1", "traversal-pw"}});
        m_accounts = fileBytes(m_dir.path() + QStringLiteral("hsaccounts.txt"));
        m_index = fileBytes(m_dir.wwwPath() + QStringLiteral("/index.html"));
        // Guards the later negative checks: if the accounts file lacked this marker, its absence
        // from an answer would prove nothing.
        QVERIFY(m_accounts.contains("$argon2id$"));
        // The file gets its real name on opening, so this must come before the link to it and
        // before outsideName() is used.
        QVERIFY(m_outside.open());
        m_outside.write(m_outsideSecret);
        // The server is another process and sees only what has left this object's write buffer.
        m_outside.flush();
        // Links inside the document folder that point out of it.
        const QString www = m_dir.wwwPath();
        QVERIFY(QFile::link(m_dir.path() + QStringLiteral("hsaccounts.txt"),
                            www + QStringLiteral("/link-accounts")));
        QVERIFY(QFile::link(m_outside.fileName(), www + QStringLiteral("/link-outside")));
        QVERIFY(QFile::link(m_dir.path(), www + QStringLiteral("/linkdir")));
        QVERIFY(QFile::link(QStringLiteral("/etc"), www + QStringLiteral("/link-etc")));

        m_server = std::make_unique<ServerProcess>(m_dir.path(), m_router.url());
        QVERIFY2(m_server->start(), m_server->errorText().constData());
    }

    void cleanupTestCase()
    {
        if (m_server) {
            QVERIFY2(m_server->isRunning(), m_server->errorText().constData());
            QCOMPARE(m_server->reportedProblems(), QByteArray());
        }
    }

    void spelling_data()
    {
        QTest::addColumn<QByteArray>("method");
        // {OUT} stands for the outside file's name (in the parent of the program directory), {DIR} for the
        // program directory's absolute path.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArrayList>("statuses");
        const QByteArrayList forbidden{"403"};
        const QByteArrayList missing{"404"};
        // Either refusal will do for these rows; the content checks in spelling() matter more than
        // which of the two it is.
        const QByteArrayList refused{"403", "404"};
        auto row = [](const char* name, const QByteArray& target, const QByteArrayList& statuses,
                      const QByteArray& method = "GET") {
            QTest::newRow(name) << method << target << statuses;
        };
        for (const HostilePath& hostile : hostilePaths())
            row(hostile.name, hostile.targetFor("hsaccounts.txt"), {QByteArray::number(hostile.status)});
        // What only this program directory has: the outside file two levels up, the directory's own path.
        row("dot dot to the parent of the program", "/../../{OUT}", forbidden);
        row("encoded dots mixed case", "/%2e%2E/%2E%2e/{OUT}", forbidden);
        row("everything encoded twice up", "/%2e%2e%2f%2e%2e%2f{OUT}", forbidden);
        row("program directory spelled out", "{DIR}hsaccounts.txt", missing);
        row("twin folder in another case", "/../WWW/index.html", refused);
        row("link to the accounts file", "/link-accounts", refused);
        row("link to a file outside", "/link-outside", refused);
        row("link to the program directory", "/linkdir/hsaccounts.txt", refused);
        row("link to /etc", "/link-etc/passwd", refused);
        row("HEAD dot dot", "/../hsaccounts.txt", forbidden, "HEAD");
        row("POST dot dot", "/../hsaccounts.txt", forbidden, "POST");
        row("HEAD encoded dots", "/%2e%2e/{OUT}", forbidden, "HEAD");
        // The length is given because a plain C string would end at the NUL: 1 for the slash, 1
        // for the NUL, 3 for "../" and 14 for the file name make 19.
        row("NUL byte sent as such", QByteArray("/\0../hsaccounts.txt", 19), {"400", "403", "404"});
    }
    void spelling()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArrayList, statuses);
        target.replace("{OUT}", outsideName()).replace("{DIR}", m_dir.path().toLocal8Bit());

        RawSocket socket(m_server->port());
        QVERIFY(socket.sendAll(method + ' ' + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
        const RawSocket::Received answer = socket.readUntilClosed(10000);
        QVERIFY2(answer.closedByPeer, answer.bytes.left(300).constData());
        // The three characters after the first space: in "HTTP/1.0 403 ..." the space is at index
        // 8, so this takes "403" from index 9.
        const QByteArray status = answer.bytes.mid(answer.bytes.indexOf(' ') + 1, 3);
        QVERIFY2(statuses.contains(status), answer.bytes.left(300).constData());
        QVERIFY(!answer.bytes.contains(m_accounts));
        QVERIFY(!answer.bytes.contains("$argon2id$"));
        QVERIFY(!answer.bytes.contains(m_outsideSecret));
        QVERIFY(!answer.bytes.contains("root:x:0:0:"));
        // An answer to HEAD carries no body, and the wording is not checked for a 400. Otherwise
        // the page text must agree with the status.
        if (method != "HEAD" && status != "400")
            QVERIFY2(answer.bytes.contains(status == "403" ? "is Forbidden on this server" : "was not found"),
                     answer.bytes.left(300).constData());
    }

    // The way back into the document folder after leaving it is still the document folder.
    void backIntoTheDocumentFolderServes()
    {
        // The counterpart to the refusals: "/../hsaccounts.txt" ends outside www and gets 403,
        // while this target also climbs out but ends inside, so ".." alone must not be a reason to
        // refuse.
        RawSocket socket(m_server->port());
        QVERIFY(socket.sendAll("GET /../www/index.html HTTP/1.0\r\n\r\n"));
        const RawSocket::Received answer = socket.readUntilClosed(10000);
        QVERIFY(answer.bytes.startsWith("HTTP/1.0 200 OK"));
        QVERIFY(answer.bytes.endsWith(m_index));
    }
};

QTEST_GUILESS_MAIN(TestTraversal)
#include "tst_traversal.moc"
