/*
 * Builds the input that table tests need: an accounts file in a temporary folder, loaded at once
 * into an AccountTable, and XML bodies that list users as online.
 */
#include "tests/support/AccountFixture.h"

namespace varnel::test {

namespace {

const QByteArrayList kExampleAccounts = {
    "USER1:1000kbps:100kbps:100000000:3600", "USER2:10mbit:1mbit:200000000:7200",
    "USER3:1.5mbps:1.5mbit:300000000:9800",  "USER4:1500kbps:150kbps:0:0",
    "USER5:1250kbps:125kbps:100000000:3600", "USER6:1000kbps:100kbps:100000000:3600",
    "USER7:1000kbps:100kbps:100000000:3600",
};

} // namespace

// The placeholder goes in at the first colon, so an entry must have one: "USER1:1000kbps:..." is
// cut at 5 and becomes "USER1:$argon2id$placeholder:1000kbps:...".
AccountFixture::AccountFixture(const QByteArrayList& entries)
{
    QByteArray file;
    for (const QByteArray& entry : entries) {
        const qsizetype colon = entry.indexOf(':');
        file += entry.left(colon) + QByteArrayLiteral(":$argon2id$placeholder") + entry.mid(colon) + '\n';
    }
    m_dir.writeFile(QStringLiteral("hsaccounts.txt"), file);
    // The file must be written before this call. The name is appended directly, which relies on
    // path() ending in a slash.
    table.LoadAccountTable(m_dir.path() + QStringLiteral("hsaccounts.txt"));
}

AccountFixture::AccountFixture() : AccountFixture(kExampleAccounts) {}

void AccountFixture::online(int row, const QByteArray& ip, const QByteArray& mac)
{
    // MarkOnline takes the MAC before the IP, the reverse of this method; swapping two QByteArrays
    // would still compile.
    table.MarkOnline(row, QByteArrayLiteral("phone"), mac, ip);
}

// Columns are name, IP, bandwidth and time left. The last two elements appear only when the row
// has them, so a time left needs a bandwidth before it, even an empty one. Text goes in unescaped.
QByteArray listReply(const QList<QByteArrayList>& users)
{
    QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n<ListUsers>\r\n");
    for (const QByteArrayList& user : users) {
        body += QByteArrayLiteral("<OnlineUser><UserName>") + user.value(0) +
                QByteArrayLiteral("</UserName><IP>") + user.value(1) + QByteArrayLiteral("</IP>");
        if (user.size() > 2)
            body += QByteArrayLiteral("<Bandwidth>") + user.value(2) + QByteArrayLiteral("</Bandwidth>");
        if (user.size() > 3)
            body += QByteArrayLiteral("<TimeLeft>") + user.value(3) + QByteArrayLiteral("</TimeLeft>");
        body += QByteArrayLiteral("</OnlineUser>\r\n");
    }
    return body + QByteArrayLiteral("</ListUsers>\r\n");
}

} // namespace varnel::test
