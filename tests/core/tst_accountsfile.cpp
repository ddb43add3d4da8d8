/*
 * Tests reading, checking and writing a text file of accounts, one colon-separated record per
 * line, and the password hashes stored in its second field. Records are followed both ways: text
 * through parseLine and parse into TUsers, and TUsers through formatLine back to text that must
 * load unchanged. The file tests write into temporary folders and then check the bytes, the
 * permission bits and the remaining directory entries, because a write has to get all three right.
 * The hash tests go through hashPassword and verifyPassword and call libsodium directly where they
 * need other cost settings. No test relies on another having run first.
 */
#include "core/AccountsFile.h"
#include "core/Error.h"
#include "core/PasswordHash.h"
#include "tests/support/FileProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <sys/stat.h>

using namespace varnel;
using namespace varnel::test;

namespace {

// Holds no colon, so it fills exactly one field of a record. The parser takes any non-empty hash,
// so this text need not belong to a real password.
constexpr char kHash[] = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA";

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies rows
// to the slot of the same name. The test slot then runs once per row, and its QFETCH names and
// types must agree with the addColumn calls.
class TestAccountsFile : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        const QByteArray h(kHash);
        // Field order is user, hash, download rate, upload rate, quota, time. Six fields are
        // required, but the two rates may be empty, as the next row shows.
        QTest::newRow("valid") << "USER1:" + h + ":1000kbps:100kbps:100000000:3600" << true;
        QTest::newRow("empty rates") << "USER1:" + h + ":::0:0" << true;
        // One CR at the end is dropped, so files with CR LF line ends load. The last row has two:
        // the one left over stays in the time field, and "2\r" is not a number.
        QTest::newRow("CR LF end") << "USER1:" + h + ":a:b:1:2\r" << true;
        QTest::newRow("blanks around user") << "  USER1 :" + h + ":a:b:1:2" << true;
        QTest::newRow("negative quota") << "U:" + h + ":a:b:-5:2" << true;
        QTest::newRow("int64 max quota") << "U:" + h + ":a:b:9223372036854775807:2" << true;
        QTest::newRow("int64 min quota") << "U:" + h + ":a:b:-9223372036854775808:2" << true;
        QTest::newRow("uint32 max time") << "U:" + h + ":a:b:1:4294967295" << true;
        // Parsing doesn't judge the form of the hash. A malformed one loads and then fails at
        // verifyPassword, which malformedHashNeverMatches covers.
        QTest::newRow("any non-empty hash") << QByteArray("U:x:a:b:1:2") << true;
        QTest::newRow("blank line") << QByteArray("   \t") << false;
        QTest::newRow("empty line") << QByteArray() << false;
        QTest::newRow("comment") << "#USER1:" + h + ":a:b:1:2" << false;
        QTest::newRow("five fields") << "USER1:" + h + ":a:b:1" << false;
        QTest::newRow("seven fields") << "USER1:" + h + ":a:b:1:2:3" << false;
        // The last colon opens a seventh, empty field, so the record fails on its field count even
        // though its first six fields are good.
        QTest::newRow("trailing colon") << "USER1:" + h + ":a:b:1:2:" << false;
        QTest::newRow("user empty") << ":" + h + ":a:b:1:2" << false;
        QTest::newRow("user only blanks") << " \t:" + h + ":a:b:1:2" << false;
        QTest::newRow("hash empty") << QByteArray("USER1::a:b:1:2") << false;
        QTest::newRow("quota empty") << "U:" + h + ":a:b::2" << false;
        // Blanks are tolerated around a user name but not around a number, here or in the time
        // field.
        QTest::newRow("quota with blank") << "U:" + h + ":a:b: 1:2" << false;
        QTest::newRow("quota not a number") << "U:" + h + ":a:b:1e6:2" << false;
        // One above the largest signed 64-bit value. The record must be refused, not wrapped to a
        // negative quota or clamped.
        QTest::newRow("quota over int64") << "U:" + h + ":a:b:9223372036854775808:2" << false;
        QTest::newRow("time empty") << "U:" + h + ":a:b:1:" << false;
        QTest::newRow("time negative") << "U:" + h + ":a:b:1:-1" << false;
        QTest::newRow("time over uint32") << "U:" + h + ":a:b:1:4294967296" << false;
        QTest::newRow("time with trailing blank") << "U:" + h + ":a:b:1:2 " << false;
        QTest::newRow("two CRs") << "U:" + h + ":a:b:1:2\r\r" << false;
    }

    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QCOMPARE(AccountsFile::parseLine(line).has_value(), valid);
    }

    void parseLineKeepsFieldsAsTheyStand()
    {
        // The blanks inside the fields must survive parsing; only the final CR goes. Trimming
        // serves just to decide whether a user name is empty, so the stored name is still " USER1
        // ".
        const auto account =
            AccountsFile::parseLine(" USER1 :" + QByteArray(kHash) + ": 1000kbps:100kbps :-42:3600\r");
        // QVERIFY returns from the test on failure, so the optional is not dereferenced below when
        // it is empty.
        QVERIFY(account);
        QCOMPARE(account->UserName, QByteArray(" USER1 "));
        QCOMPARE(account->PasswordHash, QByteArray(kHash));
        QCOMPARE(account->Download, QByteArray(" 1000kbps"));
        QCOMPARE(account->Upload, QByteArray("100kbps "));
        QCOMPARE(account->Quota, -42);
        QCOMPARE(account->Time, 3600u);
    }

    void parseSkipsAndStopsAtTheLimit()
    {
        QByteArray bytes;
        // Each round adds four lines: a comment, an empty line, a record with an empty hash and a
        // good record. LF and CR LF ends are mixed on purpose.
        for (int i = 1; i <= 9; ++i) {
            bytes += "# comment " + QByteArray::number(i) + "\r\n\r\n";
            bytes += "BAD" + QByteArray::number(i) + "::a:b:1:2\n";
            bytes += "U" + QByteArray::number(i) + ':' + kHash + ":a:b:" + QByteArray::number(i) + ":2\r\n";
        }
        bytes.chop(2); // the last line has no line end
        // The default limit of seven counts accepted accounts, not lines. Counting lines would
        // stop inside the second round, with only U1 loaded.
        QList<TUsers> seven = AccountsFile::parse(bytes);
        QCOMPARE(seven.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(seven[i].UserName, "U" + QByteArray::number(i + 1));
            QCOMPARE(seven[i].Quota, i + 1);
        }
        // With -1 the limit is off. All nine accounts arrive, including U9, whose line has no line
        // end.
        const QList<TUsers> all = AccountsFile::parse(bytes, -1);
        QCOMPARE(all.size(), 9);
        QCOMPARE(all.last().UserName, QByteArray("U9"));
        QCOMPARE(all.last().Time, 2u);
    }

    void readMissingOrUnreadableGivesNothing()
    {
        QTemporaryDir dir;
        // A failed read gives an empty list instead of an exception, so a caller can't tell it
        // from a file without accounts.
        QVERIFY(AccountsFile::read(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
        // A folder cannot be read as a file.
        QVERIFY(AccountsFile::read(dir.path()).isEmpty());
    }

    void fieldProblem_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("download");
        QTest::addColumn<QByteArray>("upload");
        QTest::addColumn<QByteArray>("quota");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QString>("problem");
        const QString colon = QStringLiteral("must not contain ':' or control characters");
        QTest::newRow("ok") << QByteArray("USER1") << QByteArray("1000kbps") << QByteArray("100kbps")
                            << QByteArray("100000000") << QByteArray("3600") << QString();
        QTest::newRow("ok empty rates, extremes")
            << QByteArray("U") << QByteArray() << QByteArray() << QByteArray("-9223372036854775808")
            << QByteArray("4294967295") << QString();
        // Blank-only names get this same message in the next row. "   " also begins with a blank,
        // so the emptiness test has to come before the padding test.
        QTest::newRow("user empty") << QByteArray() << QByteArray("a") << QByteArray("b") << QByteArray("1")
                                    << QByteArray("2") << QStringLiteral("user name must not be empty");
        QTest::newRow("user blanks") << QByteArray("   ") << QByteArray("a") << QByteArray("b")
                                     << QByteArray("1") << QByteArray("2")
                                     << QStringLiteral("user name must not be empty");
        // Stricter than parseLine, which accepts padded names and keeps the blanks. Field checking
        // refuses them.
        QTest::newRow("user padded") << QByteArray(" U") << QByteArray("a") << QByteArray("b")
                                     << QByteArray("1") << QByteArray("2")
                                     << QStringLiteral("must not begin or end with blanks");
        // A record whose name starts with '#' would be read back as a comment and the account
        // would vanish.
        QTest::newRow("user comment")
            << QByteArray("#U") << QByteArray("a") << QByteArray("b") << QByteArray("1") << QByteArray("2")
            << QStringLiteral("must not begin with '#'");
        QTest::newRow("colon in user") << QByteArray("a:b") << QByteArray("a") << QByteArray("b")
                                       << QByteArray("1") << QByteArray("2") << colon;
        // A line feed inside a field would split one record into two lines when the file is read.
        QTest::newRow("LF in download") << QByteArray("U") << QByteArray("a\nb") << QByteArray("b")
                                        << QByteArray("1") << QByteArray("2") << colon;
        QTest::newRow("CR in upload") << QByteArray("U") << QByteArray("a") << QByteArray("b\r")
                                      << QByteArray("1") << QByteArray("2") << colon;
        // "1:2" is not a number either, but the colon message must win, so separators are checked
        // before the numbers are parsed.
        QTest::newRow("colon in quota") << QByteArray("U") << QByteArray("a") << QByteArray("b")
                                        << QByteArray("1:2") << QByteArray("2") << colon;
        QTest::newRow("quota text") << QByteArray("U") << QByteArray("a") << QByteArray("b")
                                    << QByteArray("ten") << QByteArray("2")
                                    << QStringLiteral("quota 'ten' is not a signed 64-bit decimal integer");
        QTest::newRow("quota too big")
            << QByteArray("U") << QByteArray("a") << QByteArray("b") << QByteArray("9223372036854775808")
            << QByteArray("2") << QStringLiteral("is not a signed 64-bit decimal integer");
        QTest::newRow("quota padded")
            << QByteArray("U") << QByteArray("a") << QByteArray("b") << QByteArray("1 ") << QByteArray("2")
            << QStringLiteral("is not a signed 64-bit decimal integer");
        QTest::newRow("time negative")
            << QByteArray("U") << QByteArray("a") << QByteArray("b") << QByteArray("1") << QByteArray("-1")
            << QStringLiteral("time '-1' is not an unsigned 32-bit decimal integer");
        QTest::newRow("time too big")
            << QByteArray("U") << QByteArray("a") << QByteArray("b") << QByteArray("1")
            << QByteArray("4294967296") << QStringLiteral("is not an unsigned 32-bit decimal integer");
    }

    void fieldProblem()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, download);
        QFETCH(QByteArray, upload);
        QFETCH(QByteArray, quota);
        QFETCH(QByteArray, time);
        QFETCH(QString, problem);
        const QString found = AccountsFile::fieldProblem(user, download, upload, quota, time);
        // The empty case needs an exact comparison, because contains() with an empty string is
        // true for every text and would hide an unexpected problem.
        if (problem.isEmpty())
            QCOMPARE(found, QString());
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
    }

    void formatLineLoadsBack()
    {
        // The lowest 64-bit value is written as a subtraction because 9223372036854775808 alone
        // doesn't fit a signed 64-bit literal; the minus sign is applied only afterwards.
        const TUsers account{"USER1",    kHash, "1.5mbps", "1.5mbit", Q_INT64_C(-9223372036854775807) - 1,
                             4294967295u};
        const QByteArray line = AccountsFile::formatLine(account);
        QVERIFY(line.endsWith('\n'));
        // formatLine supplies the line feed that ends the record, while parseLine expects a line
        // without it, hence chopped(1).
        const auto back = AccountsFile::parseLine(line.chopped(1));
        QVERIFY(back);
        QCOMPARE(back->UserName, account.UserName);
        QCOMPARE(back->PasswordHash, account.PasswordHash);
        QCOMPARE(back->Download, account.Download);
        QCOMPARE(back->Upload, account.Upload);
        QCOMPARE(back->Quota, account.Quota);
        QCOMPARE(back->Time, account.Time);
    }

    void appendCreatesWithMode0600AndEndsLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        AccountsFile::appendLine(path, QByteArrayLiteral("a:h:d:u:1:2\n"));
        QCOMPARE(fileBytes(path), QByteArray("a:h:d:u:1:2\n"));
        QCOMPARE(fileMode(path), 0600u);

        // An existing file without a final line end, and with looser permissions.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# head\r\na:h:d:u:1:2");
        // Closing flushes the buffered bytes, so appendLine finds the whole content when it opens
        // the path itself.
        file.close();
        QVERIFY(
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        // The old content lacks a final line end, so one must be inserted first. Otherwise the
        // last time and the new name would fuse into "2b", giving one line of eleven fields and
        // losing both accounts. The CR LF after the heading stays as it was.
        AccountsFile::appendLine(path, QByteArrayLiteral("b:h:d:u:3:4\n"));
        QCOMPARE(fileBytes(path), QByteArray("# head\r\na:h:d:u:1:2\nb:h:d:u:3:4\n"));
        // The file was 0644 before the append, so appending also tightens the mode of an existing
        // file.
        QCOMPARE(fileMode(path), 0600u);
        QCOMPARE(AccountsFile::read(path).size(), 2);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("hsaccounts.txt")});
    }

    void createRefusesAnExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hsaccounts.txt"));
        AccountsFile::createAtomically(path, QByteArrayLiteral("first\n"));
        QCOMPARE(fileMode(path), 0600u);
        // Unlike appendLine, createAtomically never touches a file that is already there: it
        // throws and the first content stays.
        QVERIFY_THROWS_EXCEPTION(Error, AccountsFile::createAtomically(path, QByteArrayLiteral("second\n")));
        QCOMPARE(fileBytes(path), QByteArray("first\n"));
        // The refused call must clean up after itself too. QDir::Hidden matters because a leftover
        // with a leading dot would otherwise not be listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("hsaccounts.txt")});
    }

    void writeIntoMissingFolderThrows()
    {
        QTemporaryDir dir;
        // Missing parent folders are not created; the failure reaches the caller as an Error.
        QVERIFY_THROWS_EXCEPTION(Error, AccountsFile::writeAtomically(
                                            dir.filePath(QStringLiteral("no/such/file")), QByteArray("x")));
    }

    void hashVerifiesTrimmedPassword_data()
    {
        QTest::addColumn<QByteArray>("attempt");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << QByteArray("Pass word") << true;
        QTest::newRow("surrounding blanks and controls") << QByteArray(" \t Pass word\r\n") << true;
        QTest::newRow("other case") << QByteArray("pass word") << false;
        QTest::newRow("inner blank missing") << QByteArray("Password") << false;
        QTest::newRow("prefix") << QByteArray("Pass") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // Trimming applies both when hashing and when verifying, so "  Pass word  " and " \t Pass
    // word\r\n" both reduce to "Pass word". Letter case and the inner blank still count.
    void hashVerifiesTrimmedPassword()
    {
        // One production hash for every row: made with blanks that must not count.
        static const QByteArray hash = hashPassword("  Pass word  ");
        QFETCH(QByteArray, attempt);
        QFETCH(bool, matches);
        QCOMPARE(verifyPassword(hash, attempt), matches);
    }

    void hashIsArgon2idWithFreshSaltAndNamedCosts()
    {
        const QByteArray a = hashPassword("same");
        const QByteArray b = hashPassword("same");
        // The prefix spells out the costs: 19456 KiB of memory, two passes, one lane. Changing the
        // cost constants means changing this text as well.
        QVERIFY(a.startsWith("$argon2id$v=19$m=19456,t=2,p=1$"));
        // A colon in the hash would break the account record into too many fields.
        QVERIFY(!a.contains(':'));
        QVERIFY(!a.contains("same"));
        QVERIFY(a != b); // salts differ
        // Zero means that libsodium finds the hash already made with exactly these limits, which
        // ties the named constants to the prefix checked above.
        QCOMPARE(crypto_pwhash_str_needs_rehash(a.constData(), kPasswordHashOpsLimit, kPasswordHashMemLimit),
                 0);
    }

    void verifyReadsCostsFromTheHash()
    {
        // libsodium must be initialised before the direct call below.
        ensureSodiumReady();
        char out[crypto_pwhash_STRBYTES] = {};
        // The 5 is the length of "cheap". The memory limit is given in bytes but stored in KiB, so
        // 8192 appears as m=8.
        QCOMPARE(crypto_pwhash_str_alg(out, "cheap", 5, 1, 8192, crypto_pwhash_ALG_ARGON2ID13), 0);
        const QByteArray cheap(out);
        QVERIFY(cheap.contains("m=8,t=1,p=1"));
        // The costs come from the stored string, not from the current constants, so hashes made
        // with other settings keep working after the constants change.
        QVERIFY(verifyPassword(cheap, " cheap "));
        QVERIFY(!verifyPassword(cheap, "Cheap"));
    }

    void malformedHashNeverMatches_data()
    {
        QTest::addColumn<QByteArray>("hash");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a hash") << QByteArray("x");
        // This row equals the password tried in the test, so a plain-text comparison as a fallback
        // would be caught.
        QTest::newRow("password as hash") << QByteArray("secret");
        QTest::newRow("truncated") << QByteArray("$argon2id$v=19$m=19456,t=2,p=1$c2FsdA");
        // The explicit length keeps the bytes after the inner NUL; without it the array would end
        // after 14 characters.
        QTest::newRow("embedded NUL") << QByteArray("$argon2id$v=19\0$m=8", 20);
        // Far longer than crypto_pwhash_STRBYTES, the size libsodium sets for such strings, so the
        // length alone must lead to a refusal.
        QTest::newRow("very long") << QByteArray("$argon2id$v=19$m=8,t=1,p=1$") + QByteArray(4000, 'A');
    }

    void malformedHashNeverMatches()
    {
        QFETCH(QByteArray, hash);
        QVERIFY(!verifyPassword(hash, "secret"));
        // An empty password must not match either, even against the empty hash of the first row.
        QVERIFY(!verifyPassword(hash, QByteArray()));
    }
};

// Generates main() with a QCoreApplication, so no display is needed. The moc include has to follow
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestAccountsFile)
#include "tst_accountsfile.moc"
