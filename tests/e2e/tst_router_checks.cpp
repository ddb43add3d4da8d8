/*
 * Tests the router checks against a simulator process in two ways. SimRig runs the portal inside
 * the test, so findings can be counted directly while logins, refreshes and logouts go on.
 * runHeadless starts the real program instead, and its exit status, standard error, logs and
 * report file are examined, the JUnit report through Python's XML reader. The remaining tests
 * start a program with options it must refuse, or read the simulator's help. In-process tests poll
 * the growing list of findings, so they compare counts or wait for a first match rather than
 * expect an exact list.
 */
#include "checks/RouterChecks.h"
#include "server/VarnelServer.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/PortalRig.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

// The position in this list matters: login() takes it as a zero-based index, while server.logout()
// is called with the index plus one. USER1 is therefore login(port, 0) and logout(1).
const QList<KnownAccount> kAccounts = {{"USER1", "Sesame1"}, {"USER2", "Sesame2"}};
// Shared by the simulators that serve a portal here; --fault options are appended after these.
const QStringList kSimArgs = {QStringLiteral("--tick-ms"), QStringLiteral("50"), QStringLiteral("--rate"),
                              QStringLiteral("1000")};
// An upper bound, not a delay: a wait ends as soon as its condition holds, so a generous value
// costs time only when something fails.
constexpr int kWaitMs = 20000;

// n has to be a single digit, since it is appended to the last MAC and address parts: 1 gives
// aa:bb:cc:00:11:01 and 192.0.2.11. User and password go in unescaped, so they must not hold
// characters with a meaning in a URL.
QByteArray loginTarget(const QByteArray& user, const QByteArray& password, int n)
{
    return "/login?userlogin=" + user + "&userpass=" + password + "&mac=aa%3Abb%3Acc%3A00%3A11%3A0" +
           QByteArray::number(n) + "&ip=192.0.2.1" + QByteArray::number(n) + "&device=phone";
}

// Success is read from the page text, not from the HTTP status. Tests with an injected fault
// ignore the result, because the fault may spoil the login itself.
bool login(quint16 port, int account)
{
    const KnownAccount& a = kAccounts.at(account);
    return HttpProbe(port)
        .get(loginTarget(a.user, a.password, account + 1), kWaitMs)
        .body.contains("Welcome");
}

// Counts over all findings so far, from whichever call they came. To see that something new was
// checked, take the count before the action and wait for it to grow.
qsizetype countOf(const RouterChecks& checks, QByteArrayView check, Verdict verdict)
{
    qsizetype n = 0;
    for (const Finding& f : checks.findings())
        n += f.check == check && f.verdict == verdict ? 1 : 0;
    return n;
}

// Lists each finding that is not a pass, one per line, as the failure message of a test. It is
// empty when all passed.
QByteArray notPassing(const RouterChecks& checks)
{
    QByteArray text;
    for (const Finding& f : checks.findings()) {
        if (f.verdict != Verdict::Pass)
            text += verdictName(f.verdict) + ' ' + f.check + ' ' + f.call + ": " + f.evidence.toUtf8() + '\n';
    }
    return text;
}

// The portal in this process against the simulator as a child process, refreshing every 300 ms.
struct SimRig
{
    explicit SimRig(const QStringList& simArgs = {}) : sim(kSimArgs + simArgs), portal(kAccounts, sim.url())
    {
        portal.server.refreshTimer().setIntervalMs(300);
    }
    RouterChecks& checks() { return portal.server.checks(); }

    // Must stay declared before portal: members are built in this order and portal needs
    // sim.url(). On destruction the portal goes first, while its router still runs.
    RouterSimProcess sim;
    PortalRig portal;
};

QString serverPath()
{
    return binDir() + QStringLiteral("/varnel-testserver");
}

// The failing test cases of a JUnit report as Python's standard XML reader sees them, one
// "classname name" per line; empty with an error text when it cannot read the report.
QByteArray junitFailures(const QString& path, QString* error)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Callers compare this exact error text to skip the test instead of failing it, so both places
    // must change together.
    if (python.isEmpty()) {
        *error = QStringLiteral("no python3");
        return {};
    }
    QProcess process;
    // The count line is printed even when no case failed, which tells a report without failures
    // from one that was not read. A different root element trips the assert and ends the script
    // with a non-zero status.
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                          "root = ET.parse(sys.argv[1]).getroot()\n"
                                          "assert root.tag == 'testsuites'\n"
                                          "cases = root.findall('./testsuite/testcase')\n"
                                          "print('cases', len(cases))\n"
                                          "for c in cases:\n"
                                          "    if c.find('failure') is not None:\n"
                                          "        print(c.get('classname'), c.get('name'))\n"),
                           path});
    process.waitForFinished(30000);
    // A parse error or a failed assert leaves Python's traceback on standard error, which becomes
    // the caller's message.
    if (process.exitCode() != 0)
        *error = QString::fromUtf8(process.readAllStandardError());
    return process.readAllStandardOutput();
}

