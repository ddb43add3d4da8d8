#pragma once

#include "core/AccountTable.h"
#include "tests/support/TempProgramDir.h"

#include <QByteArray>

namespace varnel::test {

// An account table loaded from an accounts file written for the test. Hashes are placeholders, so no
// login can succeed: for tests of what the router does to the table.
class AccountFixture
{
public:
    // Each entry: "user:download:upload:quota:time" (the hash field is filled in).
    explicit AccountFixture(const QByteArrayList& entries);
    // The seven example accounts (USER1..USER7 with their limits).
    AccountFixture();

    AccountTable table;

    // Puts a row online as a login would.
    void online(int row, const QByteArray& ip,
                const QByteArray& mac = QByteArrayLiteral("aa:bb:cc:dd:ee:0f"));

private:
    TempProgramDir m_dir;
};

// "<OnlineUser>..." entries wrapped in a list reply body.
QByteArray listReply(const QList<QByteArrayList>& users);

} // namespace varnel::test
