/*
 * Runs the server program as a separate process against a router simulator process and judges it
 * from outside, by exit code, standard error and report files. A table-driven test starts the
 * simulator, prepares a program folder, builds the command line from both and then reads the JSON
 * report back as a set of verdicts per check. One test expects passes throughout, with and without
 * a window; the other starts the simulator with one fault per row and expects the matching check
 * to speak. The simulator has to be up before its URL goes into the arguments.
 */
#include "checks/CheckTable.h"
#include "tests/support/KnownAccounts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <csignal>

using namespace varnel;
using namespace varnel::test;

namespace {

// Every check there is; the conformance scenario must give each a verdict.
QList<QByteArray> allChecks()
{
    // Built from the program's own table, so a check added there is demanded of the scenario
    // without a change here.
    QList<QByteArray> checks;
    for (const CheckSpec& spec : kCheckTable)
        checks.append(spec.name.toByteArray());
    return checks;
}

QString conformanceScenario()
{
    return sourceDir() + QStringLiteral("/scenarios/conformance.scenario");
}

// A program folder with the shipped pages and the account the conformance scenario logs in with.
struct ConformanceDir
{
    // The member dir is constructed before this body runs, so its path is already usable here
    // although it is declared last.
    ConformanceDir()
    {
        dir.copyShippedWww();
        writeAccountsFile(dir.path() + QStringLiteral("hsaccounts.txt"),
                          {{QByteArrayLiteral("CONF1"), QByteArrayLiteral("conformance1")}});
    }
    QString report() const { return dir.path() + QStringLiteral("report.json"); }
    QString junitReport() const { return dir.path() + QStringLiteral("report.xml"); }
    // Every call asks for a free port again, so call it once per run and append further options to
    // the returned list. The option --report is given twice, once per output file.
    QStringList args(const QByteArray& routerUrl) const
    {
        return {QStringLiteral("--dir"),        dir.path(),
                QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"),       QString::number(freeLoopbackPort()),
                QStringLiteral("--router-url"), QString::fromLatin1(routerUrl),
                QStringLiteral("--report"),     report(),
                QStringLiteral("--report"),     junitReport()};
    }
    // Keep the struct in scope until the reports have been read, since their paths lie in this
    // folder.
    TempProgramDir dir;
};

QProcessEnvironment environment(bool window)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (window) {
        // Qt's offscreen platform lets the program create its windows on a machine without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // Without these variables the headless run cannot lean on the display settings of the
        // session that started the test.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    return env;
}

// Verdicts per check, read back from a JSON report.
QHash<QByteArray, QSet<QByteArray>> verdictsOf(const QString& reportPath)
{
    // An unreadable file, invalid JSON or a missing findings array all end in an empty hash rather
    // than an error, so callers notice through the verdict they fail to find.
    QHash<QByteArray, QSet<QByteArray>> result;
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QJsonArray findings = QJsonDocument::fromJson(file.readAll()).object().value(u"findings").toArray();
    for (const QJsonValue& f : findings) {
        // The first finding of a check creates its set, and repeats collapse: pass, pass, fault
        // for one check gives {pass, fault}. Counts and order are lost.
        result[f[u"check"].toString().toUtf8()].insert(f[u"verdict"].toString().toUtf8());
    }
    return result;
}

} // namespace

