#include "core/AccountsFile.h"
#include "core/PasswordHash.h"
#include "tests/support/FileProbe.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>

#include <sys/stat.h>

using namespace varnel;
using namespace varnel::test;

namespace {

using Run = ProgramRun;

Run runTool(const QStringList& args, const QByteArray& input = {})
{
    return runProgram(QStringLiteral("varnel-accounts"), args, input);
}

// Starts every add at once and gives their exit codes in the same order. The password comes from a file,
// so no add waits for this process to feed it.
QList<int> runAddsAtOnce(const QList<QStringList>& argLists)
{
    QTemporaryDir inputDir;
    const QString input = inputDir.filePath(QStringLiteral("password"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write("parallel-pw\n") < 0)
            return {};
    }
    std::deque<QProcess> processes;
    for (const QStringList& args : argLists) {
        QProcess& process = processes.emplace_back();
        process.setStandardInputFile(input);
        process.start(test::binDir() + QStringLiteral("/varnel-accounts"), args);
    }
    QList<int> codes;
    for (QProcess& process : processes) {
        if (!process.waitForFinished(60000))
            process.kill();
        process.waitForFinished();
        codes.append(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    }
    return codes;
}

// The names in dir other than the accounts file.
QStringList strayFiles(const QString& dir)
{
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("hsaccounts.txt"));
    return names;
}

QStringList addArgs(const QString& file, const QString& user,
                    const QString& quota = QStringLiteral("100000000"),
                    const QString& time = QStringLiteral("3600"))
{
    return {QStringLiteral("add"),     file,  user, QStringLiteral("1000kbps"),
            QStringLiteral("100kbps"), quota, time};
}

} // namespace

