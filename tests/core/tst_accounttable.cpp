/*
 * Drives AccountTable through its public calls and checks the cells, signals and results that come
 * back. Most tests write a small colon-separated accounts file, load it into a table of their own,
 * then look up credentials, mark rows online or offline, or reduce a quota. Row 0 holds the
 * headers and rows 1 to 7 the account slots. Tests share one temporary folder and two password
 * hashes, which initTestCase must fill before a test uses them. The last credential tests also
 * count hash verifications, since a refusal has to cost the same whether or not the name exists.
 */
#include "core/AccountTable.h"
#include "core/PasswordHash.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace varnel;

namespace {

using Cell = QPair<int, int>; // column, row

// Keeps emission order and repeats, so a comparison with an expected list also fails when a cell
// is written twice or in another order. The signal's first two arguments are the column and the
// row.
QList<Cell> cellsOf(const QSignalSpy& spy)
{
    QList<Cell> cells;
    for (const QList<QVariant>& args : spy)
        cells.append({args.at(0).toInt(), args.at(1).toInt()});
    return cells;
}

} // namespace

// Qt Test runs initTestCase first and then the other private slots in the order they are declared.
// A slot whose name ends in _data fills the table of cases for the slot without that ending, which
// then runs once per case and fetches its values by column name.
class TestAccountTable : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Two production hashes serve every case; hashing is deliberately slow.
    QByteArray m_secretHash;
    QByteArray m_otherHash;

    // An existing file of the same name is replaced, so the cases of one test can reuse a name.
    // Failure to open aborts the whole run, because a missing file is valid input for the loader
    // and would otherwise show up as a puzzling table of empty slots.
    QString writeAccounts(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        // The bytes may still sit in QFile's buffer here; the destructor flushes and closes the
        // file on return, before the caller loads it.
        file.write(bytes);
        return path;
    }

    // Builds one line in the order user, hash, download, upload, quota, time. With the defaults,
    // user A gives "A:", the hash and then ":1000kbps:100kbps:100:60" with a newline.
    QByteArray entry(const QByteArray& user, const QByteArray& hash, qint64 quota = 100, quint32 time = 60)
    {
        return user + ':' + hash + ":1000kbps:100kbps:" + QByteArray::number(quota) + ':' +
               QByteArray::number(time) + '\n';
    }

    // Rows: 1 USER1/secret, 2 DUP/other, 3 USER3/secret, 4 DUP/secret, 5 TWIN/secret, 6 TWIN/secret, 7 empty.
    QString credentialFile()
    {
        // The two DUP entries differ in password, so they show whether a lookup goes on after a
        // name whose hash fails. The TWIN entries are equal in both, so they show which of two
        // full matches wins. Six entries leave row 7 as the empty slot that several tests rely on.
        return writeAccounts(QStringLiteral("credentials.txt"),
                             entry("USER1", m_secretHash) + entry("DUP", m_otherHash) +
                                 entry("USER3", m_secretHash) + entry("DUP", m_secretHash) +
                                 entry("TWIN", m_secretHash) + entry("TWIN", m_secretHash));
    }

    // A failed QCOMPARE returns only from this helper, so a caller's loop goes on to the next row;
    // the test is still reported as failed.
    void expectEmptySlot(const AccountTable& table, int row)
    {
        for (int column = 0; column < AccountTable::kColumnCount; ++column) {
            // An empty slot is not blank: slot 4 shows " 4" in the number column and " Offline" as
            // its status, and the other nine cells hold nothing. The leading blank belongs to the
            // cell text.
            const QByteArray expected = column == int(AccountTable::Column::Number)
                                            ? ' ' + QByteArray::number(row)
                                        : column == int(AccountTable::Column::Status) ? QByteArray(" Offline")
                                                                                      : QByteArray();
            QCOMPARE(table.cell(column, row), expected);
        }
        // The record behind the cells must be empty too: without a hash there is no password that
        // could match this row.
        QVERIFY(table.account(row).PasswordHash.isEmpty());
        QCOMPARE(table.GetQuotaTally(row), 0);
    }

