#include "router/TrafficLog.h"
#include "server/LogFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;

namespace {

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestLogFiles : public QObject
{
    Q_OBJECT

private slots:
    void appendsAcrossRuns()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath(QStringLiteral("a/b"));
        const QByteArray separator = TrafficLog::separatorLine();
        for (const char* run : {"first", "second"}) {
            TrafficLog requests;
            TrafficLog responses;
            LogFiles files;
            QCOMPARE(files.open(logs, requests, responses), QString());
            requests.appendEntry(QByteArray("GET ") + run);
            responses.appendEntry(QByteArray(run) + "\r\nline two");
        }
        QCOMPARE(read(logs + QStringLiteral("/requests.log")),
                 "GET first\n" + separator + "\nGET second\n" + separator + '\n');
        QCOMPARE(read(logs + QStringLiteral("/responses.log")),
                 "first\nline two\n" + separator + "\nsecond\nline two\n" + separator + '\n');
    }

    void unwritableFolderIsAnError()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TrafficLog requests;
        TrafficLog responses;
        LogFiles files;
        QVERIFY(!files.open(dir.filePath(QStringLiteral("file/logs")), requests, responses).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
