/*
 * Checks that a folder kept open by descriptor follows its path when the folder there is swapped,
 * appears late or is set anew, first on the class alone and then through a running listener.
 * Folders are compared by device and inode, since a path says nothing about which folder a
 * descriptor still holds. The direct tests pass in the time themselves and need no waiting. The
 * formatting of HTTP dates is tested here as well.
 */
#include "platform/http/DocumentFolder.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpListener.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTest>

#include <sys/stat.h>

using namespace varnel;
using varnel::test::HttpProbe;

namespace {

// The folder a descriptor names, as device and inode.
QPair<dev_t, ino_t> identity(int fd)
{
    struct stat status
    {
    };
    // A failed lookup gives the pair 0, 0 in both overloads.
    return ::fstat(fd, &status) == 0 ? qMakePair(status.st_dev, status.st_ino)
                                     : qMakePair(dev_t(0), ino_t(0));
}

// The same pair for whatever the path names now. stat follows links, so a link gives the identity
// of its target.
QPair<dev_t, ino_t> identity(const QString& path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qMakePair(status.st_dev, status.st_ino)
                                                                     : qMakePair(dev_t(0), ino_t(0));
}

} // namespace

// The document folder is held open between requests; a folder replaced under its path is still found.
class TestDocumentFolder : public QObject
{
    Q_OBJECT

private slots:
    void replacedFolderIsOpenedAfterTheRecheck()
    {
        test::TempProgramDir dir;
        DocumentFolder folder;
        folder.setPath(QFile::encodeName(dir.wwwPath()));
        const auto start = DocumentFolder::Clock::now();
        const int first = folder.descriptor(start);
        QVERIFY(first >= 0);
        QCOMPARE(identity(first), identity(dir.wwwPath()));

        QVERIFY(QDir(dir.path()).rename(QStringLiteral("www"), QStringLiteral("old-www")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("www")));
        // Half the interval has passed, so the old descriptor is still returned although the path
        // already names another folder.
        QCOMPARE(folder.descriptor(start + DocumentFolder::kRecheck / 2), first);
        // The interval counts as over at exactly kRecheck, not just after it.
        const int renewed = folder.descriptor(start + DocumentFolder::kRecheck);
        QVERIFY(renewed >= 0);
        QCOMPARE(identity(renewed), identity(dir.wwwPath()));
        QVERIFY(identity(renewed) != identity(dir.path() + QStringLiteral("old-www")));
    }

    void missingFolderIsTriedAgainAtOnce()
    {
        test::TempProgramDir dir;
        DocumentFolder folder;
        // The name is appended without a separator, so dir.path() has to end in a slash.
        const QString path = dir.path() + QStringLiteral("later");
        folder.setPath(QFile::encodeName(path));
        const auto start = DocumentFolder::Clock::now();
        QCOMPARE(folder.descriptor(start), -1);
        QVERIFY(QDir().mkdir(path));
        // The time is the same as in the failed call: a failure is not remembered for the length
        // of the interval.
        const int opened = folder.descriptor(start);
        QVERIFY(opened >= 0);
        QCOMPARE(identity(opened), identity(path));
    }

    void newPathTakesEffectAtOnce()
    {
        test::TempProgramDir dir;
        DocumentFolder folder;
        folder.setPath(QFile::encodeName(dir.wwwPath()));
        const auto start = DocumentFolder::Clock::now();
        QVERIFY(folder.descriptor(start) >= 0);
        const QString other = dir.path() + QStringLiteral("other");
        QVERIFY(QDir().mkdir(other));
        folder.setPath(QFile::encodeName(other));
        // The time has not moved since the first folder was opened, so it is setPath that makes
        // the folder drop the old descriptor.
        QCOMPARE(identity(folder.descriptor(start)), identity(other));
        // An empty path stands for no folder, and the descriptor opened before is no longer given
        // out.
        folder.setPath({});
        QCOMPARE(folder.descriptor(start), -1);
    }

    // Through the listener: the documents of a replaced folder are served, those of the old one no more.
    void listenerServesTheReplacedFolder()
    {
        test::TempProgramDir dir;
        dir.writeFile(QStringLiteral("www/page.txt"), "old\n");
        HttpListener listener;
        listener.setDocDir(dir.wwwPath());
        // Port 0 lets the system pick a free one, which fetch then asks the listener for.
        QVERIFY2(listener.listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(listener.errorString()));
        // Each call makes a new connection and waits for the server to close it, so that the whole
        // answer is there. The body starts 4 bytes after the start of the blank line's "\r\n\r\n".
        const auto fetch = [&listener] {
            HttpProbe client(listener.serverPort());
            client.send("GET /page.txt HTTP/1.0\r\n\r\n");
            client.waitClosed();
            const QByteArray answer = client.pending();
            return answer.mid(answer.indexOf("\r\n\r\n") + 4);
        };
        QCOMPARE(fetch(), QByteArray("old\n"));
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("www"), QStringLiteral("old-www")));
        // The rename took www away, so writing the page has to bring the folder back too.
        dir.writeFile(QStringLiteral("www/page.txt"), "new\n");
        // The listener runs on the real clock and may serve the old page until its next recheck,
        // so the request is repeated for up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(fetch(), QByteArray("new\n"), 10000);
    }

    void httpDateFormat_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("epoch") << qint64(0) << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT");
        // Day and hour are padded to two digits: "06" and "08".
        QTest::newRow("one digit fields") << qint64(784111777) << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT");
        QTest::newRow("last second of a year")
            << qint64(1798761599) << QByteArray("Thu, 31 Dec 2026 23:59:59 GMT");
        QTest::newRow("leap day") << qint64(951782400) << QByteArray("Tue, 29 Feb 2000 00:00:00 GMT");
        // The year grows to five digits here, while the year 100 below is padded to "0100".
        QTest::newRow("five-digit year")
            << qint64(253402300800) << QByteArray("Sat, 01 Jan 10000 00:00:00 GMT");
        QTest::newRow("before the epoch") << qint64(-1) << QByteArray("Wed, 31 Dec 1969 23:59:59 GMT");
        QTest::newRow("three-digit year")
            << qint64(-59011459200) << QByteArray("Fri, 01 Jan 0100 00:00:00 GMT");
    }

    void httpDateFormat()
    {
        QFETCH(qint64, time);
        QFETCH(QByteArray, text);
        QCOMPARE(httpDate(std::time_t(time)), text);
    }
};

QTEST_GUILESS_MAIN(TestDocumentFolder)
#include "tst_documentfolder.moc"