private slots:
    // Runs before the _data slots as well, which matters because credentialCheck_data puts
    // m_secretHash into a case. If the folder is not valid, the QVERIFY fails here and Qt Test
    // skips the remaining tests.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_secretHash = hashPassword("secret");
        m_otherHash = hashPassword("other");
    }

    void loadShapesGridAndWritesHeaders()
    {
        AccountTable table;
        // Column 0 starts at the default width, which shows that the 20 checked below is set by
        // the load and not by the constructor.
        QCOMPARE(table.columnWidth(0), AccountTable::kDefaultColumnWidth);
        QSignalSpy geometry(&table, &AccountTable::geometryChanged);
        // No entries are needed: the grid's shape and headers must come out the same when the file
        // cannot be found.
        table.LoadAccountTable(m_dir.filePath(QStringLiteral("missing.txt")));
        // Only a lower bound, so the loader may announce the new sizes in one signal or in
        // several.
        QVERIFY(geometry.count() >= 1);
        QCOMPARE(table.columnWidth(0), 20);
        QCOMPARE(table.rowHeight(0), 20);
        for (int column = 1; column < AccountTable::kColumnCount; ++column)
            QCOMPARE(table.columnWidth(column), AccountTable::kDefaultColumnWidth);
        for (int row = 1; row < AccountTable::kRowCount; ++row)
            QCOMPARE(table.rowHeight(row), AccountTable::kDefaultRowHeight);
        // The number column has an empty header; the other headers start with the same blank as
        // the account cells.
        const QByteArrayList headers = {"",    " User",     " Password", " Status",       " Device",   " MAC",
                                        " IP", " Download", " Upload",   " Quota(bytes)", " Time(sec)"};
        for (int column = 0; column < AccountTable::kColumnCount; ++column)
            QCOMPARE(table.cell(column, 0), headers[column]);
    }

    void missingFileGivesSevenEmptySlots()
    {
        AccountTable table;
        table.LoadAccountTable(m_dir.filePath(QStringLiteral("missing.txt")));
        for (int row = 1; row < AccountTable::kRowCount; ++row)
            expectEmptySlot(table, row);
        // An empty slot has an empty user cell and an empty hash, so a plain text comparison would
        // accept empty credentials. They must be refused like a wrong password.
        QCOMPARE(table.CheckIsValidUser("", "").message, QByteArray("Username and password doesn't match"));
    }

    void nineEntriesLoadTheFirstSevenInOrder()
    {
        // The comment line and the blank line must not use up slots, or USER1 would not land in
        // row 1.
        QByteArray bytes = "# accounts\n\n";
        for (int i = 1; i <= 9; ++i) {
            // This line has x in the quota's place. It stands before USER3, so if it took a slot,
            // USER3 would move from row 3 to row 4 and the comparison below would fail.
            if (i == 3)
                bytes += "SKIPPED:" + m_secretHash + ":a:b:x:1\n";
            bytes += entry("USER" + QByteArray::number(i), m_secretHash, i * 1000, 60u * i);
        }
        AccountTable table;
        table.LoadAccountTable(writeAccounts(QStringLiteral("nine.txt"), bytes));
        // Seven slots take USER1 to USER7; USER8 and USER9 are left out without disturbing the
        // rest. Row 3, for example, must show " USER3", " 3000" and " 180".
        for (int row = 1; row < AccountTable::kRowCount; ++row) {
            const QByteArray n = QByteArray::number(row);
            const QByteArrayList expected = {' ' + n,
                                             " USER" + n,
                                             " ********",
                                             " Offline",
                                             "",
                                             "",
                                             "",
                                             " 1000kbps",
                                             " 100kbps",
                                             ' ' + QByteArray::number(row * 1000),
                                             ' ' + QByteArray::number(60 * row)};
            for (int column = 0; column < AccountTable::kColumnCount; ++column)
                QCOMPARE(table.cell(column, row), expected[column]);
            QCOMPARE(table.GetQuotaTally(row), row * 1000);
            // The cell shows eight asterisks while the record keeps the real hash, which
            // credential checks need.
            QCOMPARE(table.account(row).PasswordHash, m_secretHash);
        }
    }

    void twoEntriesLeaveEmptySlots()
    {
        AccountTable table;
        // The BROKEN line stops after the hash. It must be passed over without leaving a gap, so B
        // lands in row 2 directly below A.
        table.LoadAccountTable(writeAccounts(QStringLiteral("two.txt"), entry("A", m_secretHash) +
                                                                            "BROKEN:" + m_secretHash + "\n" +
                                                                            entry("B", m_otherHash)));
        QCOMPARE(table.cell(AccountTable::Column::User, 1), QByteArray(" A"));
        QCOMPARE(table.cell(AccountTable::Column::User, 2), QByteArray(" B"));
        for (int row = 3; row < AccountTable::kRowCount; ++row)
            expectEmptySlot(table, row);
    }

    void quotaBeyond32BitsSurvives_data()
    {
        QTest::addColumn<qint64>("quota");
        // Cut to 32 bits, 4294967296 would become 0, so this case exposes a narrowing step
        // anywhere between the file and the tally.
        QTest::newRow("2^32") << Q_INT64_C(4294967296);
        QTest::newRow("int64 max") << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << Q_INT64_C(-5000000000);
    }

    void quotaBeyond32BitsSurvives()
    {
        QFETCH(qint64, quota);
        AccountTable table;
        // The time given here is the largest quint32 value; read or printed as a signed 32-bit
        // number it would come out wrong, most likely as -1.
        table.LoadAccountTable(
            writeAccounts(QStringLiteral("big.txt"), entry("BIG", m_secretHash, quota, 4294967295u)));
        QCOMPARE(table.cell(AccountTable::Column::Quota, 1), ' ' + QByteArray::number(quota));
        QCOMPARE(table.cell(AccountTable::Column::Time, 1), QByteArray(" 4294967295"));
        // The cell text and the tally are kept apart, so both have to be checked for the full
        // 64-bit value.
        QCOMPARE(table.GetQuotaTally(1), quota);
    }

    // Fixes the exact order of the signals for a load with one entry: 10 for the headers, 8 for
    // the account row and 2 for each of the 6 empty slots, 30 in all.
    void loadEmitsEveryCellWrite()
    {
        AccountTable table;
        QSignalSpy changed(&table, &AccountTable::cellChanged);
        table.LoadAccountTable(writeAccounts(QStringLiteral("one.txt"), entry("A", m_secretHash)));
        const QList<Cell> cells = cellsOf(changed);
        QList<Cell> expected;
        // Starts at 1 because the corner cell has no header text and is not written.
        for (int column = 1; column <= 10; ++column)
            expected.append({column, 0});
        // Columns 4 to 6, which are device, MAC and IP, are missing here: they are filled only
        // when an account goes online.
        for (int column : {0, 1, 2, 3, 7, 8, 9, 10})
            expected.append({column, 1});
        // An empty slot gets just its number and its status.
        for (int row = 2; row <= 7; ++row)
            expected += QList<Cell>{{0, row}, {3, row}};
        QCOMPARE(cells, expected);
    }

    void credentialCheck_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("row"); // 0: no match
        QTest::newRow("exact") << QByteArray("USER1") << QByteArray("secret") << 1;
        // Blanks and tabs around the given name are dropped before it is compared, but case is
        // kept, so "user1" in the next case finds nothing.
        QTest::newRow("user with blanks") << QByteArray(" \tUSER1  ") << QByteArray("secret") << 1;
        QTest::newRow("user lower case") << QByteArray("user1") << QByteArray("secret") << 0;
        QTest::newRow("password with blanks") << QByteArray("USER1") << QByteArray("  secret \r\n") << 1;
        QTest::newRow("password other case") << QByteArray("USER1") << QByteArray("Secret") << 0;
        QTest::newRow("password of another row") << QByteArray("USER1") << QByteArray("other") << 0;
        // Row 2 has the name DUP but the hash of "other". The lookup must carry on past that
        // failed hash and reach row 4; with "other" it already stops at row 2.
        QTest::newRow("later row has the password") << QByteArray("DUP") << QByteArray("secret") << 4;
        QTest::newRow("earlier row has the password") << QByteArray("DUP") << QByteArray("other") << 2;
        QTest::newRow("first of twins") << QByteArray("TWIN") << QByteArray("secret") << 5;
        QTest::newRow("empty user and password") << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty user") << QByteArray() << QByteArray("secret") << 0;
        QTest::newRow("empty password") << QByteArray("USER1") << QByteArray() << 0;
        // Knowing the stored hash must not be enough to log in: given as a password, it is checked
        // against the hash like any other text and fails.
        QTest::newRow("hash as password") << QByteArray("USER1") << m_secretHash << 0;
        QTest::newRow("unknown user") << QByteArray("NOBODY") << QByteArray("secret") << 0;
    }

    void credentialCheck()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(int, row);
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        const CredentialCheck check = table.CheckIsValidUser(user, password);
        QCOMPARE(check.ok, row != 0);
        // A refusal names no row and leaves all four limit texts empty, so a caller that uses them
        // without looking at ok gets nothing from an account.
        if (row == 0) {
            QCOMPARE(check.message, QByteArray("Username and password doesn't match"));
            QCOMPARE(check.row, 0);
            QVERIFY(check.download.isEmpty() && check.upload.isEmpty() && check.quota.isEmpty() &&
                    check.time.isEmpty());
            return;
        }
        QCOMPARE(check.message, QByteArray());
        QCOMPARE(check.row, row);
        // The limits come back without the cell's leading blank: the cell holds " 1000kbps", the
        // result "1000kbps".
        QCOMPARE(check.download, QByteArray("1000kbps"));
        QCOMPARE(check.upload, QByteArray("100kbps"));
        QCOMPARE(check.quota, QByteArray("100"));
        QCOMPARE(check.time, QByteArray("60"));
    }

    // What a refusal costs must not tell an unknown name from a known one: one hash verification each,
    // against the unmatchable hash when no account has the name.
    void everyRefusalVerifiesOneHash_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("known name, wrong password") << QByteArray("USER1") << QByteArray("wrong");
        QTest::newRow("unknown name") << QByteArray("NOBODY") << QByteArray("secret");
        QTest::newRow("name in other case") << QByteArray("user1") << QByteArray("secret");
        QTest::newRow("empty name (the empty slot's)") << QByteArray() << QByteArray("secret");
        // An empty password must not be turned away early, since the missing verification would
        // make this refusal cheaper than the others.
        QTest::newRow("empty password") << QByteArray("NOBODY") << QByteArray();
    }
    void everyRefusalVerifiesOneHash()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        // The counter runs on through the whole process and earlier tests have already moved it,
        // so only the difference across this one call counts.
        const quint64 before = passwordVerifications();
        QVERIFY(!table.CheckIsValidUser(user, password).ok);
        QCOMPARE(passwordVerifications() - before, quint64(1));
    }

    void unmatchableHashIsRandomAndMatchesNothing()
    {
        // Held by reference and not copied, because the next check compares addresses to show that
        // both calls return the same object.
        const QByteArray& hash = unmatchableHash();
        QVERIFY(hash.startsWith("$argon2id$"));
        QCOMPARE(&unmatchableHash(), &hash); // made once
        // The last guess is the hash text itself, which must not match either.
        for (const QByteArray& guess : {QByteArray(), QByteArray("secret"), QByteArray("password"), hash})
            QVERIFY(!verifyPassword(hash, guess));
    }

    void firstMatchingRowInUseDecides_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("online") << QByteArray(" Online");
        QTest::newRow("empty") << QByteArray();
        // Only "Offline" in this exact case counts as free. A status that is empty or spelled
        // differently makes the account count as in use.
        QTest::newRow("other text") << QByteArray(" offline"); // case matters
    }

    void firstMatchingRowInUseDecides()
    {
        QFETCH(QByteArray, status);
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        // Rows 5 and 6 both match TWIN with "secret". Row 6 stays offline, yet the check must not
        // fall through to it: the first row that matches name and password settles the answer.
        table.setCell(AccountTable::Column::Status, 5, status);
        const CredentialCheck check = table.CheckIsValidUser("TWIN", "secret");
        QVERIFY(!check.ok);
        QCOMPARE(check.message, QByteArray("This account is already used"));
        // The row is 0 although row 5 matched, so a refused caller cannot mark that row by
        // mistake.
        QCOMPARE(check.row, 0);
        QVERIFY(check.quota.isEmpty());
    }

    void limitTextsComeFromTheCellsAsTheyStand()
    {
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        // The status is trimmed before it is compared, so a tab in front and blanks behind still
        // leave the account free.
        table.setCell(AccountTable::Column::Status, 1, "\tOffline  ");
        table.setCell(AccountTable::Column::Download, 1, " 2mbit ");
        // A limit that has been cleared is passed on as empty text and does not cause a refusal.
        table.setCell(AccountTable::Column::Upload, 1, QByteArray());
        // The limits are trimmed but otherwise handed over as text. The file gave quota 100 and
        // time 60; the cells now say -12 and 0, and those are what must come back.
        table.setCell(AccountTable::Column::Quota, 1, "  -12 ");
        table.setCell(AccountTable::Column::Time, 1, " 0");
        const CredentialCheck check = table.CheckIsValidUser("USER1", "secret");
        QVERIFY(check.ok);
        QCOMPARE(check.download, QByteArray("2mbit"));
        QCOMPARE(check.upload, QByteArray());
        QCOMPARE(check.quota, QByteArray("-12"));
        QCOMPARE(check.time, QByteArray("0"));
    }

    void userCellDecidesTheName()
    {
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        // Changes the cell only. The hash loaded for row 3 stays in place, so the new name works
        // with the old password and the old name no longer does.
        table.setCell(AccountTable::Column::User, 3, " RENAMED");
        QVERIFY(!table.CheckIsValidUser("USER3", "secret").ok);
        QCOMPARE(table.CheckIsValidUser("RENAMED", "secret").row, 3);
        // An empty slot never matches, even when its user cell is given a name.
        table.setCell(AccountTable::Column::User, 7, " GHOST");
        QVERIFY(!table.CheckIsValidUser("GHOST", "").ok);
    }

    void unfilledTableNeverMatches()
    {
        AccountTable table;
        // Before the first load even the header row is empty, so row 0 is included.
        for (int row = 0; row < AccountTable::kRowCount; ++row)
            for (int column = 0; column < AccountTable::kColumnCount; ++column)
                QVERIFY(table.cell(column, row).isEmpty());
        QVERIFY(!table.CheckIsValidUser("", "").ok);
        const CredentialCheck check = table.CheckIsValidUser("USER1", "secret");
        QVERIFY(!check.ok);
        QCOMPARE(check.message, QByteArray("Username and password doesn't match"));
    }

    void markOnlineAndOffline_data()
    {
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QByteArray>("macCell");
        QTest::newRow("plain") << QByteArray("hs1") << QByteArray("0a:1b:2c:3d:4e:5f")
                               << QByteArray("192.0.2.2") << QByteArray("0A-1B-2C-3D-4E-5F");
        // Only colons and letter case change in the MAC: colons turn into hyphens and ASCII
        // letters into capitals. Blanks, the non-hex "zz" and the byte outside ASCII stay, which
        // shows that the value is not checked or trimmed.
        QTest::newRow("kept as received") << QByteArray(" dev ") << QByteArray(" aa:Bb-zz:\xe4 ")
                                          << QByteArray(" 192.0.2.3 ") << QByteArray(" AA-BB-ZZ-\xe4 ");
        // Writing empty text over empty cells must still give the same four signals.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }

    void markOnlineAndOffline()
    {
        QFETCH(QByteArray, device);
        QFETCH(QByteArray, mac);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, macCell);
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        // A copy of the whole row while it is offline, used at the end to show that going offline
        // brings back every cell.
        QByteArrayList before;
        for (int column = 0; column < AccountTable::kColumnCount; ++column)
            before.append(table.cell(column, 2));

        QSignalSpy changed(&table, &AccountTable::cellChanged);
        table.MarkOnline(2, device, mac, ip);
        // Status is written first, then device, MAC and IP, one signal each and no other cell.
        QCOMPARE(cellsOf(changed), (QList<Cell>{{3, 2}, {4, 2}, {5, 2}, {6, 2}}));
        QCOMPARE(table.cell(AccountTable::Column::Status, 2), QByteArray(" Online"));
        QCOMPARE(table.cell(AccountTable::Column::Device, 2), device);
        QCOMPARE(table.cell(AccountTable::Column::Mac, 2), macCell);
        QCOMPARE(table.cell(AccountTable::Column::Ip, 2), ip);
        // The new status alone blocks a second login, as the lookup reads it from the cell.
        QCOMPARE(table.CheckIsValidUser("DUP", "other").message, QByteArray("This account is already used"));

        changed.clear();
        table.MarkOffline(2);
        QCOMPARE(cellsOf(changed), (QList<Cell>{{3, 2}, {4, 2}, {5, 2}, {6, 2}}));
        for (int column = 0; column < AccountTable::kColumnCount; ++column)
            QCOMPARE(table.cell(column, 2), before[column]);
        // With the status back to " Offline" the same credentials are accepted again.
        QCOMPARE(table.CheckIsValidUser("DUP", "other").row, 2);
    }

    void rowsOutsideTheAccountsAreIgnored()
    {
        AccountTable table;
        table.LoadAccountTable(credentialFile());
        QSignalSpy changed(&table, &AccountTable::cellChanged);
        // Row 0 is the header row, and -1 and 8 lie just outside the grid. None of the calls may
        // write a cell, and the tally still reads 0 after the attempt to take off 5.
        for (int row : {-1, 0, 8}) {
            table.MarkOnline(row, "d", "m", "i");
            table.MarkOffline(row);
            table.ReduceQuotaTally(row, 5);
            QCOMPARE(table.GetQuotaTally(row), 0);
        }
        // The casts make columns that the enum does not have: -1 lies before the first and 11
        // after the last, number 10. Such writes are dropped without a signal.
        table.setCell(AccountTable::Column(-1), 1, "x");
        table.setCell(AccountTable::Column(11), 1, "x");
        table.setCell(AccountTable::Column(1), 8, "x");
        QCOMPARE(changed.count(), 0);
        // The header text survives MarkOnline and MarkOffline on row 0, and reads outside the grid
        // give an empty array.
        QCOMPARE(table.cell(AccountTable::Column::Status, 0), QByteArray(" Status"));
        QCOMPARE(table.cell(11, 1), QByteArray());
        QCOMPARE(table.cell(0, -1), QByteArray());
    }

    void setCellEmitsEveryWrite()
    {
        AccountTable table;
        QSignalSpy changed(&table, &AccountTable::cellChanged);
        table.setCell(AccountTable::Column(10), 7, " 5");
        // The same text again: the signal reports a write, not a change, so listeners must expect
        // repeats.
        table.setCell(AccountTable::Column(10), 7, " 5");
        QCOMPARE(cellsOf(changed), (QList<Cell>{{10, 7}, {10, 7}}));
        QCOMPARE(table.cell(10, 7), QByteArray(" 5"));
    }

    void quotaTally_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("tally");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("within") << qint64{1000} << qint64{300} << qint64{700};
        QTest::newRow("below zero") << qint64{100} << qint64{250} << qint64{-150};
        // A quota of 0 gets no special treatment in the subtraction: 0 - 42 gives -42.
        QTest::newRow("unlimited goes negative") << qint64{0} << qint64{42} << qint64{-42};
        QTest::newRow("negative count adds") << qint64{100} << qint64{-50} << qint64{150};
        // The subtraction is expected to wrap around at both ends of the 64-bit range: min - 1
        // becomes max, and max - (-1) becomes min. Plain signed arithmetic would be undefined
        // behaviour in C++ here.
        QTest::newRow("wraps below min") << min << qint64{1} << max;
        QTest::newRow("wraps above max") << max << qint64{-1} << min;
    }

    void quotaTally()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, bytes);
        QFETCH(qint64, tally);
        AccountTable table;
        // The start value passes through the file as decimal text, so the two extreme values test
        // the parser as well.
        table.LoadAccountTable(writeAccounts(QStringLiteral("tally.txt"), entry("T", m_secretHash, start)));
        QCOMPARE(table.GetQuotaTally(1), start);
        QSignalSpy changed(&table, &AccountTable::cellChanged);
        table.ReduceQuotaTally(1, bytes);
        QCOMPARE(table.GetQuotaTally(1), tally);
        // The tally is not shown: the quota cell keeps the loaded value.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(table.cell(AccountTable::Column::Quota, 1), ' ' + QByteArray::number(start));
    }
};

// Provides a main with a QCoreApplication and no GUI. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountTable)
#include "tst_accounttable.moc"
