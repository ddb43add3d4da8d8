/*
 * Holds the accounts together with the grid of texts that shows them, and decides from both
 * whether a login is allowed. Row 0 is the header, and the account of row r is record r - 1. After
 * loading, the cells are working state: the login check takes name, status and limits from them,
 * but the password hash from the record. Going online or offline rewrites cells and raises
 * counters per row, by which a caller can tell that a row changed while it waited. Cell writes go
 * through setCellAt, which announces them.
 */
#include "core/AccountTable.h"

#include "core/AccountsFile.h"
#include "core/PasswordHash.h"
#include "platform/Text8.h"
#include "platform/WrappingArithmetic.h"

namespace varnel {

namespace {

constexpr int kFixedColumnWidth = 20;
constexpr int kHeaderRowHeight = 20;
// The leading blank is part of the text: MarkOffline compares the cell with kOffline exactly,
// while the other readers trim both sides.
const QByteArray kOnline = QByteArrayLiteral(" Online");
const QByteArray kOffline = QByteArrayLiteral(" Offline");

bool isAccountRow(int row)
{
    return row >= 1 && row < AccountTable::kRowCount;
}

// Every text the table writes into a cell, apart from the device, MAC and IP values, starts with one blank.
QByteArray withBlank(QByteArrayView text)
{
    QByteArray result;
    result.reserve(text.size() + 1);
    result += ' ';
    result += text;
    return result;
}

using Col = AccountTable::Column;

constexpr int index(Col column)
{
    return static_cast<int>(column);
}

} // namespace

AccountTable::AccountTable(QObject* parent) : QObject(parent)
{
    m_columnWidths.fill(kDefaultColumnWidth);
    m_rowHeights.fill(kDefaultRowHeight);
}

// Outside the grid the text is empty, so isOnline, for one, answers false for a bad row without a
// check of its own.
QByteArray AccountTable::cell(int column, int row) const
{
    if (column < 0 || column >= kColumnCount || row < 0 || row >= kRowCount)
        return {};
    return m_cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

QByteArray AccountTable::cell(Column column, int row) const
{
    return cell(index(column), row);
}

void AccountTable::setCell(Column column, int row, const QByteArray& text)
{
    setCellAt(index(column), row, text);
}

// The text is stored before the signal goes out, so a receiver that reads the cell gets the new
// one. The signal is sent even when the text is unchanged.
void AccountTable::setCellAt(int column, int row, const QByteArray& text)
{
    if (column < 0 || column >= kColumnCount || row < 0 || row >= kRowCount)
        return;
    m_cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
    emit cellChanged(column, row);
}

int AccountTable::columnWidth(int column) const
{
    if (column < 0 || column >= kColumnCount)
        return 0;
    return m_columnWidths[static_cast<size_t>(column)];
}

int AccountTable::rowHeight(int row) const
{
    if (row < 0 || row >= kRowCount)
        return 0;
    return m_rowHeights[static_cast<size_t>(row)];
}

void AccountTable::LoadAccountTable(const QString& accountsFilePath)
{
    m_columnWidths[static_cast<size_t>(index(Col::Number))] = kFixedColumnWidth;
    m_rowHeights[0] = kHeaderRowHeight;
    emit geometryChanged();

    static const char* const headers[kColumnCount] = {"",        " User",         " Password", " Status",
                                                      " Device", " MAC",          " IP",       " Download",
                                                      " Upload", " Quota(bytes)", " Time(sec)"};
    for (int column = index(Col::User); column < kColumnCount; ++column)
        setCellAt(column, 0, QByteArray(headers[column]));

    // Made now, at start-up, so the first refusal of an unknown name costs no more than later ones.
    unmatchableHash();
    const QList<TUsers> loaded = AccountsFile::read(accountsFilePath, kRowCount - 1);
    // Slots past the end of the list are emptied, so a shorter file leaves no account of an
    // earlier load behind.
    for (size_t i = 0; i < m_accounts.size(); ++i)
        m_accounts[i] = i < static_cast<size_t>(loaded.size()) ? loaded[static_cast<qsizetype>(i)] : TUsers{};

    for (int row = 1; row < kRowCount; ++row) {
        // A second load must not leave texts of an earlier one behind.
        for (int column = index(Col::Number); column < kColumnCount; ++column) {
            // Cells already empty are left alone, which spares a first load a signal for each of
            // them.
            if (!cell(column, row).isEmpty())
                setCellAt(column, row, {});
        }
        // A reload ends every session: nothing that waited for the router applies to the new rows.
        RowChanges& changes = m_changes[static_cast<size_t>(row)];
        // Raised and not reset, so a value remembered from before the load does not match the new
        // one.
        ++changes.session;
        ++changes.onlineState;
        const TUsers& user = account(row);
        setCell(Col::Number, row, withBlank(QByteArray::number(row)));
        // An empty hash marks an unused slot: it shows its number and Offline, and its other cells
        // stay empty.
        if (user.PasswordHash.isEmpty()) {
            setCell(Col::Status, row, kOffline);
            continue;
        }
        setCell(Col::User, row, withBlank(user.UserName));
        // The cell gets a fixed mask; the hash stays in the record.
        setCell(Col::Password, row, withBlank(kPasswordMask));
        setCell(Col::Status, row, kOffline);
        setCell(Col::Download, row, withBlank(user.Download));
        setCell(Col::Upload, row, withBlank(user.Upload));
        setCell(Col::Quota, row, withBlank(QByteArray::number(user.Quota)));
        setCell(Col::Time, row, withBlank(QByteArray::number(user.Time)));
    }
    // The quota tally is the record's Quota field, which starts as the loaded quota.
}

// Goes through the rows in order, and the first with a matching name and password decides. A wrong
// password moves on to the next row, so accounts with the same name can differ by password.
// Nothing is changed here: MarkOnline is what takes the row.
CredentialCheck AccountTable::CheckIsValidUser(const QByteArray& userName, const QByteArray& password) const
{
    CredentialCheck result;
    result.message = QByteArrayLiteral("Username and password doesn't match");
    const QByteArray wantedUser = trim8(userName);
    bool verified = false;
    for (int row = 1; row < kRowCount; ++row) {
        // Cheap conditions first: a hash is verified only for a row that could match.
        if (trim8(cell(Col::User, row)) != wantedUser)
            continue;
        const QByteArray& hash = account(row).PasswordHash;
        // An empty user name equals the empty User cell of an unused slot; this test keeps such a
        // row from being tried.
        if (hash.isEmpty())
            continue;
        verified = true;
        if (!verifyPassword(hash, password))
            continue;
        // Tested only after the password, so someone without it does not learn that the account is
        // in use.
        if (trimmedView(cell(Col::Status, row)) != trimmedView(kOffline)) {
            result.message = QByteArrayLiteral("This account is already used");
            return result;
        }
        result.ok = true;
        result.message.clear();
        result.row = row;
        // Taken from the cells, so quota and time are what ShowQuotaLeft and ShowTimeLeft last
        // wrote and not the figures first loaded.
        result.download = trim8(cell(Col::Download, row));
        result.upload = trim8(cell(Col::Upload, row));
        result.quota = trim8(cell(Col::Quota, row));
        result.time = trim8(cell(Col::Time, row));
        return result;
    }
    // No account has the name: spend what a wrong password costs, so names cannot be told by timing.
    if (!verified)
        verifyPassword(unmatchableHash(), password);
    return result;
}

void AccountTable::MarkOnline(int row, const QByteArray& device, const QByteArray& mac, const QByteArray& ip)
{
    if (!isAccountRow(row))
        return;
    RowChanges& changes = m_changes[static_cast<size_t>(row)];
    // Both counters rise at each call, even for a row already online, so a new login can be told
    // from the one before it.
    ++changes.session;
    ++changes.onlineState;
    setCell(Col::Status, row, kOnline);
    setCell(Col::Device, row, device);
    setCell(Col::Mac, row, asciiUpper(mac).replace(':', '-'));
    setCell(Col::Ip, row, ip);
}

void AccountTable::MarkOffline(int row)
{
    if (!isAccountRow(row))
        return;
    // Must be read before the status is overwritten below. A second call on an offline row counts
    // no change, and the session counter does not move on going offline.
    if (cell(Col::Status, row) != kOffline)
        ++m_changes[static_cast<size_t>(row)].onlineState;
    setCell(Col::Status, row, kOffline);
    setCell(Col::Device, row, {});
    setCell(Col::Mac, row, {});
    setCell(Col::Ip, row, {});
}

qint64 AccountTable::GetQuotaTally(int row) const
{
    return account(row).Quota;
}

// Lowers the record's tally for good but leaves the Quota cell as it is. The tally may go below
// zero: 1000 less 1200 leaves -200.
void AccountTable::ReduceQuotaTally(int row, qint64 bytes)
{
    if (!isAccountRow(row))
        return;
    qint64& tally = m_accounts[static_cast<size_t>(row - 1)].Quota;
    tally = wrappingSubtract(tally, bytes);
}

// A row that holds no account gives 0.
quint64 AccountTable::session(int row) const
{
    return isAccountRow(row) ? m_changes[static_cast<size_t>(row)].session : 0;
}

quint64 AccountTable::onlineStateChanges(int row) const
{
    return isAccountRow(row) ? m_changes[static_cast<size_t>(row)].onlineState : 0;
}

bool AccountTable::isOnline(int row) const
{
    return trimmedView(cell(Col::Status, row)) == trimmedView(kOnline);
}

bool AccountTable::isQuotaUnlimited(int row) const
{
    return trimmedView(cell(Col::Quota, row)) == "0";
}

bool AccountTable::isTimeUnlimited(int row) const
{
    return trimmedView(cell(Col::Time, row)) == "0";
}

// Only the cell changes. With a tally of 1000 and 300 bytes used it shows 700 and the tally stays
// 1000, so repeated calls do not add up.
void AccountTable::ShowQuotaLeft(int row, qint64 usedBytes)
{
    setCell(Col::Quota, row, withBlank(QByteArray::number(wrappingSubtract(GetQuotaTally(row), usedBytes))));
}

void AccountTable::ShowTimeLeft(int row, const QByteArray& timeLeft)
{
    setCell(Col::Time, row, withBlank(timeLeft));
}

const TUsers& AccountTable::account(int row) const
{
    // Static because a reference is returned: the empty record has to outlive the call. It stands
    // in for the header and for rows outside the table.
    static const TUsers emptySlot;
    if (!isAccountRow(row))
        return emptySlot;
    return m_accounts[static_cast<size_t>(row - 1)];
}

} // namespace varnel
