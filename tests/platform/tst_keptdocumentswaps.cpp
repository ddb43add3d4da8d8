/*
 * Changes a document on disk after an HttpListener has served it, and checks that the listener
 * comes to answer with what the path now leads to, or with 403 if that lies outside the document
 * folder. Each row pairs one Change with one of the two path checks and the expected status and
 * body. A run fetches the page twice, applies the change, polls until the old answer is gone, and
 * then fetches again to see that the new one stays.
 */
#include "platform/http/HttpListener.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTest>

#include <unistd.h>

using namespace varnel;
using varnel::test::HttpProbe;
using varnel::test::TempProgramDir;

namespace {

// Ways to alter what /sub/page.txt leads to between two requests. A new value needs a case in the
// switch and a row in the data method.
enum class Change
{
    // Keeps the inode and, with "new\n" in place of "old\n", also the length of 4 bytes, so
    // neither of these can reveal the change.
    RewrittenInPlace,
    ReplacedByRename,
    Removed,
    BecomesFolder, // a folder of that name with its default document
    LinkToOutsideFile,
    ParentLinkToOutsideFolder,
    LinkToInsideFile,
    DocumentFolderReplaced,
};

// Wraps the POSIX call of the same name, which the leading :: selects. It fails if link already
// exists, so callers first delete or move what is there. A relative target is resolved from the
// folder that holds the link.
bool symlink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Writes bytes into the existing file, keeping its inode.
bool rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    // file is destroyed on return, which flushes and closes it, so the next request finds the new
    // bytes in place.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Makes Change usable as a test data column. It has to stand at global scope and ahead of the
// addColumn and QFETCH calls that use the type.
Q_DECLARE_METATYPE(Change)

// A small document kept in memory, then changed or swapped on disk: served as the disk now holds it within
// the folder's recheck, and nothing from outside the folder is ever served, with either path check.
class TestKeptDocumentSwaps : public QObject
{
    Q_OBJECT

private slots:
    void swapIsServedAsOnDisk_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("kernelCheck");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray ok = "HTTP/1.1 200 OK";
        const QByteArray forbidden = "HTTP/1.1 403 Forbidden";
        const QByteArray missing = "HTTP/1.1 404 Not Found";
        // The expected results are the same for both checks, so the eight changes give 16 rows.
        for (const bool kernelCheck : {true, false}) {
            const char* check = kernelCheck ? "openat2" : "canonical paths";
            // Must return a reference, since the values streamed in with << have to reach the row
            // that Qt Test stores.
            const auto row = [check](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", name, check);
            };
            row("rewritten in place") << Change::RewrittenInPlace << kernelCheck << ok << QByteArray("new\n");
            row("replaced by rename")
                << Change::ReplacedByRename << kernelCheck << ok << QByteArray("newer\n");
            row("removed") << Change::Removed << kernelCheck << missing << QByteArray();
            row("becomes a folder") << Change::BecomesFolder << kernelCheck << ok
                                    << QByteArray("its index\n");
            row("link to a file outside")
                << Change::LinkToOutsideFile << kernelCheck << forbidden << QByteArray();
            row("parent folder links outside")
                << Change::ParentLinkToOutsideFolder << kernelCheck << forbidden << QByteArray();
            row("link to a file inside")
                << Change::LinkToInsideFile << kernelCheck << ok << QByteArray("other\n");
            row("document folder replaced")
                << Change::DocumentFolderReplaced << kernelCheck << ok << QByteArray("replaced\n");
        }
    }

