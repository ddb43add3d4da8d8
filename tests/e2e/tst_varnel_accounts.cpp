/*
 * Runs the varnel-accounts program as a separate process on files in temporary directories and
 * checks its exit code, its output and the exact bytes it leaves behind. Single commands go
 * through runTool(), while the tests of locking start many processes together through
 * runAllAtOnce(). Results are read back with AccountsFile and verifyPassword(), so what the tool
 * writes is also proved readable by the shared parsing code. Success is exit code 0 and a refused
 * request is 2; a link that leads nowhere gives 1.
 */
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

// The input becomes what the program reads as the password for add and passwd; left empty, it
// stands for a caller who supplies none.
Run runTool(const QStringList& args, const QByteArray& input = {})
{
    return runProgram(QStringLiteral("varnel-accounts"), args, input);
}

// Starts every command at once and gives their exit codes in the same order. The password comes from a file,
// so none waits for this process to feed it.
QList<int> runAllAtOnce(const QList<QStringList>& argLists)
{
    // Must outlive the processes that read the file in it, which holds because each one is waited
    // for before this function returns.
    QTemporaryDir inputDir;
    const QString input = inputDir.filePath(QStringLiteral("password"));
    {
        // The inner block closes the file, and so flushes it, before the first process opens it.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write("parallel-pw\n") < 0)
            return {};
    }
    // A QProcess can be neither copied nor moved. A deque adds elements at its end without moving
    // those it already holds, so the references stay valid too.
    std::deque<QProcess> processes;
    for (const QStringList& args : argLists) {
        QProcess& process = processes.emplace_back();
        process.setStandardInputFile(input);
        // Returns without waiting for the program to finish, which is what lets the runs overlap.
        process.start(test::binDir() + QStringLiteral("/varnel-accounts"), args);
    }
    QList<int> codes;
    for (QProcess& process : processes) {
        if (!process.waitForFinished(60000))
            process.kill();
        // After a kill this waits for the process to be gone; for one that has already finished it
        // returns at once.
        process.waitForFinished();
        // A crash or the kill above gives -1, which no test expects, so it cannot pass for a
        // success or a refusal.
        codes.append(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    }
    return codes;
}

// The names in dir other than the accounts file.
QStringList strayFiles(const QString& dir)
{
    // Hidden is needed because the tool's temporary files begin with a dot, and System because
    // dangling links would not be listed without it.
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("hsaccounts.txt"));
    return names;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A helper that is not a test function cannot fail the test by returning early, so a failed
    // write ends the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    // Owner read and write only, which is mode 0600. Tests that edit such a file compare the mode
    // afterwards, so it has to start out right.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Entries of USER1..USER<count>, each with the hash of "pw<n>", one per line, CR LF for the even ones.
QByteArray numberedEntries(int count)
{
    // This line is 11 bytes long with its line end; listShowsTheEntriesWithoutHashes() cuts it off
    // by that number.
    QByteArray bytes = "# accounts\n";
    for (int n = 1; n <= count; ++n) {
        // For n = 2 this gives USER2, the hash of "pw2", the two rates, quota 2000 and time 3600,
        // ended by CR LF. The mixed line ends let tests notice an edit that rewrites lines it
        // should leave alone.
        bytes += "USER" + QByteArray::number(n) + ':' + hashPassword("pw" + QByteArray::number(n)) +
                 ":1000kbps:100kbps:" + QByteArray::number(n * 1000) + ":3600" + (n % 2 ? "\n" : "\r\n");
    }
    return bytes;
}

// The one line of bytes that begins with user followed by ':'.
QByteArray lineOf(const QByteArray& bytes, const QByteArray& user)
{
    // Splitting at LF leaves a CR at the end of the returned line, so comparisons cover it. The
    // colon in the match keeps USER1 from finding USER10. With several matches the first one wins,
    // and with none the result is empty.
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith(user + ':'))
            return line;
    }
    return {};
}

// The order is the one the command line demands: file, user, download, upload, quota, time. The
// defaults are valid, so a test names only the values it cares about.
QStringList addArgs(const QString& file, const QString& user,
                    const QString& quota = QStringLiteral("100000000"),
                    const QString& time = QStringLiteral("3600"))
{
    return {QStringLiteral("add"),     file,  user, QStringLiteral("1000kbps"),
            QStringLiteral("100kbps"), quota, time};
}

} // namespace

