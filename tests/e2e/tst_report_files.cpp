#include "tests/support/KnownAccounts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ReportSchemas.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace varnel::test;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray standardError;
};

// varnel-testserver --headless against a router URL where nothing listens (every call a fault); with a
// file size limit, the child cannot write past it, as on a full disk.
Run runHeadless(const TempProgramDir& dir, const QByteArray& routerUrl, const QString& report,
                qint64 fileLimit = 0)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    if (fileLimit > 0) {
        process.setChildProcessModifier([fileLimit] {
            // Past the limit a write fails with EFBIG instead of ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(fileLimit);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(binDir() + QStringLiteral("/varnel-testserver"),
                  {QStringLiteral("--headless"), QStringLiteral("--dir"), dir.path(),
                   QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                   QString::number(freeLoopbackPort()), QStringLiteral("--router-url"),
                   QString::fromLatin1(routerUrl), QStringLiteral("--interval"), QStringLiteral("1"),
                   QStringLiteral("--duration"), QStringLiteral("3"), QStringLiteral("--report"), report,
                   QStringLiteral("--log-dir"), dir.path() + QStringLiteral("logs")});
    Run result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = process.readAllStandardError();
    return result;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArrayList lines(const QString& path)
{
    return read(path).split('\n');
}

void prepare(TempProgramDir& dir)
{
    dir.copyShippedWww();
    writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), {{"USER1", "Sesame1"}});
}

} // namespace

class TestReportFiles : public QObject
{
    Q_OBJECT

private slots:
    // A full disk: the report is not written, that is said, the exit status is 2, and the report an
    // earlier run left is still whole.
    void fullDiskKeepsTheEarlierReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("json") << QStringLiteral("report.json");
        QTest::newRow("xml") << QStringLiteral("report.xml");
    }
    void fullDiskKeepsTheEarlierReport()
    {
        QFETCH(QString, name);
        TempProgramDir dir;
        prepare(dir);
        const QString report = dir.path() + name;
        {
            QFile earlier(report);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("the earlier report");
        }
        // Room for the logs of a few calls, not for a report of some kilobytes.
        const Run run = runHeadless(dir, refusedUrl(), report, 3000);
        QVERIFY2(run.exitCode == 2, run.standardError.constData());
        QVERIFY2(run.standardError.contains("varnel-testserver: The report was not written: Cannot write \"" +
                                            QFile::encodeName(report)),
                 run.standardError.constData());
        QCOMPARE(read(report), QByteArray("the earlier report"));
    }

    // What the command line set is in the report, and it validates.
    void reportCarriesTheRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("json") << QStringLiteral("report.json");
        QTest::newRow("xml") << QStringLiteral("report.xml");
    }
    void reportCarriesTheRun()
    {
        QFETCH(QString, name);
        TempProgramDir dir;
        prepare(dir);
        const QString report = dir.path() + name;
        const QByteArray url = refusedUrl();
        const Run run = runHeadless(dir, url, report);
        QVERIFY2(run.exitCode == 1, run.standardError.constData());
        const QByteArray text = read(report);
        if (name.endsWith(QStringLiteral(".xml"))) {
            const QString problem = junitSchemaProblem(report);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY2(text.contains("<property name=\"routerUrl\" value=\"" + url + "\"/>"), text.constData());
            QVERIFY2(text.contains("<property name=\"durationSeconds\" value=\"3\"/>"), text.constData());
            QVERIFY2(text.contains("<testcase classname=\"router-checks.reply-received\" "
                                   "name=\"reply-received.listusers\""),
                     text.constData());
            return;
        }
        const QString problem = jsonSchemaProblem(report);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QJsonObject json = QJsonDocument::fromJson(text).object();
        const QJsonObject settings = json[QStringLiteral("settings")].toObject();
        QCOMPARE(settings[QStringLiteral("routerUrl")].toString(), QString::fromLatin1(url));
        QCOMPARE(settings[QStringLiteral("intervalSeconds")].toInt(), 1);
        QCOMPARE(settings[QStringLiteral("durationSeconds")].toInt(), 3);
        QCOMPARE(settings[QStringLiteral("logDir")].toString(), dir.path() + QStringLiteral("logs"));
        // The run's wall time: the 3 s run, whose coarse timer may end it up to 5 % early.
        QVERIFY(json[QStringLiteral("seconds")].toDouble() >= 2.5);
        const QJsonValue first = json[QStringLiteral("findings")][0];
        QCOMPARE(first[QStringLiteral("requestLogFile")][QStringLiteral("file")].toString(),
                 QStringLiteral("requests.log"));
        QCOMPARE(first[QStringLiteral("requestLogFile")][QStringLiteral("line")].toInteger(),
                 first[QStringLiteral("requestLogLine")].toInteger());
    }

    // A full disk under the log folder: each log file's failure is said once and the run goes on.
    void fullLogFolderIsSaidOnce()
    {
        TempProgramDir dir;
        prepare(dir);
        // Room for less than one call's lines in the request log (about 100 bytes a call) and less than
        // two in the response log (about 70), so both fail within a 3 s run.
        const Run run = runHeadless(dir, refusedUrl(), dir.path() + QStringLiteral("report.json"), 100);
        const QByteArray requests = QFile::encodeName(dir.path() + QStringLiteral("logs/requests.log"));
        QCOMPARE(run.standardError.count("varnel-testserver: Cannot write the log file " + requests + ": "),
                 1);
        // The response log's lines are shorter: it may or may not reach the limit, but is said once at most.
        const QByteArray responses = QFile::encodeName(dir.path() + QStringLiteral("logs/responses.log"));
        QVERIFY(run.standardError.count("Cannot write the log file " + responses + ": ") <= 1);
        QVERIFY2(run.standardError.contains("the run goes on without it"), run.standardError.constData());
        // Later calls were still made and checked.
        QVERIFY2(run.standardError.contains("listusers #2 "), run.standardError.constData());
        QVERIFY2(run.exitCode == 2, run.standardError.constData());
    }

    // A reused log folder: the second run's references point at its own lines, in its own files.
    void lineReferencesSurviveAReusedLogDir()
    {
        TempProgramDir dir;
        prepare(dir);
        const QString report = dir.path() + QStringLiteral("report.json");
        const QByteArray firstUrl = refusedUrl();
        QVERIFY(runHeadless(dir, firstUrl, report).exitCode != -1);
        QByteArray secondUrl = refusedUrl();
        while (secondUrl == firstUrl)
            secondUrl = refusedUrl();
        const Run second = runHeadless(dir, secondUrl, report);
        QVERIFY2(second.exitCode != -1, second.standardError.constData());

        const QString logs = dir.path() + QStringLiteral("logs/");
        QVERIFY(read(logs + QStringLiteral("requests.log.1")).contains(firstUrl));
        const QByteArrayList requests = lines(logs + QStringLiteral("requests.log"));
        const QJsonArray findings =
            QJsonDocument::fromJson(read(report)).object()[QStringLiteral("findings")].toArray();
        QVERIFY(!findings.isEmpty());
        for (const QJsonValue f : findings) {
            const qint64 line = f[QStringLiteral("requestLogLine")].toInteger();
            QVERIFY(line >= 1 && line <= requests.size());
            QVERIFY2(requests[line - 1].contains(secondUrl + "/listusers"), requests[line - 1].constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_report_files.moc"
