#include "platform/http/DocumentFolder.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/HttpListener.h"
#include "platform/http/MimeTypes.h"
#include "platform/http/StaticDocumentCache.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnel;
using varnel::test::HttpProbe;
using varnel::test::TempProgramDir;
using State = StaticDocument::State;

Q_DECLARE_METATYPE(StaticDocument::State)

namespace {

// What one request for target gets: kept (from memory) or the state of the usual open, and the bytes.
struct Served
{
    bool kept = false;
    State state = State::Missing;
    QByteArray body;
};

Served serve(DocumentFolder& folder, const QByteArray& target, DocumentFolder::Clock::time_point now,
             bool kernelCheck = true)
{
    const HttpDocumentPath document = HttpDocumentPath::map(folder.path(), target);
    StaticDocument file;
    Served served;
    if (StaticDocumentCache::Kept* kept = folder.documents().find(
            folder, document, QByteArrayLiteral("index.html"), kernelCheck, file, now)) {
        served.kept = true;
        served.state = State::Opened;
        served.body = kept->body();
        return served;
    }
    served.state = file.state();
    if (file.state() == State::Opened) {
        QByteArray buffer(file.size(), Qt::Uninitialized);
        served.body = file.readSmall(buffer.data(), buffer.size()).toByteArray();
    }
    return served;
}

bool symlink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Writes bytes into the existing file at path, keeping its inode.
bool rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

enum class Change
{
    RewrittenInPlace, // same size, same inode, a moment later
    ReplacedByRename,
    Removed,
    BecomesFolder, // a folder of that name with its default document
    LinkToOutsideFile,
    ParentLinkToOutsideFolder,
    LinkToInsideFile,
    DocumentFolderReplaced,
};

} // namespace

Q_DECLARE_METATYPE(Change)