class TestVarnelAccounts : public QObject
{
    Q_OBJECT

private slots:
    void addStoresAVerifiableEntry()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        const QByteArray password = "Tr1cky pass";
        // Only the first line counts; blanks around it are not part of the password.
        const Run run = runTool(addArgs(path, QStringLiteral("USER1"), QStringLiteral("4294967296")),
                                "  " + password + " \r\nsecond line\n");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(password) && !run.err.contains(password));
        QCOMPARE(fileMode(path), 0600u);
        const QByteArray bytes = fileBytes(path);
        QVERIFY(!bytes.contains(password));
        QVERIFY(!bytes.contains("second"));

        const QList<TUsers> accounts = AccountsFile::parse(bytes, -1);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].UserName, QByteArray("USER1"));
        QCOMPARE(accounts[0].Download, QByteArray("1000kbps"));
        QCOMPARE(accounts[0].Upload, QByteArray("100kbps"));
        QCOMPARE(accounts[0].Quota, Q_INT64_C(4294967296));
        QCOMPARE(accounts[0].Time, 3600u);
        QVERIFY(accounts[0].PasswordHash.startsWith("$argon2id$"));
        QVERIFY(verifyPassword(accounts[0].PasswordHash, password));
        QVERIFY(!verifyPassword(accounts[0].PasswordHash, "tr1cky pass"));

        // A second account is appended after the first.
        QCOMPARE(runTool(addArgs(path, QStringLiteral("USER2"), QStringLiteral("0"), QStringLiteral("0")),
                         "other\n")
                     .exitCode,
                 0);
        const QList<TUsers> both = AccountsFile::read(path);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0].PasswordHash, accounts[0].PasswordHash);
        QCOMPARE(both[1].UserName, QByteArray("USER2"));
        QVERIFY(verifyPassword(both[1].PasswordHash, "other"));
        QCOMPARE(fileMode(path), 0600u);
    }

    void refusalsLeaveTheFileUnchanged_data()
    {
        QTest::addColumn<QStringList>("fields"); // USER DOWNLOAD UPLOAD QUOTA TIME
        QTest::addColumn<QByteArray>("input");
        const QByteArray pw = "pw\n";
        QTest::newRow("empty user") << QStringList{{},
                                                   QStringLiteral("a"),
                                                   QStringLiteral("b"),
                                                   QStringLiteral("1"),
                                                   QStringLiteral("2")}
                                    << pw;
        QTest::newRow("blank user") << QStringList{QStringLiteral("  "), QStringLiteral("a"),
                                                   QStringLiteral("b"), QStringLiteral("1"),
                                                   QStringLiteral("2")}
                                    << pw;
        QTest::newRow("colon in user")
            << QStringList{QStringLiteral("a:b"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("1"), QStringLiteral("2")}
            << pw;
        QTest::newRow("line end in download")
            << QStringList{QStringLiteral("U"), QStringLiteral("a\nU2:h:a:b:1:2"), QStringLiteral("b"),
                           QStringLiteral("1"), QStringLiteral("2")}
            << pw;
        QTest::newRow("CR in upload")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b\r"),
                           QStringLiteral("1"), QStringLiteral("2")}
            << pw;
        QTest::newRow("quota decimal fraction")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("1.5"), QStringLiteral("2")}
            << pw;
        QTest::newRow("quota over int64")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("9223372036854775808"), QStringLiteral("2")}
            << pw;
        QTest::newRow("time negative")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"),
                           QStringLiteral("-1")}
            << pw;
        QTest::newRow("time over uint32")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"),
                           QStringLiteral("4294967296")}
            << pw;
        const QStringList good{QStringLiteral("NEW"), QStringLiteral("a"), QStringLiteral("b"),
                               QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("empty password") << good << QByteArray("\n");
        QTest::newRow("blank password") << good << QByteArray(" \t \r\n");
        QTest::newRow("no input") << good << QByteArray();
        QStringList duplicate = good;
        duplicate[0] = QStringLiteral("OLD");
        QTest::newRow("existing user") << duplicate << pw;
    }

    void refusalsLeaveTheFileUnchanged()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        const QByteArray before = "# kept\r\nOLD:$argon2id$x:a:b:1:2";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        const Run run = runTool(QStringList{QStringLiteral("add"), path} + fields, input);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
        QCOMPARE(fileBytes(path), before);

        // Without a file, a refusal creates none.
        const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
        if (!fields[0].startsWith(QLatin1String("OLD"))) {
            QCOMPARE(runTool(QStringList{QStringLiteral("add"), fresh} + fields, input).exitCode, 2);
            QVERIFY(!QFile::exists(fresh));
        }
    }

    void exampleWritesSevenVerifiableAccounts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        const Run run = runTool({QStringLiteral("example"), path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(fileMode(path), 0600u);
        const QByteArray bytes = fileBytes(path);

        const QByteArrayList lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 7);
        const QList<TUsers> accounts = AccountsFile::parse(bytes, -1);
        QCOMPARE(accounts.size(), 7);
        struct Expected
        {
            const char* download;
            const char* upload;
            qint64 quota;
            quint32 time;
        };
        const Expected expected[] = {
            {"1000kbps", "100kbps", 100000000, 3600}, {"10mbit", "1mbit", 200000000, 7200},
            {"1.5mbps", "1.5mbit", 300000000, 9800},  {"1500kbps", "150kbps", 0, 0},
            {"1250kbps", "125kbps", 100000000, 3600}, {"1000kbps", "100kbps", 100000000, 3600},
            {"1000kbps", "100kbps", 100000000, 3600}};
        QSet<QByteArray> passwords;
        for (int i = 0; i < 7; ++i) {
            const QByteArray user = "USER" + QByteArray::number(i + 1);
            const QByteArrayList printed = lines[i].split(' ');
            QCOMPARE(printed.size(), 2);
            QCOMPARE(printed[0], user);
            const QByteArray& password = printed[1];
            QVERIFY(password.size() >= 12);
            QVERIFY(!bytes.contains(password));
            passwords.insert(password);

            QCOMPARE(accounts[i].UserName, user);
            QCOMPARE(accounts[i].Download, QByteArray(expected[i].download));
            QCOMPARE(accounts[i].Upload, QByteArray(expected[i].upload));
            QCOMPARE(accounts[i].Quota, expected[i].quota);
            QCOMPARE(accounts[i].Time, expected[i].time);
            QVERIFY(verifyPassword(accounts[i].PasswordHash, password));
        }
        QCOMPARE(passwords.size(), 7);

        // Never overwrites: the file and its passwords stay as they were.
        const Run again = runTool({QStringLiteral("example"), path});
        QCOMPARE(again.exitCode, 2);
        QVERIFY(again.out.isEmpty());
        QVERIFY(again.err.contains("already exists"));
        QCOMPARE(fileBytes(path), bytes);

        // Seven accounts are all that load, so an eighth is refused.
        const Run eighth = runTool(addArgs(path, QStringLiteral("USER8")), "pw\n");
        QCOMPARE(eighth.exitCode, 2);
        QCOMPARE(fileBytes(path), bytes);
    }

    void parallelAddsAllLand()
    {
        // A lost update needs two adds to overlap; a few rounds make it all but certain without the lock.
        for (int round = 0; round < 4; ++round) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
            QList<QStringList> adds;
            for (int i = 1; i <= 7; ++i)
                adds.append(addArgs(path, QStringLiteral("USER%1").arg(i)));
            QCOMPARE(runAddsAtOnce(adds), QList<int>(7, 0));
            const QList<TUsers> accounts = AccountsFile::parse(fileBytes(path), -1);
            QSet<QByteArray> users;
            for (const TUsers& account : accounts)
                users.insert(account.UserName);
            QCOMPARE(accounts.size(), 7);
            QCOMPARE(users.size(), 7);
            QCOMPARE(fileMode(path), 0600u);
            QCOMPARE(strayFiles(dir.path()), QStringList());
        }
    }

    void parallelAddsOfOneNameLeaveOne()
    {
        for (int round = 0; round < 4; ++round) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
            const QList<int> codes =
                runAddsAtOnce(QList<QStringList>(6, addArgs(path, QStringLiteral("USER1"))));
            QCOMPARE(codes.count(0), 1);
            QCOMPARE(codes.count(2), 5);
            QCOMPARE(AccountsFile::parse(fileBytes(path), -1).size(), 1);
        }
    }

    void addThroughALinkChangesItsTarget_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("chained");
        QTest::newRow("absolute link") << false << false;
        QTest::newRow("relative link") << true << false;
        QTest::newRow("link to a link") << true << true;
    }
    void addThroughALinkChangesItsTarget()
    {
        QFETCH(bool, relative);
        QFETCH(bool, chained);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real")));
        const QString target = dir.filePath(QStringLiteral("real/hsaccounts.txt"));
        QCOMPARE(runTool(addArgs(target, QStringLiteral("USER1")), "first\n").exitCode, 0);
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        const QString linked = relative ? QStringLiteral("real/hsaccounts.txt") : target;
        QString used = link;
        QVERIFY(QFile::link(linked, link));
        if (chained) {
            used = dir.filePath(QStringLiteral("second-link.txt"));
            QVERIFY(QFile::link(QStringLiteral("link.txt"), used));
        }

        QCOMPARE(runTool(addArgs(used, QStringLiteral("USER2")), "second\n").exitCode, 0);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::symLinkTarget(link), QFileInfo(target).absoluteFilePath());
        if (chained)
            QVERIFY(QFileInfo(used).isSymLink());
        const QList<TUsers> accounts = AccountsFile::parse(fileBytes(target), -1);
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts[1].UserName, QByteArray("USER2"));
        QVERIFY(verifyPassword(accounts[1].PasswordHash, "second"));
        QCOMPARE(fileMode(target), 0600u);
        // The temporary file and the lock sit beside the target, not beside the link.
        const QStringList links =
            chained ? QStringList{QStringLiteral("link.txt"), QStringLiteral("second-link.txt")}
                    : QStringList{QStringLiteral("link.txt")};
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), links);
    }

    void addThroughALinkToNothingIsRefused()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("hsaccounts.txt"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing.txt")), link));
        const Run run = runTool(addArgs(link, QStringLiteral("USER1")), "pw\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("symbolic link"), run.err.constData());
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.txt"))));
    }

    void addRemovesTheTemporaryFilesOfAKilledAdd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        QCOMPARE(runTool(addArgs(path, QStringLiteral("USER1")), "first\n").exitCode, 0);
        const QByteArray before = fileBytes(path);
        // What an add killed between writing its temporary file and renaming it leaves: every hash.
        const QStringList leftovers{QStringLiteral(".hsaccounts.txt.varnel-tmp.Ab3dE9"),
                                    QStringLiteral(".hsaccounts.txt.varnel-tmp.zzzzzz")};
        for (const QString& name : leftovers) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            file.write(before + "USER2:$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA:a:b:1:2\n");
        }
        // Names that are not ours stay.
        const QStringList others{QStringLiteral(".hsaccounts.txt.backup"), QStringLiteral("notes.txt"),
                                 QStringLiteral(".hsaccounts.txt.varnel-tmp.toolong1")};
        for (const QString& name : others) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep\n");
        }

        QCOMPARE(runTool(addArgs(path, QStringLiteral("USER3")), "third\n").exitCode, 0);
        QStringList expected = others;
        expected.sort();
        QStringList left = strayFiles(dir.path());
        left.sort();
        QCOMPARE(left, expected);
        QCOMPARE(AccountsFile::parse(fileBytes(path), -1).size(), 2);
    }

    void helpAndBadCommandLines()
    {
        const Run help = runTool({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("varnel-accounts add FILE USER DOWNLOAD UPLOAD QUOTA TIME"));
        QVERIFY(help.out.contains("varnel-accounts example FILE"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("remove"), path},
                                        QStringList{QStringLiteral("add"), path, QStringLiteral("U")},
                                        QStringList{QStringLiteral("example")}}) {
            const Run run = runTool(args, "pw\n");
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.err.contains("Usage:"));
            QVERIFY(!QFile::exists(path));
        }
    }
};

QTEST_GUILESS_MAIN(TestVarnelAccounts)
#include "tst_varnel_accounts.moc"
