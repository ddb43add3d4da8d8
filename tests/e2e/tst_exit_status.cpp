#include "tests/support/KnownAccounts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace varnel;
using namespace varnel::test;

namespace {

// The variables are removed, not emptied, so a headless run gets neither a display nor a platform
// choice. An offscreen setting inherited from the test's own environment would let a program that
// still needs a window system pass unnoticed.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The port is chosen here but bound only later, by the started program, so call this right before
// the start. Callers append their own options to the returned list.
QStringList baseArgs(const TempProgramDir& dir, const QByteArray& routerUrl)
{
    return {QStringLiteral("--dir"),        dir.path(),
            QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),       QString::number(freeLoopbackPort()),
            QStringLiteral("--router-url"), QString::fromLatin1(routerUrl)};
}

} // namespace

// How a run ends: the exit status says whether the router was checked and passed, and why not.
class TestExitStatus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with verdictOfARun by the _data suffix. Each row gives its six values in
    // the order of the columns, and the column names and types must match the QFETCH lines there,
    // or the test aborts at run time.
    void verdictOfARun_data()
    {
        QTest::addColumn<QString>("router"); // "sim ARGS...", "silent" or "refused"
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("exitCode");
        // A piece of standard error that must occur somewhere in the output. A row may stop in the
        // middle of a line where the rest varies, and a closing newline pins the end of the line.
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QByteArray>("config"); // written to a file given with --config
        // The first tick comes after 1 s and the run ends after 2 s. A reply delayed by 1500 ms
        // therefore arrives at about 2.5 s, when the run is already over.
        const QStringList startOneSecond = {QStringLiteral("--start"), QStringLiteral("--interval"),
                                            QStringLiteral("1"), QStringLiteral("--duration"),
                                            QStringLiteral("2")};
        // The scenario only waits and --start is not given, so no call is made. A run that checked
        // nothing counts as a fail, not as a pass.
        QTest::newRow("nothing checked")
            << QStringLiteral("refused") << QStringList{} << QByteArray("wait 0.2\n") << 1
            << QByteArray("varnel-testserver: verdict: fail: no router call was checked\n") << QByteArray();
        // A router that accepts and never answers: the call still waits when the run ends.
        QTest::newRow("call still waiting")
            << QStringLiteral("silent") << startOneSecond << QByteArray() << 1
            << QByteArray("no router call was checked; 1 router call still waiting at the end\n")
            << QByteArray();
        // The reply that comes in just after the end is still checked.
        QTest::newRow("last reply checked")
            << QStringLiteral("sim --fault slow=1500") << startOneSecond << QByteArray() << 0
            << QByteArray("varnel-testserver: router checks: 1 calls, ") << QByteArray();
        // The tick due when the run ends comes first, and its reply, arriving after the end, is checked.
        QTest::newRow("duration equal to the interval")
            << QStringLiteral("sim --fault slow=500")
            << QStringList{QStringLiteral("--start"), QStringLiteral("--interval"), QStringLiteral("1"),
                           QStringLiteral("--duration"), QStringLiteral("1")}
            << QByteArray() << 0 << QByteArray("varnel-testserver: router checks: 1 calls, ") << QByteArray();
        // Text from outside with %N in it (a user name, as a browser sends it and the router lists it)
        // reaches the finding and its line as it was.
        QTest::newRow("percent signs in a listed name")
            << QStringLiteral("sim --fault time-up") << QStringList{}
            << QByteArray(
                   "login U%1%999 Sesame2 mac=02:00:00:00:00:01 ip=192.0.2.1\nrefresh\nwait 1.5\nrefresh\n")
            << 1 << QByteArray(": \"U%1%999\" (\"192.0.2.1\") TimeLeft rose from 0 to ") << QByteArray();
        QTest::newRow("scenario step fails")
            << QStringLiteral("sim") << QStringList{} << QByteArray("logout NOBODY\nrefresh\n") << 1
            << QByteArray("varnel-testserver: scenario line 1: no account NOBODY in the accounts file\n")
            << QByteArray();
        // Nobody has logged in when the refresh runs, so admitted-listed has nothing to judge.
        // Having no fault is not enough for "expect ... pass": at least one pass must have been
        // counted.
        QTest::newRow("expectation not met")
            << QStringLiteral("sim") << QStringList{} << QByteArray("refresh\nexpect admitted-listed pass\n")
            << 1
            << QByteArray("varnel-testserver: scenario line 2: expected admitted-listed to pass: 0 passes, 0 "
                          "warnings, 0 faults so far\n")
            << QByteArray();
        QTest::newRow("scenario cut short by the time limit")
            << QStringLiteral("sim") << QStringList{QStringLiteral("--duration"), QStringLiteral("1")}
            << QByteArray("refresh\nwait 30\nrefresh\n") << 1
            << QByteArray("verdict: fail: the scenario ended before its line 3\n") << QByteArray();
        // The next two rows share these options, the router fault and the scenario. They differ
        // only in --checks, so the change from exit status 0 to 1 comes from that option alone.
        const QStringList hiddenFor2s = {QStringLiteral("--start"), QStringLiteral("--interval"),
                                         QStringLiteral("1"), QStringLiteral("--duration"),
                                         QStringLiteral("2")};
        // Only the checks asked for run: a client the router hides goes unseen.
        QTest::newRow("--checks leaves the others out")
            << QStringLiteral("sim --fault hidden-client")
            << (hiddenFor2s +
                QStringList{QStringLiteral("--checks"), QStringLiteral("reply-received,http-status")})
            << QByteArray("login USER1 Sesame1 mac=02:00:00:00:00:01 ip=192.0.2.1\nrefresh\n") << 0
            << QByteArray("varnel-testserver: verdict: pass\n") << QByteArray();
        // The expected text stops after "#", so the row does not depend on which listusers call
        // shows the fault.
        QTest::newRow("without --checks it is seen")
            << QStringLiteral("sim --fault hidden-client") << hiddenFor2s
            << QByteArray("login USER1 Sesame1 mac=02:00:00:00:00:01 ip=192.0.2.1\nrefresh\n") << 1
            << QByteArray("varnel-testserver: fault admitted-listed listusers #") << QByteArray();
        // A threshold on the command line, and in a config file, with --strict there.
        QTest::newRow("reply time threshold, strict")
            << QStringLiteral("sim --fault slow=300")
            << QStringList{QStringLiteral("--reply-time-ms"), QStringLiteral("100"),
                           QStringLiteral("--strict")}
            << QByteArray("refresh\n") << 1
            << QByteArray("varnel-testserver: warning reply-time listusers #1 ") << QByteArray();
        // The same delay and --strict as in the row above, but no threshold given: a reply after
        // 300 ms must not be a warning by default.
        QTest::newRow("reply time default")
            << QStringLiteral("sim --fault slow=300") << QStringList{QStringLiteral("--strict")}
            << QByteArray("refresh\n") << 0 << QByteArray("varnel-testserver: verdict: pass\n")
            << QByteArray();
        // The command line has neither a threshold nor --strict here, so exit status 1 can come
        // only from the file. It covers a comment line, "key = value" and a bare flag; the next
        // row writes the key with a space alone.
        QTest::newRow("config file") << QStringLiteral("sim --fault slow=300") << QStringList{}
                                     << QByteArray("refresh\n") << 1 << QByteArray("1 warning (--strict)")
                                     << QByteArray(
                                            "# thresholds for this router\nreply-time-ms = 100\nstrict\n");
        // With the 100 ms from the file, the 300 ms reply would be a warning and strict would make
        // it exit status 1. The 5000 ms from the command line turns this into 0.
        QTest::newRow("command line wins over config")
            << QStringLiteral("sim --fault slow=300")
            << QStringList{QStringLiteral("--reply-time-ms"), QStringLiteral("5000")}
            << QByteArray("refresh\n") << 0 << QByteArray("varnel-testserver: verdict: pass\n")
            << QByteArray("reply-time-ms 100\nstrict\n");
    }
    void verdictOfARun()
    {
        QFETCH(QString, router);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, scenario);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, said);
        QFETCH(QByteArray, config);
        TempProgramDir dir;
        dir.copyShippedWww();
        // QString::arg would read %1 and %99 in U%1%999 as place markers, with the last 9 as plain
        // text, so a name that passed through a format string would come out changed.
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"),
                          {{"USER1", "Sesame1"}, {"U%1%999", "Sesame2"}});
        // Declared outside the branches so that the simulator lives until the program has ended.
        // It stays null for the other router kinds.
        std::unique_ptr<RouterSimProcess> sim;
        // Nothing takes or answers its connections. The system completes them for a listening
        // socket, so the program's call connects and then waits.
        QTcpServer silent;
        QByteArray url;
        if (router.startsWith(u"sim")) {
            // Drops the leading word: "sim --fault slow=300" passes on --fault and slow=300, and a
            // plain "sim" passes on nothing.
            sim = std::make_unique<RouterSimProcess>(router.split(u' ', Qt::SkipEmptyParts).mid(1));
            QVERIFY(sim->isRunning());
            url = sim->url();
        } else if (router == u"silent") {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            // Port 0 lets the system choose, so the number is known only after listen has
            // succeeded.
            url = "http://127.0.0.1:" + QByteArray::number(silent.serverPort());
        } else {
            // Whatever is neither "sim..." nor "silent" lands here, so a new router kind needs its
            // own branch above.
            url = refusedUrl();
        }
        QStringList all = baseArgs(dir, url) + args;
        all << QStringLiteral("--headless");
        // An empty scenario means no --scenario option at all, not an empty file. Such rows make
        // their calls through --start.
        if (!scenario.isEmpty()) {
            dir.writeFile(QStringLiteral("run.scenario"), scenario);
            all << QStringLiteral("--scenario") << dir.path() + QStringLiteral("run.scenario");
        }
        if (!config.isEmpty()) {
            dir.writeFile(QStringLiteral("run.conf"), config);
            all << QStringLiteral("--config") << dir.path() + QStringLiteral("run.conf");
        }
        const ProgramRun run = runProgram(QStringLiteral("varnel-testserver"), all, {}, withoutDisplay());
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        QVERIFY2(run.err.contains(said), run.err.constData());
    }

    // A report that cannot be written at the end is exit status 2, and the verdict is still said.
    void unwritableReportIsSaidBesideTheVerdict()
    {
        // The router fault alone would give exit status 1. The 2 expected below shows that the
        // report that could not be written outranks the failed verdict.
        RouterSimProcess sim({QStringLiteral("--fault"), QStringLiteral("http-error")});
        QVERIFY(sim.isRunning());
        TempProgramDir dir;
        dir.copyShippedWww();
        // Puts a file into reports/ so that the folder exists when the program starts and can be
        // taken away later.
        dir.writeFile(QStringLiteral("reports/keep"), "");
        // The refresh brings out the fault; the long wait keeps the program running while the
        // folder is removed and the signal sent.
        dir.writeFile(QStringLiteral("run.scenario"), "refresh\nwait 30\n");
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(binDir() + QStringLiteral("/varnel-testserver"),
                      baseArgs(dir, sim.url())
                          << QStringLiteral("--headless") << QStringLiteral("--scenario")
                          << dir.path() + QStringLiteral("run.scenario") << QStringLiteral("--report")
                          << dir.path() + QStringLiteral("reports/r.json"));
        QVERIFY(process.waitForStarted(10000));
        QByteArray err;
        // The condition is evaluated again and again, and each read hands out only what is new.
        // Adding it to err finds a text that arrives in two pieces and keeps the output for the
        // checks below.
        QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("fault http-status"),
                                 20000);
        // The folder goes while the run goes on.
        QVERIFY(QDir(dir.path() + QStringLiteral("reports")).removeRecursively());
        ::kill(pid_t(process.processId()), SIGTERM);
        // The 20 s limit is shorter than the scenario's 30 s wait, so a program that ignored
        // SIGTERM would normally still be running when it expires.
        QVERIFY(process.waitForFinished(20000));
        // Fetches what was written after the last poll, which includes the verdict and the message
        // about the report.
        err += process.readAllStandardError();
        QVERIFY2(process.exitCode() == 2, err.constData());
        QVERIFY2(err.contains("varnel-testserver: verdict: fail: "), err.constData());
        QVERIFY2(err.contains("varnel-testserver: The report was not written"), err.constData());
    }

    // SIGTERM ends the window's run as it ends a run without one: the report is written, the verdict said.
    void windowWritesItsReportAtSigterm()
    {
        RouterSimProcess sim;
        QVERIFY(sim.isRunning());
        TempProgramDir dir;
        dir.copyShippedWww();
        const QString report = dir.path() + QStringLiteral("report.json");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        // None of --headless, --duration and --scenario is given, so the program opens its window
        // and has no set end: SIGTERM has to end it.
        process.start(binDir() + QStringLiteral("/varnel-testserver"),
                      baseArgs(dir, sim.url()) << QStringLiteral("--interval") << QStringLiteral("1")
                                               << QStringLiteral("--report") << report);
        QVERIFY(process.waitForStarted(10000));
        // Waits until the simulator has seen a call. A signal before that would leave nothing to
        // check, and the verdict would be a fail as in the row "nothing checked".
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains("GET /listusers"), 20000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        const QByteArray err = process.readAllStandardError();
        // A process that dies of an unhandled SIGTERM is reported as CrashExit and its exit code
        // has no meaning, so the manner of ending is checked first.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("varnel-testserver: verdict: pass\n"), err.constData());
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // This searches the raw text, so it relies on the report having one space after the colon.
        QVERIFY(file.readAll().contains("\"check\": \"reply-received\""));
    }
};

QTEST_GUILESS_MAIN(TestExitStatus)
#include "tst_exit_status.moc"