// varnel-testserver --headless against a simulator, with one login once the portal answers.
struct HeadlessResult
{
    // Stays -1 when the program did not start or crashed, so neither can pass for one of its own
    // exit statuses.
    int exitCode = -1;
    QByteArray standardError;
    QString dir;
};

HeadlessResult runHeadless(const TempProgramDir& dir, const QByteArray& routerUrl, const QString& report,
                           int seconds, bool withLogin = true)
{
    HeadlessResult result;
    const quint16 port = freeLoopbackPort();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt Core only: no display of any kind is needed.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    // With --interval 1 and a run of a few seconds, several refreshes fit in. The log folder is
    // appended to dir.path() directly, so that path has to end in a slash.
    process.start(serverPath(),
                  {QStringLiteral("--headless"), QStringLiteral("--start"), QStringLiteral("--dir"),
                   dir.path(), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("--port"), QString::number(port), QStringLiteral("--router-url"),
                   QString::fromLatin1(routerUrl), QStringLiteral("--interval"), QStringLiteral("1"),
                   QStringLiteral("--duration"), QString::number(seconds), QStringLiteral("--report"), report,
                   QStringLiteral("--log-dir"), dir.path() + QStringLiteral("logs")});
    if (!process.waitForStarted(10000))
        return result;
    // The wait also ends when the process has stopped, so an early exit does not cost the full
    // kWaitMs. Neither the wait nor the login is judged here; the caller sees the effect in the
    // exit status, logs and report.
    if (withLogin) {
        (void)QTest::qWaitFor(
            [&] { return process.state() != QProcess::Running || HttpProbe(port).get("/", 500).complete; },
            kWaitMs);
        login(port, 0);
    }
    // The program ends by itself after its --duration; the extra 30 s cover start-up, login and
    // writing the report.
    process.waitForFinished(seconds * 1000 + 30000);
    // exitCode() has a meaning only after a normal exit, so a crash is turned into -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace

class TestRouterChecksE2e : public QObject
{
    Q_OBJECT

private slots:
    // Logins, refreshes and logouts against the plain simulator: no check calls anything wrong. Runs
    // for VARNEL_CHECKS_SECONDS (bench/checks_no_false_fault runs it for five minutes).
    void plainSimulatorRaisesNothing()
    {
        // A value that is not a number reads as 0, which still gives one full cycle because the
        // loop tests its condition at the end.
        const int seconds = qEnvironmentVariableIsSet("VARNEL_CHECKS_SECONDS")
                                ? qEnvironmentVariableIntValue("VARNEL_CHECKS_SECONDS")
                                : 4;
        SimRig rig;
        QVERIFY(rig.sim.isRunning());
        const quint16 port = rig.portal.port();
        QElapsedTimer clock;
        clock.start();
        int cycles = 0;
        do {
            // Alternates between the two accounts: 0, 1, 0 and so on.
            const int account = cycles % 2;
            QVERIFY(login(port, account));
            // The baseline is read after the login. Waiting for two passes beyond it shows that
            // new replies were checked; a fixed number would already be met by earlier cycles.
            const qsizetype listed = countOf(rig.checks(), "time-left", Verdict::Pass);
            QTRY_VERIFY_WITH_TIMEOUT(countOf(rig.checks(), "time-left", Verdict::Pass) >= listed + 2,
                                     kWaitMs);
            // Must be read before the logout, or the pass this logout brings could already be in
            // the baseline and the wait would run out.
            const qsizetype gone = countOf(rig.checks(), "logout-unlisted", Verdict::Pass);
            rig.portal.server.logout(account + 1);
            QTRY_VERIFY_WITH_TIMEOUT(countOf(rig.checks(), "logout-unlisted", Verdict::Pass) > gone, kWaitMs);
            ++cycles;
        } while (clock.elapsed() < seconds * 1000);

        const RouterChecks& checks = rig.checks();
        QVERIFY2(checks.count(Verdict::Fault) == 0 && checks.count(Verdict::Warning) == 0,
                 notPassing(checks).constData());
        // A check that did not run raises nothing either, so each of these must have passed at
        // least once for the clean result to count.
        for (const char* check :
             {"admitted-listed", "logout-bandwidth", "bandwidth", "time-limit", "integers", "elements",
              "well-formed", "status-text", "http-status", "unknown-client"})
            QVERIFY2(countOf(checks, check, Verdict::Pass) > 0, check);
        qInfo("%d login/logout cycles, %lld calls, %lld findings", cycles, checks.callCount(),
              checks.count(Verdict::Pass));
    }

    // Each row gives the simulator's --fault value, whether the client must be logged out to show
    // the fault, and the check and verdict that must then appear.
    void simulatorFaultFires_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("logout");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<int>("verdict");
        // Verdicts travel through the table as int and are cast back in the test.
        const int W = int(Verdict::Warning), F = int(Verdict::Fault);
        // The one row that expects a warning; the others expect a fault.
        QTest::newRow("slow") << QStringLiteral("slow=2300") << false << QByteArray("reply-time") << W;
        QTest::newRow("http-error") << QStringLiteral("http-error") << false << QByteArray("http-status")
                                    << F;
        QTest::newRow("truncate") << QStringLiteral("truncate") << false << QByteArray("reply-received") << F;
        QTest::newRow("malformed") << QStringLiteral("malformed") << false << QByteArray("well-formed") << F;
        QTest::newRow("missing Status") << QStringLiteral("missing") << false << QByteArray("elements") << F;
        QTest::newRow("missing TimeLeft")
            << QStringLiteral("missing=TimeLeft") << false << QByteArray("elements") << F;
        QTest::newRow("bad-bandwidth")
            << QStringLiteral("bad-bandwidth") << false << QByteArray("integers") << F;
        // Expected under admitted-listed, unlike the missing TimeLeft above: without the
        // OnlineUser entry, the admitted client is not found in the list.
        QTest::newRow("missing OnlineUser")
            << QStringLiteral("missing=OnlineUser") << false << QByteArray("admitted-listed") << F;
        // -5 is an integer as text, but the integers check must still call it a fault.
        QTest::newRow("negative bandwidth")
            << QStringLiteral("bad-bandwidth=-5") << false << QByteArray("integers") << F;
        QTest::newRow("hidden-client")
            << QStringLiteral("hidden-client") << false << QByteArray("admitted-listed") << F;
        // The one row with a logout, because a client that stays in the list is wrong only after
        // it was logged out.
        QTest::newRow("sticky-client")
            << QStringLiteral("sticky-client") << true << QByteArray("logout-unlisted") << F;
        QTest::newRow("time-up") << QStringLiteral("time-up") << false << QByteArray("time-left") << F;
    }
    void simulatorFaultFires()
    {
        QFETCH(QString, fault);
        QFETCH(bool, logout);
        QFETCH(QByteArray, check);
        QFETCH(int, verdict);
        SimRig rig({QStringLiteral("--fault"), fault});
        QVERIFY(rig.sim.isRunning());
        // The result is ignored on purpose: faults such as http-error can make the login fail, and
        // the finding is what counts.
        login(rig.portal.port(), 0);
        if (logout) {
            // The client must first have been seen in the list; then its presence after the logout
            // is what the check reports.
            QTRY_VERIFY_WITH_TIMEOUT(countOf(rig.checks(), "admitted-listed", Verdict::Pass) > 0, kWaitMs);
            rig.portal.server.logout(1);
        }
        // One matching finding is enough, since a fault may set off other checks too. On a timeout
        // the message lists all that did not pass.
        QTRY_VERIFY2_WITH_TIMEOUT(countOf(rig.checks(), check, Verdict(verdict)) > 0,
                                  notPassing(rig.checks()).constData(), kWaitMs);
    }

    void headlessRunReportsFaultsInJUnit()
    {
        // Two faults are active in one simulator, so the report has to show findings of different
        // checks side by side.
        RouterSimProcess sim(kSimArgs + QStringList{QStringLiteral("--fault"),
                                                    QStringLiteral("hidden-client"),
                                                    QStringLiteral("--fault"), QStringLiteral("malformed")});
        QVERIFY(sim.isRunning());
        TempProgramDir dir;
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), kAccounts);
        const QString report = dir.path() + QStringLiteral("report.xml");
        const HeadlessResult run = runHeadless(dir, sim.url(), report, 4);
        // Status 1 means that the run worked and found faults; 0 is a run without faults, 2 a
        // refused command line.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.standardError.contains("fault admitted-listed"), run.standardError.constData());
        QVERIFY2(run.standardError.contains("router checks: "), run.standardError.constData());

        QString error;
        const QByteArray failures = junitFailures(report, &error);
        // Placed after the checks of exit status and standard error, so those still count on a
        // machine without Python.
        if (error == QStringLiteral("no python3"))
            QSKIP("python3 is not installed");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The lenient reader still admits the client; the strict one refuses every reply.
        QVERIFY2(failures.contains("router-checks.admitted-listed admitted-listed.listusers\n"),
                 failures.constData());
        QVERIFY2(failures.contains("router-checks.well-formed well-formed.listusers\n"),
                 failures.constData());
        QVERIFY2(failures.contains("router-checks.well-formed well-formed.adduser\n"), failures.constData());
        // The injected faults leave the HTTP status alone, so this check must not fail. The test
        // for an empty error above keeps an unread report from passing here.
        QVERIFY2(!failures.contains("router-checks.http-status"), failures.constData());
    }

    void headlessRunWithoutFaultsExitsZero()
    {
        RouterSimProcess sim(kSimArgs);
        QVERIFY(sim.isRunning());
        TempProgramDir dir;
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), kAccounts);
        const QString report = dir.path() + QStringLiteral("report.xml");
        const HeadlessResult run = runHeadless(dir, sim.url(), report, 4);
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        QString error;
        const QByteArray cases = junitFailures(report, &error);
        if (error == QStringLiteral("no python3"))
            QSKIP("python3 is not installed");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // With no failing case the script prints just its count, for example "cases 40" and a
        // newline, so a second newline would mean a failure.
        QVERIFY2(cases.startsWith("cases ") && cases.count('\n') == 1, cases.constData());
        // The login's call is in the log file, as in the request log.
        QFile requests(dir.path() + QStringLiteral("logs/requests.log"));
        QVERIFY(requests.open(QIODevice::ReadOnly));
        // Account 0 logs in with n = 1, hence the MAC ending in 01. Its colons were sent as %3A to
        // the portal and stand plain in the router call.
        QVERIFY(requests.readAll().contains("/adduser?macaddr=aa:bb:cc:00:11:01"));
    }

    void headlessJsonReport()
    {
        TempProgramDir dir;
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"), kAccounts);
        // The file name's ending is what asks for JSON here, as runHeadless passes no format
        // option.
        const QString report = dir.path() + QStringLiteral("report.json");
        // Nothing listens there: every list call is a fault.
        const HeadlessResult run = runHeadless(dir, refusedUrl(), report, 2, false);
        // The run is made without a login, because failed list calls alone must lead to status 1.
        QCOMPARE(run.exitCode, 1);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray json = file.readAll();
        // Matched as plain text, so the space after each colon is part of what is expected.
        QVERIFY2(json.contains("\"check\": \"reply-received\"") && json.contains("\"verdict\": \"fault\""),
                 json.constData());
    }

    void badOptionsExitTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("duration 0") << QStringList{QStringLiteral("--headless"), QStringLiteral("--duration"),
                                                   QStringLiteral("0")};
        QTest::newRow("duration text") << QStringList{QStringLiteral("--headless"),
                                                      QStringLiteral("--duration"), QStringLiteral("soon")};
        QTest::newRow("stray argument") << QStringList{QStringLiteral("--headless"), QStringLiteral("extra")};
    }
    void badOptionsExitTwo()
    {
        QFETCH(QStringList, args);
        QProcess process;
        process.start(serverPath(), args);
        // A program that accepted the options and kept running would fail here by timeout.
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
    }

    void simulatorListsItsFaults()
    {
        QProcess process;
        process.start(binDir() + QStringLiteral("/varnel-router-sim"), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(20000));
        const QByteArray help = process.readAllStandardOutput();
        // The two leading spaces match the indented entries of the help, so a name inside a
        // sentence, after a single space, does not count.
        for (const char* name : {"slow", "http-error", "truncate", "malformed", "missing", "bad-bandwidth",
                                 "hidden-client", "sticky-client", "time-up"})
            QVERIFY2(help.contains(QByteArray("  ") + name), name);
    }

    void simulatorRefusesBadFaults_data()
    {
        QTest::addColumn<QString>("fault");
        // The specs cover values just outside a range (slow=0, slow=60001, http-error=99), text or
        // a negative where a number belongs, values for faults used bare above (malformed,
        // time-up), an empty value, and markup characters that would break the XML reply.
        for (const char* spec :
             {"no-such-fault", "slow=0", "slow=60001", "slow=soon", "http-error=99", "truncate=-1",
              "malformed=yes", "missing=<x>", "bad-bandwidth=", "bad-bandwidth=a<b", "time-up=1"})
            QTest::newRow(spec) << QString::fromLatin1(spec);
    }
    void simulatorRefusesBadFaults()
    {
        QFETCH(QString, fault);
        QProcess bad;
        // The listen address is valid, with port 0 for any unused port, so the fault spec is left
        // as the reason for refusal.
        bad.start(
            binDir() + QStringLiteral("/varnel-router-sim"),
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--fault"), fault});
        QVERIFY(bad.waitForFinished(20000));
        QCOMPARE(bad.exitCode(), 2);
        // The message has to repeat the option as it was given, so that the user can tell which
        // one was refused.
        QVERIFY(bad.readAllStandardError().contains("--fault " + fault.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestRouterChecksE2e)
#include "tst_router_checks.moc"