    void swapIsServedAsOnDisk()
    {
        QFETCH(Change, change);
        QFETCH(bool, kernelCheck);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        TempProgramDir dir;
        const QString www = dir.wwwPath();
        dir.writeFile(QStringLiteral("www/sub/page.txt"), "old\n");
        dir.writeFile(QStringLiteral("www/other.txt"), "other\n");
        // Lies beside www, not in it. The file has the same name as the page, so it is also found
        // when the whole sub folder is a link to outside.
        dir.writeFile(QStringLiteral("outside/page.txt"), "secret\n");
        const QString page = www + QStringLiteral("/sub/page.txt");
        HttpListener listener;
        listener.setDocDir(www);
        listener.setKernelPathCheck(kernelCheck);
        // Port 0 lets the system choose a free port, which serverPort() then reports to the probe.
        QVERIFY2(listener.listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(listener.errorString()));
        HttpProbe client(listener.serverPort());
        const auto fetch = [&client] { return client.get("/sub/page.txt"); };
        // The old page has to be served before the change, or there would be no kept copy to go
        // stale.
        for (int i = 0; i < 2; ++i) {
            const test::HttpAnswer first = fetch();
            QCOMPARE(first.status, QByteArray("HTTP/1.1 200 OK"));
            QCOMPARE(first.body, QByteArray("old\n"));
        }

        switch (change) {
        case Change::RewrittenInPlace:
            QVERIFY(rewriteInPlace(page, "new\n"));
            break;
        case Change::ReplacedByRename:
            dir.writeFile(QStringLiteral("www/sub/page.txt.new"), "newer\n");
            // Puts a file with an inode of its own over the page in one step, so the path is not
            // missing at any moment.
            QCOMPARE(::rename(QFile::encodeName(page + QStringLiteral(".new")).constData(),
                              QFile::encodeName(page).constData()),
                     0);
            break;
        case Change::Removed:
            QVERIFY(QFile::remove(page));
            break;
        case Change::BecomesFolder:
            // The name must be free before a folder can take it. The request still has no trailing
            // slash and expects 200 with the text of index.html.
            QVERIFY(QFile::remove(page));
            dir.writeFile(QStringLiteral("www/sub/page.txt/index.html"), "its index\n");
            break;
        case Change::LinkToOutsideFile:
            QVERIFY(QFile::remove(page));
            // No slash is added here, so dir.path() has to end with one.
            QVERIFY(symlink(dir.path() + QStringLiteral("outside/page.txt"), page));
            break;
        case Change::ParentLinkToOutsideFolder:
            // The old page lives on in sub-old, so a file handle still held on it would go on
            // reading "old\n"; the path has to be followed afresh.
            QVERIFY(QDir(www).rename(QStringLiteral("sub"), QStringLiteral("sub-old")));
            QVERIFY(symlink(dir.path() + QStringLiteral("outside"), www + QStringLiteral("/sub")));
            break;
        case Change::LinkToInsideFile:
            QVERIFY(QFile::remove(page));
            // Seen from www/sub this leads to www/other.txt, which is inside the folder, so the
            // link is followed.
            QVERIFY(symlink(QStringLiteral("../other.txt"), page));
            break;
        case Change::DocumentFolderReplaced:
            // A handle held on the old document folder would still find the old page under
            // www-old, so the folder has to be looked up by its path again.
            QVERIFY(QDir(dir.path()).rename(QStringLiteral("www"), QStringLiteral("www-old")));
            dir.writeFile(QStringLiteral("www/sub/page.txt"), "replaced\n");
            break;
        }

        // Until the recheck the kept bytes may still come; never anything else.
        test::HttpAnswer answer;
        // Fetches again on each try, for up to 10 seconds. Any answer other than the old one ends
        // the wait, even a wrong one, and answer keeps the last fetch for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT((answer = fetch()).status != "HTTP/1.1 200 OK" || answer.body != "old\n",
                                 10000);
        QVERIFY(!answer.body.contains("secret"));
        QCOMPARE(answer.status, status);
        // The 403 and 404 rows leave body empty, and the text of those answers is then not
        // compared.
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // What the disk holds is what is served from then on.
        for (int i = 0; i < 3; ++i) {
            const test::HttpAnswer again = fetch();
            QCOMPARE(again.status, status);
            if (!body.isEmpty())
                QCOMPARE(again.body, body);
        }
    }
};

// The test class is defined in this source file, so its moc file is included here, after the
// class.
QTEST_GUILESS_MAIN(TestKeptDocumentSwaps)
#include "tst_keptdocumentswaps.moc"
