#include "core/AccountTable.h"

#include "core/AccountsFile.h"
#include "core/PasswordHash.h"
#include "platform/Text8.h"

namespace varnel {

namespace {

constexpr int kFixedColumnWidth = 20;
constexpr int kHeaderRowHeight = 20;
constexpr char kPasswordMask[] = "********";

bool isAccountRow(int row)
{
    return row >= 1 && row < AccountTable::kRowCount;
}

QByteArray withBlank(const QByteArray& text)
{
    return ' ' + text;
}

} // namespace

AccountTable::AccountTable(QObject* parent) : QObject(parent)
{
    m_columnWidths.fill(kDefaultColumnWidth);
    m_rowHeights.fill(kDefaultRowHeight);
}

QByteArray AccountTable::cell(int column, int row) const
{
    if (column < 0 || column >= kColumnCount || row < 0 || row >= kRowCount)
        return {};
    return m_cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

void AccountTable::setCell(int column, int row, const QByteArray& text)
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
    m_columnWidths[ColNumber] = kFixedColumnWidth;
    m_rowHeights[0] = kHeaderRowHeight;
    emit geometryChanged();

    static const char* const headers[kColumnCount] = {"",        " User",         " Password", " Status",
                                                     " Device", " MAC",          " IP",       " Download",
                                                     " Upload", " Quota(bytes)", " Time(sec)"};
    for (int column = ColUser; column < kColumnCount; ++column)
        setCell(column, 0, QByteArray(headers[column]));

    const QList<TUsers> loaded = AccountsFile::read(accountsFilePath, kRowCount - 1);
    for (size_t i = 0; i < m_accounts.size(); ++i)
        m_accounts[i] = i < static_cast<size_t>(loaded.size()) ? loaded[static_cast<qsizetype>(i)] : TUsers{};

    for (int row = 1; row < kRowCount; ++row) {
        // A second load must not leave texts of an earlier one behind.
        for (int column = ColNumber; column < kColumnCount; ++column) {
            if (!cell(column, row).isEmpty())
                setCell(column, row, {});
        }
        const TUsers& user = account(row);
        setCell(ColNumber, row, withBlank(QByteArray::number(row)));
        if (user.PasswordHash.isEmpty()) {
            setCell(ColStatus, row, QByteArrayLiteral(" Offline"));
            continue;
        }
        setCell(ColUser, row, withBlank(user.UserName));
        setCell(ColPassword, row, withBlank(QByteArray(kPasswordMask)));
        setCell(ColStatus, row, QByteArrayLiteral(" Offline"));
        setCell(ColDownload, row, withBlank(user.Download));
        setCell(ColUpload, row, withBlank(user.Upload));
        setCell(ColQuota, row, withBlank(QByteArray::number(user.Quota)));
        setCell(ColTime, row, withBlank(QByteArray::number(user.Time)));
    }
    // The quota tally is the record's Quota field, which starts as the loaded quota.
}

CredentialCheck AccountTable::CheckIsValidUser(const QByteArray& userName, const QByteArray& password) const
{
    CredentialCheck result;
    result.message = QByteArrayLiteral("Username and password doesn't match");
    const QByteArray wantedUser = trim8(userName);
    for (int row = 1; row < kRowCount; ++row) {
        // Cheap conditions first: a hash is verified only for a row that could match.
        if (trim8(cell(ColUser, row)) != wantedUser)
            continue;
        const QByteArray& hash = account(row).PasswordHash;
        if (hash.isEmpty() || !verifyPassword(hash, password))
            continue;
        if (trim8(cell(ColStatus, row)) != "Offline") {
            result.message = QByteArrayLiteral("This account is already used");
            return result;
        }
        result.ok = true;
        result.message.clear();
        result.row = row;
        result.download = trim8(cell(ColDownload, row));
        result.upload = trim8(cell(ColUpload, row));
        result.quota = trim8(cell(ColQuota, row));
        result.time = trim8(cell(ColTime, row));
        return result;
    }
    return result;
}

void AccountTable::MarkOnline(int row, const QByteArray& device, const QByteArray& mac, const QByteArray& ip)
{
    if (!isAccountRow(row))
        return;
    setCell(ColStatus, row, QByteArrayLiteral(" Online"));
    setCell(ColDevice, row, device);
    setCell(ColMac, row, asciiUpper(mac).replace(':', '-'));
    setCell(ColIp, row, ip);
}

void AccountTable::MarkOffline(int row)
{
    if (!isAccountRow(row))
        return;
    setCell(ColStatus, row, QByteArrayLiteral(" Offline"));
    setCell(ColDevice, row, {});
    setCell(ColMac, row, {});
    setCell(ColIp, row, {});
}

qint64 AccountTable::GetQuotaTally(int row) const
{
    return account(row).Quota;
}

void AccountTable::ReduceQuotaTally(int row, qint64 bytes)
{
    if (!isAccountRow(row))
        return;
    qint64& tally = m_accounts[static_cast<size_t>(row - 1)].Quota;
    // Two's-complement wrap instead of signed overflow.
    tally = static_cast<qint64>(static_cast<quint64>(tally) - static_cast<quint64>(bytes));
}

const TUsers& AccountTable::account(int row) const
{
    static const TUsers emptySlot;
    if (!isAccountRow(row))
        return emptySlot;
    return m_accounts[static_cast<size_t>(row - 1)];
}

} // namespace varnel