class TestScenario : public QObject
{
    Q_OBJECT

private slots:
    // The shipped conformance scenario against the plain simulator: every check speaks, and passes.
    void conformancePassesOnThePlainSimulator_data()
    {
        // Qt Test runs the test function once per row, and the column name and type must match its
        // QFETCH.
        QTest::addColumn<bool>("window");
        QTest::newRow("headless") << false;
        QTest::newRow("window") << true;
    }
    void conformancePassesOnThePlainSimulator()
    {
        QFETCH(bool, window);
        RouterSimProcess sim;
        QVERIFY(sim.isRunning());
        ConformanceDir dir;
        QStringList args = dir.args(sim.url()) << QStringLiteral("--scenario") << conformanceScenario();
        if (!window)
            args << QStringLiteral("--headless");
        const ProgramRun run = runProgram(QStringLiteral("varnel-testserver"), args, {}, environment(window));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.err.contains("varnel-testserver: ready: the portal listens on 127.0.0.1:"),
                 run.err.constData());
        QVERIFY2(run.err.contains("varnel-testserver: verdict: pass\n"), run.err.constData());
        const auto verdicts = verdictsOf(dir.report());
        const QList<QByteArray> checks = allChecks();
        for (const QByteArray& check : checks) {
            // Tested apart from the verdict, so that a check that never spoke is told from one
            // that spoke wrongly; value() would give an empty set for it.
            QVERIFY2(verdicts.contains(check), check.constData());
            // Equality, not contains: a check that passed nine times and warned once has {pass,
            // warning} and fails here, even though the exit code was 0.
            QVERIFY2(verdicts.value(check) == QSet<QByteArray>{"pass"}, check.constData());
        }
        // Both reports of the run were written, each in its format.
        QFile junit(dir.junitReport());
        QVERIFY(junit.open(QIODevice::ReadOnly));
        const QByteArray xml = junit.readAll();
        QVERIFY2(xml.startsWith("<?xml") && xml.contains("<testsuites") && !xml.contains("<failure"),
                 xml.left(2000).constData());
    }

    // Each misbehaviour of the simulator fails the same scenario, through the check that names it.
    void conformanceFailsOnEachFault_data()
    {
        // The fault text is handed over as a single argument after --fault, with any value joined
        // by an equals sign. The check and verdict columns are matched literally against standard
        // error and the JSON report.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("verdict");
        QTest::addColumn<bool>("strict");
        // The only row that expects a warning, and the only one run with --strict; the others must
        // fail without it.
        QTest::newRow("slow") << QStringLiteral("slow=2300") << QByteArray("reply-time")
                              << QByteArray("warning") << true;
        QTest::newRow("http-error") << QStringLiteral("http-error") << QByteArray("http-status")
                                    << QByteArray("fault") << false;
        QTest::newRow("truncate") << QStringLiteral("truncate") << QByteArray("reply-received")
                                  << QByteArray("fault") << false;
        QTest::newRow("malformed") << QStringLiteral("malformed") << QByteArray("well-formed")
                                   << QByteArray("fault") << false;
        QTest::newRow("missing Status")
            << QStringLiteral("missing") << QByteArray("elements") << QByteArray("fault") << false;
        QTest::newRow("missing TimeLeft")
            << QStringLiteral("missing=TimeLeft") << QByteArray("elements") << QByteArray("fault") << false;
        QTest::newRow("bad-bandwidth")
            << QStringLiteral("bad-bandwidth") << QByteArray("integers") << QByteArray("fault") << false;
        QTest::newRow("negative bandwidth")
            << QStringLiteral("bad-bandwidth=-5") << QByteArray("integers") << QByteArray("fault") << false;
        // Unlike the other missing rows, this one is expected under admitted-listed, not elements.
        QTest::newRow("missing OnlineUser") << QStringLiteral("missing=OnlineUser")
                                            << QByteArray("admitted-listed") << QByteArray("fault") << false;
        QTest::newRow("hidden-client") << QStringLiteral("hidden-client") << QByteArray("admitted-listed")
                                       << QByteArray("fault") << false;
        QTest::newRow("sticky-client") << QStringLiteral("sticky-client") << QByteArray("logout-unlisted")
                                       << QByteArray("fault") << false;
        QTest::newRow("time-up") << QStringLiteral("time-up") << QByteArray("time-left")
                                 << QByteArray("fault") << false;
    }
    void conformanceFailsOnEachFault()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, verdict);
        QFETCH(bool, strict);
        RouterSimProcess sim({QStringLiteral("--fault"), fault});
        QVERIFY(sim.isRunning());
        ConformanceDir dir;
        QStringList args = dir.args(sim.url()) << QStringLiteral("--headless") << QStringLiteral("--scenario")
                                               << conformanceScenario();
        if (strict)
            args << QStringLiteral("--strict");
        const ProgramRun run = runProgram(QStringLiteral("varnel-testserver"), args, {}, environment(false));
        // Exactly 1, so a crash or another exit code is not mistaken for a failed verdict.
        QVERIFY2(run.exitCode == 1, run.err.constData());
        QVERIFY2(run.err.contains("varnel-testserver: verdict: fail: "), run.err.constData());
        // For the slow row this looks for "varnel-testserver: warning reply-time ". The closing
        // space keeps a longer check name with the same start from matching.
        QVERIFY2(run.err.contains("varnel-testserver: " + verdict + ' ' + check + ' '), run.err.constData());
        // Contains is enough here, because the same check may also have passed on other replies in
        // the run.
        QVERIFY2(verdictsOf(dir.report()).value(check).contains(verdict), run.err.constData());
    }
};

// The test process needs no GUI application of its own, as any window belongs to the program it
// starts.
QTEST_GUILESS_MAIN(TestScenario)
#include "tst_scenario.moc"