// Small documents are kept in memory, checked on disk again once the folder's recheck has passed; a kept
// document never outlives a swap that would lead outside the folder.
class TestStaticDocumentCache : public QObject
{
    Q_OBJECT

private slots:
    void changeIsServedAfterTheRecheck_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("kernelCheck");
        QTest::addColumn<State>("after");
        QTest::addColumn<QByteArray>("body");
        for (const bool kernelCheck : {true, false}) {
            const char* check = kernelCheck ? "openat2" : "canonical paths";
            const auto row = [check](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", name, check);
            };
            row("rewritten in place")
                << Change::RewrittenInPlace << kernelCheck << State::Opened << QByteArray("new\n");
            row("replaced by rename")
                << Change::ReplacedByRename << kernelCheck << State::Opened << QByteArray("newer\n");
            row("removed") << Change::Removed << kernelCheck << State::Missing << QByteArray();
            row("becomes a folder") << Change::BecomesFolder << kernelCheck << State::Opened
                                    << QByteArray("folder's index\n");
            row("link to a file outside")
                << Change::LinkToOutsideFile << kernelCheck << State::Outside << QByteArray();
            row("parent folder links outside")
                << Change::ParentLinkToOutsideFolder << kernelCheck << State::Outside << QByteArray();
            row("link to a file inside")
                << Change::LinkToInsideFile << kernelCheck << State::Opened << QByteArray("other\n");
            row("document folder replaced")
                << Change::DocumentFolderReplaced << kernelCheck << State::Opened << QByteArray("replaced\n");
        }
    }

    void changeIsServedAfterTheRecheck()
    {
        QFETCH(Change, change);
        QFETCH(bool, kernelCheck);
        QFETCH(State, after);
        QFETCH(QByteArray, body);
        TempProgramDir dir;
        const QString www = dir.wwwPath();
        dir.writeFile(QStringLiteral("www/sub/page.txt"), "old\n");
        dir.writeFile(QStringLiteral("www/other.txt"), "other\n");
        dir.writeFile(QStringLiteral("outside/page.txt"), "secret\n");
        const QString page = www + QStringLiteral("/sub/page.txt");
        DocumentFolder folder;
        folder.setPath(QFile::encodeName(www));
        const auto start = DocumentFolder::Clock::now();
        const Served first = serve(folder, "/sub/page.txt", start, kernelCheck);
        QVERIFY(first.kept);
        QCOMPARE(first.body, QByteArray("old\n"));

        switch (change) {
        case Change::RewrittenInPlace:
            QVERIFY(rewriteInPlace(page, "new\n"));
            break;
        case Change::ReplacedByRename:
            dir.writeFile(QStringLiteral("www/sub/page.txt.new"), "newer\n");
            QCOMPARE(::rename(QFile::encodeName(page + QStringLiteral(".new")).constData(),
                              QFile::encodeName(page).constData()),
                     0);
            break;
        case Change::Removed:
            QVERIFY(QFile::remove(page));
            break;
        case Change::BecomesFolder:
            QVERIFY(QFile::remove(page));
            dir.writeFile(QStringLiteral("www/sub/page.txt/index.html"), "folder's index\n");
            break;
        case Change::LinkToOutsideFile:
            QVERIFY(QFile::remove(page));
            QVERIFY(symlink(dir.path() + QStringLiteral("outside/page.txt"), page));
            break;
        case Change::ParentLinkToOutsideFolder:
            QVERIFY(QDir(www).rename(QStringLiteral("sub"), QStringLiteral("sub-old")));
            QVERIFY(symlink(dir.path() + QStringLiteral("outside"), www + QStringLiteral("/sub")));
            break;
        case Change::LinkToInsideFile:
            QVERIFY(QFile::remove(page));
            QVERIFY(symlink(QStringLiteral("../other.txt"), page));
            break;
        case Change::DocumentFolderReplaced:
            QVERIFY(QDir(dir.path()).rename(QStringLiteral("www"), QStringLiteral("www-old")));
            dir.writeFile(QStringLiteral("www/sub/page.txt"), "replaced\n");
            break;
        }

        // Within the recheck the kept bytes are served, from memory.
        const Served within =
            serve(folder, "/sub/page.txt", start + DocumentFolder::kRecheck / 2, kernelCheck);
        QVERIFY(within.kept);
        QCOMPARE(within.body, QByteArray("old\n"));

        const Served later = serve(folder, "/sub/page.txt", start + DocumentFolder::kRecheck, kernelCheck);
        QCOMPARE(later.state, after);
        QCOMPARE(later.body, body);
        QVERIFY(!later.body.contains("secret"));
        // What the check found is what is served from then on.
        const Served again = serve(folder, "/sub/page.txt", start + DocumentFolder::kRecheck, kernelCheck);
        QCOMPARE(again.state, after);
        QCOMPARE(again.body, body);
        QCOMPARE(again.kept, after == State::Opened);
    }

    // The count and the bytes kept stay within their bounds; the least recently served goes first.
    void keepsWithinItsBounds_data()
    {
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("size");
        QTest::newRow("count") << StaticDocumentCache::kMaxDocuments + 8 << 16;
        QTest::newRow("bytes") << int(StaticDocumentCache::kMaxBytes /
                                      StaticDocumentCache::kMaxDocumentBytes) +
                                      8
                               << int(StaticDocumentCache::kMaxDocumentBytes);
    }

    void keepsWithinItsBounds()
    {
        QFETCH(int, documents);
        QFETCH(int, size);
        TempProgramDir dir;
        for (int i = 0; i < documents; ++i)
            dir.writeFile(QStringLiteral("www/%1.txt").arg(i), QByteArray(size, char('a' + i % 26)));
        DocumentFolder folder;
        folder.setPath(QFile::encodeName(dir.wwwPath()));
        const auto now = DocumentFolder::Clock::now();
        const auto target = [](int i) { return QByteArray("/") + QByteArray::number(i) + ".txt"; };
        for (int i = 0; i < documents; ++i) {
            QVERIFY(serve(folder, target(i), now).kept);
            // The first stays the most recently served but one.
            if (i > 0)
                QVERIFY(serve(folder, target(0), now).kept);
            QVERIFY(folder.documents().count() <= StaticDocumentCache::kMaxDocuments);
            QVERIFY(folder.documents().bytes() <= StaticDocumentCache::kMaxBytes);
        }
        QVERIFY(folder.documents().count() > 1);
        // Removed from disk, a kept document is still served within the recheck, a dropped one is not.
        for (int i = 0; i < documents; ++i)
            QVERIFY(QFile::remove(dir.wwwPath() + QStringLiteral("/%1.txt").arg(i)));
        QVERIFY(serve(folder, target(0), now).kept);
        QVERIFY(serve(folder, target(documents - 1), now).kept);
        QCOMPARE(serve(folder, target(1), now).state, State::Missing);
    }

    void largeDocumentIsNotKept()
    {
        TempProgramDir dir;
        const QByteArray large(int(StaticDocumentCache::kMaxDocumentBytes) + 1, 'x');
        dir.writeFile(QStringLiteral("www/large.txt"), large);
        DocumentFolder folder;
        folder.setPath(QFile::encodeName(dir.wwwPath()));
        const Served served = serve(folder, "/large.txt", DocumentFolder::Clock::now());
        QVERIFY(!served.kept);
        QCOMPARE(served.state, State::Opened);
        QCOMPARE(folder.documents().count(), 0);
    }

    // Through the listener: every answer of a kept document has the bytes of the first, read from disk,
    // whatever versions and connection choices come in between; a change on disk reaches the wire.
    void listenerAnswersKeptDocumentsAlike()
    {
        TempProgramDir dir;
        dir.writeFile(QStringLiteral("www/page.txt"), "old\n");
        dir.writeFile(QStringLiteral("www/index.html"), "old\n");
        HttpListener listener;
        listener.setDocDir(dir.wwwPath());
        QVERIFY2(listener.listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(listener.errorString()));
        struct Case
        {
            QByteArray request;
            bool headOnly;
            QByteArray expected;
        };
        std::vector<Case> cases = {
            {"GET /page.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false, {}},
            {"GET /page.txt HTTP/1.0\r\n\r\n", false, {}},
            {"HEAD /page.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true, {}},
            {"GET /page.txt HTTP/1.1\r\nConnection: close\r\n\r\n", false, {}},
            {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false, {}},
        };
        const auto fetch = [&](const Case& c) {
            HttpProbe client(listener.serverPort());
            client.send(c.request);
            return client.takeAnswer(c.headOnly);
        };
        const auto path = [&](const Case& c) {
            return dir.wwwPath() + (c.request.contains("GET / ") ? QStringLiteral("/index.html")
                                                                 : QStringLiteral("/page.txt"));
        };
        for (Case& c : cases) {
            struct stat status
            {
            };
            QCOMPARE(::stat(QFile::encodeName(path(c)).constData(), &status), 0);
            const bool http10 = c.request.contains("HTTP/1.0");
            c.expected =
                documentHead(http10 ? "HTTP/1.0" : "HTTP/1.1", contentTypeForFile(QFile::encodeName(path(c))),
                             4, status.st_mtime, !http10 && !c.request.contains("close")) +
                (c.headOnly ? QByteArray() : QByteArray("old\n"));
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (const Case& c : cases)
                QCOMPARE(fetch(c), c.expected);
        }

        QVERIFY(rewriteInPlace(path(cases[0]), "newer\n"));
        QTRY_VERIFY_WITH_TIMEOUT(fetch(cases[0]).endsWith("\r\n\r\nnewer\n"), 10000);
        QVERIFY(fetch(cases[2]).contains("\r\nContent-Length: 6\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestStaticDocumentCache)
#include "tst_staticdocumentcache.moc"
