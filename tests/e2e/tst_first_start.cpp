#include "tests/support/LoopbackPorts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempProgramDir.h"

#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

using Run = ProgramRun;

// One second of the test server with the shipped pages in dir, portal on a free loopback port.
Run runBriefly(const QString& programDir, bool headless,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QStringList args{QStringLiteral("--port"),       QString::number(freeLoopbackPort()),
                     QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                     QStringLiteral("--router-url"), QString::fromLatin1(refusedUrl()),
                     QStringLiteral("--duration"),   QStringLiteral("1")};
    if (!programDir.isEmpty())
        args = QStringList{QStringLiteral("--dir"), programDir} + args;
    if (headless)
        args.append(QStringLiteral("--headless"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runProgram(QStringLiteral("varnel-testserver"), args, {}, env);
}

} // namespace

// What a new user meets at the first start.
class TestFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void missingAccountsFileIsSaidOnce_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("window") << false;
        QTest::newRow("headless") << true;
    }
    void missingAccountsFileIsSaidOnce()
    {
        QFETCH(bool, headless);
        TempProgramDir dir;
        dir.copyShippedWww();
        const QByteArray path = (dir.path() + QStringLiteral("hsaccounts.txt")).toLocal8Bit();
        const QByteArray notice = "varnel-testserver: There is no accounts file \"" + path +
                                  "\", so every login is refused; write one with varnel-accounts example \"" +
                                  path + "\" and start again.\n";
        const Run without = runBriefly(dir.path(), headless);
        QCOMPARE(without.err.count(notice), 1);
        QCOMPARE(without.err.count("accounts file"), 1);

        // An accounts file, even one without a valid entry, is no reason to say anything.
        dir.writeFile(QStringLiteral("hsaccounts.txt"), "# none yet\n");
        const Run with = runBriefly(dir.path(), headless);
        QVERIFY2(!with.err.contains("accounts file"), with.err.constData());
        QVERIFY(with.exitCode >= 0);
    }
};

QTEST_GUILESS_MAIN(TestFirstStart)
#include "tst_first_start.moc"