// Each test function makes its own temporary directory, so none depends on files left by another.
// The functions ending in _data only supply rows to the test of the same name.
class TestVarnelAccounts : public QObject
{
    Q_OBJECT

private slots:
    void addStoresAVerifiableEntry()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        // Mixed case and an inner blank, so that the checks below can show that both are kept
        // while the blanks around the password are dropped.
        const QByteArray password = "Tr1cky pass";
        // Only the first line counts; blanks around it are not part of the password.
        const Run run = runTool(addArgs(path, QStringLiteral("USER1"), QStringLiteral("4294967296")),
                                "  " + password + " \r\nsecond line\n");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(password) && !run.err.contains(password));
        // The file holds password hashes, so it must be created readable by its owner alone.
        QCOMPARE(fileMode(path), 0600u);
        const QByteArray bytes = fileBytes(path);
        QVERIFY(!bytes.contains(password));
        QVERIFY(!bytes.contains("second"));

        const QList<TUsers> accounts = AccountsFile::parse(bytes, -1);
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts[0].UserName, QByteArray("USER1"));
        QCOMPARE(accounts[0].Download, QByteArray("1000kbps"));
        QCOMPARE(accounts[0].Upload, QByteArray("100kbps"));
        // This is 2^32, one more than 32 bits can hold, so a quota cut down to 32 bits would come
        // back as 0.
        QCOMPARE(accounts[0].Quota, Q_INT64_C(4294967296));
        QCOMPARE(accounts[0].Time, 3600u);
        QVERIFY(accounts[0].PasswordHash.startsWith("$argon2id$"));
        QVERIFY(verifyPassword(accounts[0].PasswordHash, password));
        // Differs from the password only in the case of its first letter.
        QVERIFY(!verifyPassword(accounts[0].PasswordHash, "tr1cky pass"));

        // A second account is appended after the first.
        QCOMPARE(runTool(addArgs(path, QStringLiteral("USER2"), QStringLiteral("0"), QStringLiteral("0")),
                         "other\n")
                     .exitCode,
                 0);
        const QList<TUsers> both = AccountsFile::read(path);
        QCOMPARE(both.size(), 2);
        // The first hash is still the same text: an add carries existing entries over and does not
        // hash them again.
        QCOMPARE(both[0].PasswordHash, accounts[0].PasswordHash);
        QCOMPARE(both[1].UserName, QByteArray("USER2"));
        QVERIFY(verifyPassword(both[1].PasswordHash, "other"));
        QCOMPARE(fileMode(path), 0600u);
    }

    void refusalsLeaveTheFileUnchanged_data()
    {
        // Each row spoils one thing and keeps the rest valid, so the refusal can only come from
        // that one thing.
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
        // If the line end were let through, the text after it would stand on a line of its own and
        // become a second entry, U2 with the hash h.
        QTest::newRow("line end in download")
            << QStringList{QStringLiteral("U"), QStringLiteral("a\nU2:h:a:b:1:2"), QStringLiteral("b"),
                           QStringLiteral("1"), QStringLiteral("2")}
            << pw;
        QTest::newRow("CR in upload")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b\r"),
                           QStringLiteral("1"), QStringLiteral("2")}
            << pw;
        // Quota is a whole number. Fractions belong only in the rates, where the example accounts
        // use values such as 1.5mbps.
        QTest::newRow("quota decimal fraction")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("1.5"), QStringLiteral("2")}
            << pw;
        // This is 2^63, one more than the largest qint64, so it tests the exact upper limit.
        QTest::newRow("quota over int64")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("9223372036854775808"), QStringLiteral("2")}
            << pw;
        QTest::newRow("time negative")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"),
                           QStringLiteral("-1")}
            << pw;
        // This is 2^32; the largest time that fits is 4294967295.
        QTest::newRow("time over uint32")
            << QStringList{QStringLiteral("U"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"),
                           QStringLiteral("4294967296")}
            << pw;
        // From here on the fields are all valid and the fault lies in the password input, or in
        // the name already being taken.
        const QStringList good{QStringLiteral("NEW"), QStringLiteral("a"), QStringLiteral("b"),
                               QStringLiteral("1"), QStringLiteral("2")};
        QTest::newRow("empty password") << good << QByteArray("\n");
        QTest::newRow("blank password") << good << QByteArray(" \t \r\n");
        // No bytes at all, unlike the row with a lone line end, where a line is there but empty.
        QTest::newRow("no input") << good << QByteArray();
        QStringList duplicate = good;
        // The name of the entry that the test function puts into the file beforehand.
        duplicate[0] = QStringLiteral("OLD");
        QTest::newRow("existing user") << duplicate << pw;
    }

    void refusalsLeaveTheFileUnchanged()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        // A comment ended by CR LF and a last entry without a line end: a refusal that still
        // rewrote the file in a tidier form would show up in the byte comparison.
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
        // The row for the existing user is left out, since without a file OLD does not exist yet
        // and adding it would be no reason to refuse.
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

        // Trimming takes off the last line end; otherwise the split would give an eighth, empty
        // piece.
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
        // In the order USER1 to USER7, matched by index below. The fourth has 0 for both quota and
        // time, which must come through as plain values.
        const Expected expected[] = {
            {"1000kbps", "100kbps", 100000000, 3600}, {"10mbit", "1mbit", 200000000, 7200},
            {"1.5mbps", "1.5mbit", 300000000, 9800},  {"1500kbps", "150kbps", 0, 0},
            {"1250kbps", "125kbps", 100000000, 3600}, {"1000kbps", "100kbps", 100000000, 3600},
            {"1000kbps", "100kbps", 100000000, 3600}};
        // A set keeps one copy of equal values, so a size of 7 at the end proves that no two
        // accounts share a password.
        QSet<QByteArray> passwords;
        for (int i = 0; i < 7; ++i) {
            const QByteArray user = "USER" + QByteArray::number(i + 1);
            const QByteArrayList printed = lines[i].split(' ');
            // Exactly two pieces means that a generated password contains no blank, so the printed
            // line can be split without doubt.
            QCOMPARE(printed.size(), 2);
            QCOMPARE(printed[0], user);
            const QByteArray& password = printed[1];
            QVERIFY(password.size() >= 12);
            // The plain password appears in the output only; the file has to hold nothing but its
            // hash.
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
        // Printing new passwords here would mislead, as none of them would fit the hashes that
        // stay in the file.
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
            // Seven zeros: each add must report success. Seven is also the most entries the file
            // may reach through add.
            QCOMPARE(runAllAtOnce(adds), QList<int>(7, 0));
            const QList<TUsers> accounts = AccountsFile::parse(fileBytes(path), -1);
            QSet<QByteArray> users;
            for (const TUsers& account : accounts)
                users.insert(account.UserName);
            // Both counts are needed: the first shows that no entry was lost or written twice, the
            // second that all seven names differ.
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
            // Six copies of the same command, so whichever gets in first creates the entry and the
            // other five find the name taken.
            const QList<int> codes =
                runAllAtOnce(QList<QStringList>(6, addArgs(path, QStringLiteral("USER1"))));
            QCOMPARE(codes.count(0), 1);
            // One success and five refusals make up all six runs, so this also rules out crashes
            // and other errors.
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
        // Puts the target in another directory than the link, so the test can tell which of the
        // two places the tool works in.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real")));
        const QString target = dir.filePath(QStringLiteral("real/hsaccounts.txt"));
        QCOMPARE(runTool(addArgs(target, QStringLiteral("USER1")), "first\n").exitCode, 0);
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        // The relative form is resolved from the directory of the link, not from the directory the
        // program runs in.
        const QString linked = relative ? QStringLiteral("real/hsaccounts.txt") : target;
        QString used = link;
        QVERIFY(QFile::link(linked, link));
        if (chained) {
            used = dir.filePath(QStringLiteral("second-link.txt"));
            // Gives the chain second-link.txt, link.txt, real/hsaccounts.txt, so following a
            // single step would end at another link.
            QVERIFY(QFile::link(QStringLiteral("link.txt"), used));
        }

        QCOMPARE(runTool(addArgs(used, QStringLiteral("USER2")), "second\n").exitCode, 0);
        // Renaming a new file over the link itself would turn it into a regular file and leave the
        // target without the new entry.
        QVERIFY(QFileInfo(link).isSymLink());
        // symLinkTarget() gives an absolute path even where the link stores a relative one, so one
        // comparison serves all rows.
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
        // With this filter the directory "real" is not listed but links to files are. The names
        // come sorted, which fits the order of the expected list.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), links);
    }

    void addThroughALinkToNothingIsRefused()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("hsaccounts.txt"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing.txt")), link));
        const Run run = runTool(addArgs(link, QStringLiteral("USER1")), "pw\n");
        // Not the 2 of a refused request: here the fields are valid and it is the path that cannot
        // be used.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("symbolic link"), run.err.constData());
        QVERIFY(QFileInfo(link).isSymLink());
        // The add must not create the file that the link names either.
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
        // Both lists are sorted because the directory listing follows another order than a plain
        // string sort.
        expected.sort();
        QStringList left = strayFiles(dir.path());
        left.sort();
        QCOMPARE(left, expected);
        // USER1 and USER3 only: the USER2 entry in the leftover files must be thrown away with
        // them, not taken over.
        QCOMPARE(AccountsFile::parse(fileBytes(path), -1).size(), 2);
    }

    void listShowsTheEntriesWithoutHashes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        QByteArray bytes = numberedEntries(2) + "not an entry\n\n" + numberedEntries(6).mid(11);
        bytes.replace(bytes.indexOf("USER1:"), 6, "  first one :"); // shown as it stands, blanks and all
        writeFile(path, bytes);
        const Run run = runTool({QStringLiteral("list"), path});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains("argon2"));
        const QByteArrayList lines = run.out.split('\n');
        QCOMPARE(lines.size(), 10); // the header, eight entries, the empty text after the last LF
        // simplified() reduces the padding between columns to single blanks, so the text is
        // checked here apart from the column widths.
        QCOMPARE(lines[0].simplified(), QByteArray("USER DOWNLOAD UPLOAD QUOTA TIME"));
        QCOMPARE(lines[1].simplified(), QByteArray("first one 1000kbps 100kbps 1000 3600"));
        QCOMPARE(lines[2].simplified(), QByteArray("USER2 1000kbps 100kbps 2000 3600"));
        QCOMPARE(lines[3].simplified(), QByteArray("USER1 1000kbps 100kbps 1000 3600"));
        // The eighth entry in the file. The broken line and the blank line do not count towards
        // the seven that load.
        QCOMPARE(lines[8].simplified(),
                 QByteArray("USER6 1000kbps 100kbps 6000 3600 (not loaded: only the first 7 are)"));
        // Columns line up, and only the eighth entry is past what the server loads.
        QCOMPARE(lines[1].indexOf("1000kbps"), lines[0].indexOf("DOWNLOAD"));
        QCOMPARE(lines[8].indexOf("6000"), lines[0].indexOf("QUOTA"));
        for (int i = 1; i <= 7; ++i)
            QVERIFY2(!lines[i].contains("not loaded"), lines[i].constData());
        // The count of lines includes the comment at the top, so the number matches what an editor
        // shows.
        QVERIFY2(run.err.contains("line 4 of") && run.err.contains("not an entry"), run.err.constData());
        // Listing only reads, so even the line it complains about stays in place.
        QCOMPARE(fileBytes(path), bytes);
        QCOMPARE(strayFiles(dir.path()), QStringList());

        const Run missing = runTool({QStringLiteral("list"), dir.filePath(QStringLiteral("none.txt"))});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.err.contains("does not exist"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.txt"))));
    }

    void removeDropsOnlyThatUser()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        // This line has four fields where an entry has six, so it is no user named USER2 although
        // it begins like one.
        const QByteArray before = numberedEntries(4) + "USER2:x:a:b\n"; // not an entry: stays
        writeFile(path, before);
        // Blanks around the name on the command line are not part of it, as at login.
        QCOMPARE(runTool({QStringLiteral("remove"), path, QStringLiteral(" USER2 ")}).exitCode, 0);
        QByteArray expected = before;
        // lineOf() finds the first USER2 line and returns it with its CR but without its LF; the
        // extra 1 takes the LF as well.
        expected.remove(expected.indexOf(lineOf(before, "USER2")), lineOf(before, "USER2").size() + 1);
        QCOMPARE(fileBytes(path), expected);
        QCOMPARE(fileMode(path), 0600u);
        QCOMPARE(strayFiles(dir.path()), QStringList());

        // The last entry, with no line end after it.
        writeFile(path, "USER1:h:a:b:1:2\nUSER10:h:a:b:1:2");
        // USER1 is the beginning of USER10, so this also shows that names are compared whole.
        QCOMPARE(runTool({QStringLiteral("remove"), path, QStringLiteral("USER10")}).exitCode, 0);
        // The line end before the removed entry goes too, so the file again ends without one, as
        // it did before.
        QCOMPARE(fileBytes(path), QByteArray("USER1:h:a:b:1:2"));
        QCOMPARE(AccountsFile::read(path).size(), 1);
    }

    void passwdReplacesOnlyTheHash()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        const QByteArray before = numberedEntries(3);
        writeFile(path, before);
        // USER2 has a line ended by CR LF and USER3 one ended by LF, so both kinds are edited.
        for (const char* user : {"USER2", "USER3"}) {
            const Run run =
                runTool({QStringLiteral("passwd"), path, QString::fromLatin1(user)}, " new pw \n");
            QCOMPARE(run.exitCode, 0);
            QVERIFY(!run.out.contains("new pw") && !run.err.contains("new pw"));
        }
        const QByteArray after = fileBytes(path);
        QVERIFY(!after.contains("new pw"));
        // The entry that was not named keeps its line byte for byte.
        QCOMPARE(lineOf(after, "USER1"), lineOf(before, "USER1"));
        const QList<TUsers> accounts = AccountsFile::parse(after);
        QCOMPARE(accounts.size(), 3);
        QVERIFY(verifyPassword(accounts[0].PasswordHash, "pw1"));
        // Indexes 1 and 2 are USER2 and USER3, whose old passwords were "pw2" and "pw3"; those
        // must no longer work.
        for (int i : {1, 2}) {
            QVERIFY(verifyPassword(accounts[i].PasswordHash, "new pw"));
            QVERIFY(!verifyPassword(accounts[i].PasswordHash, "pw" + QByteArray::number(i + 1)));
            // Only the hash differs: the rest of the line, its line end included, is as it was.
            QByteArray line = lineOf(after, accounts[i].UserName);
            // Puts the old hash back into the new line. If the result equals the old line, nothing
            // but the hash was changed.
            line.replace(accounts[i].PasswordHash,
                         AccountsFile::parseLine(lineOf(before, accounts[i].UserName))->PasswordHash);
            QCOMPARE(line, lineOf(before, accounts[i].UserName));
        }
        QCOMPARE(after.count("\r\n"), before.count("\r\n"));
        QCOMPARE(fileMode(path), 0600u);
        QCOMPARE(strayFiles(dir.path()), QStringList());
    }

    void removeAndPasswdRefusals_data()
    {
        // The first element is the command and the rest follows the file name, which the test
        // function inserts between them.
        QTest::addColumn<QStringList>("args"); // after the file
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("remove unknown user") << QStringList{QStringLiteral("remove"), QStringLiteral("USER9")}
                                             << QByteArray() << QByteArray("no user USER9");
        QTest::newRow("remove is case-sensitive")
            << QStringList{QStringLiteral("remove"), QStringLiteral("user1")} << QByteArray()
            << QByteArray("no user user1");
        // The name stands in the file, but on a line that is not a full entry, so it counts as
        // unknown.
        QTest::newRow("remove a non-entry") << QStringList{QStringLiteral("remove"), QStringLiteral("BROKEN")}
                                            << QByteArray() << QByteArray("no user BROKEN");
        QTest::newRow("passwd unknown user") << QStringList{QStringLiteral("passwd"), QStringLiteral("USER9")}
                                             << QByteArray("pw\n") << QByteArray("no user USER9");
        QTest::newRow("passwd empty password")
            << QStringList{QStringLiteral("passwd"), QStringLiteral("USER1")} << QByteArray(" \r\n")
            << QByteArray("must not be empty");
        // A missing line and a blank one are told apart in the message, though both end with exit
        // code 2.
        QTest::newRow("passwd no input") << QStringList{QStringLiteral("passwd"), QStringLiteral("USER1")}
                                         << QByteArray() << QByteArray("No password");
    }

    void removeAndPasswdRefusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        // Five fields instead of six, which makes this the non-entry that one of the rows asks
        // for.
        const QByteArray before = numberedEntries(2) + "BROKEN:h:a:b:1\n";
        writeFile(path, before);
        // For remove and USER9 this gives remove, the path, USER9.
        const Run run = runTool(QStringList{args[0], path} + args.mid(1), input);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(strayFiles(dir.path()), QStringList());

        // A missing file is refused and not created.
        const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
        const Run missing = runTool(QStringList{args[0], fresh} + args.mid(1), input);
        QCOMPARE(missing.exitCode, 2);
        // The rows with a bad password expect this message as well, so a missing file is reported
        // ahead of any fault in the password.
        QVERIFY2(missing.err.contains("does not exist"), missing.err.constData());
        QVERIFY(!QFile::exists(fresh));
    }

    void parallelEditsAllLand()
    {
        // Removes, password changes and adds at once: each one holds the lock, so none undoes another.
        for (int round = 0; round < 4; ++round) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
            writeFile(path, numberedEntries(6));
            const QByteArray before = fileBytes(path);
            // Six commands on six different names, so the result is the same in whichever order
            // they get the lock.
            const QList<QStringList> edits{
                {QStringLiteral("remove"), path, QStringLiteral("USER1")},
                {QStringLiteral("passwd"), path, QStringLiteral("USER2")},
                {QStringLiteral("remove"), path, QStringLiteral("USER3")},
                {QStringLiteral("passwd"), path, QStringLiteral("USER4")},
                addArgs(path, QStringLiteral("USER7")),
                addArgs(path, QStringLiteral("USER8")),
            };
            QCOMPARE(runAllAtOnce(edits), QList<int>(6, 0));
            const QByteArray after = fileBytes(path);
            QCOMPARE(lineOf(after, "USER1"), QByteArray());
            QCOMPARE(lineOf(after, "USER3"), QByteArray());
            // USER5 and USER6 are named by no command. A process that wrote back an outdated copy
            // of the file could still not excuse a change to them.
            QCOMPARE(lineOf(after, "USER5"), lineOf(before, "USER5"));
            QCOMPARE(lineOf(after, "USER6"), lineOf(before, "USER6"));
            const QList<TUsers> accounts = AccountsFile::parse(after, -1);
            QStringList users;
            for (const TUsers& account : accounts) {
                users.append(QString::fromLatin1(account.UserName));
                // The two untouched users keep their own numbered passwords; the others were added
                // or changed with the one runAllAtOnce() supplies.
                if (account.UserName != "USER5" && account.UserName != "USER6")
                    QVERIFY2(verifyPassword(account.PasswordHash, "parallel-pw"),
                             account.UserName.constData());
            }
            // The order in which the two adds land is open, so the names are sorted before they
            // are compared.
            users.sort();
            QCOMPARE(users, (QStringList{QStringLiteral("USER2"), QStringLiteral("USER4"),
                                         QStringLiteral("USER5"), QStringLiteral("USER6"),
                                         QStringLiteral("USER7"), QStringLiteral("USER8")}));
            QCOMPARE(fileMode(path), 0600u);
            QCOMPARE(strayFiles(dir.path()), QStringList());
        }
    }

    void helpAndBadCommandLines()
    {
        const Run help = runTool({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("varnel-accounts add FILE USER DOWNLOAD UPLOAD QUOTA TIME"));
        QVERIFY(help.out.contains("varnel-accounts example FILE"));
        QVERIFY(help.out.contains("varnel-accounts list FILE"));
        QVERIFY(help.out.contains("varnel-accounts remove FILE USER"));
        QVERIFY(help.out.contains("varnel-accounts passwd FILE USER"));
        // The man page is made from --help and --version.
        const Run version = runTool({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // VARNEL_VERSION is a string literal set by the build; the compiler joins it with its
        // neighbours into one expected line.
        QCOMPARE(version.out, QByteArray("varnel-accounts " VARNEL_VERSION "\n"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.txt"));
        // Each list has the wrong number of arguments: no command at all, too few after a command,
        // or one too many for remove.
        for (const QStringList& args :
             {QStringList{}, QStringList{QStringLiteral("remove"), path},
              QStringList{QStringLiteral("add"), path, QStringLiteral("U")},
              QStringList{QStringLiteral("example")}, QStringList{QStringLiteral("list")},
              QStringList{QStringLiteral("passwd"), path},
              QStringList{QStringLiteral("remove"), path, QStringLiteral("U"), QStringLiteral("V")}}) {
            // A usable password is supplied, so the refusal must come from the command line and
            // not from missing input.
            const Run run = runTool(args, "pw\n");
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.err.contains("Usage:"));
            QVERIFY(!QFile::exists(path));
        }
    }
};

// Supplies main() with an application object that needs no display. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVarnelAccounts)
#include "tst_varnel_accounts.moc"
