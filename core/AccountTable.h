#pragma once

#include "core/TUsers.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>

namespace varnel {

// What CheckIsValidUser gives back. row and the four limit texts are set only when ok is true.
struct CredentialCheck
{
    bool ok = false;
    QByteArray message;
    int row = 0;
    QByteArray download;
    QByteArray upload;
    QByteArray quota;
    QByteArray time;
};

// The seven test accounts: 11 x 8 text cells that are the record of truth, plus one TUsers record per
// account row for what the grid does not show (password hash, quota tally). Rows never move, so a row
// number stays valid across a router call. Every cell write is announced through cellChanged.
class AccountTable : public QObject
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 11;
    static constexpr int kRowCount = 8;
    enum class Column
    {
        Number = 0,
        User,
        Password,
        Status,
        Device,
        Mac,
        Ip,
        Download,
        Upload,
        Quota,
        Time,
    };
    static constexpr int kDefaultColumnWidth = 100;
    static constexpr int kDefaultRowHeight = 16;

    explicit AccountTable(QObject* parent = nullptr);

    int columnCount() const { return kColumnCount; }
    int rowCount() const { return kRowCount; }

    // Direct cell access by (column, row); out-of-range reads give empty text, writes are ignored.
    QByteArray cell(Column column, int row) const;
    void setCell(Column column, int row, const QByteArray& text);
    // The same by column index, for views that address cells by number.
    QByteArray cell(int column, int row) const;

    // Grid geometry at 96 dots per inch, shaped by LoadAccountTable.
    int columnWidth(int column) const;
    int rowHeight(int row) const;

    // The last step of start-up: shapes the grid, writes the headers, reads the accounts file at
    // accountsFilePath and fills rows 1 to 7. A missing or unreadable file gives seven empty slots.
    void LoadAccountTable(const QString& accountsFilePath);

    CredentialCheck CheckIsValidUser(const QByteArray& userName, const QByteArray& password) const;
    void MarkOnline(int row, const QByteArray& device, const QByteArray& mac, const QByteArray& ip);
    void MarkOffline(int row);
    qint64 GetQuotaTally(int row) const;
    void ReduceQuotaTally(int row, qint64 bytes);

    // The cell rules others act on: a status cell reading "Online", and a quota or time cell whose
    // trimmed text is "0" (unlimited), which no refresh rewrites.
    bool isOnline(int row) const;
    bool isQuotaUnlimited(int row) const;
    bool isTimeUnlimited(int row) const;
    // Changes of a row, for operations that resume after a router call: session counts the row's
    // logins (MarkOnline), onlineStateChanges every change of its online state (a login, or MarkOffline
    // of a row that was not offline). A reload of the table counts as both. Both only ever grow.
    quint64 session(int row) const;
    quint64 onlineStateChanges(int row) const;

    // The refresh's rewrites: the quota cell shows the tally minus the bytes used, the time cell the
    // router's time left as read. Both get the cells' leading blank.
    void ShowQuotaLeft(int row, qint64 usedBytes);
    void ShowTimeLeft(int row, const QByteArray& timeLeft);

    // The account record of an account row (1 to 7).
    const TUsers& account(int row) const;

signals:
    void cellChanged(int column, int row);
    void geometryChanged();

private:
    void setCellAt(int column, int row, const QByteArray& text);

    std::array<std::array<QByteArray, kColumnCount>, kRowCount> m_cells;
    std::array<TUsers, kRowCount - 1> m_accounts;
    std::array<int, kColumnCount> m_columnWidths;
    std::array<int, kRowCount> m_rowHeights;
    struct RowChanges
    {
        quint64 session = 0;
        quint64 onlineState = 0;
    };
    std::array<RowChanges, kRowCount> m_changes{};
};

} // namespace varnel
