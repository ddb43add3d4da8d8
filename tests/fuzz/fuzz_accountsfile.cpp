// The accounts file: the bytes of a file the operator (or anyone who can write it) put there.
#include "tests/fuzz/FuzzCheck.h"

#include "core/AccountsFile.h"
#include "platform/Text8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

using namespace varnel;

namespace {

bool sameAccount(const TUsers& a, const TUsers& b)
{
    return a.UserName == b.UserName && a.PasswordHash == b.PasswordHash && a.Download == b.Download &&
           a.Upload == b.Upload && a.Quota == b.Quota && a.Time == b.Time;
}

bool sameAccounts(const QList<TUsers>& a, const QList<TUsers>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameAccount(a[i], b[i]))
            return false;
    }
    return true;
}

void checkAccount(const TUsers& account)
{
    FUZZ_CHECK(!trim8(account.UserName).isEmpty());
    FUZZ_CHECK(!account.UserName.startsWith('#'));
    FUZZ_CHECK(!account.PasswordHash.isEmpty());
    for (const QByteArray* field :
         {&account.UserName, &account.PasswordHash, &account.Download, &account.Upload})
        FUZZ_CHECK(!field->contains(':') && !field->contains('\n'));

    // An account whose fields can be written loads back the same from its line.
    const QByteArray quota = QByteArray::number(account.Quota);
    const QByteArray time = QByteArray::number(account.Time);
    bool hashWritable = true;
    for (const char c : account.PasswordHash)
        hashWritable = hashWritable && c != ':' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (hashWritable &&
        AccountsFile::fieldProblem(account.UserName, account.Download, account.Upload, quota, time)
            .isEmpty()) {
        const QByteArray line = AccountsFile::formatLine(account);
        FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1);
        const auto back = AccountsFile::parseLine(QByteArrayView(line).chopped(1));
        FUZZ_CHECK(back && sameAccount(*back, account));
    }
}

} // namespace

// Input: one byte choosing how many entries are wanted, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype maxEntries = data[0] >= 128 ? -1 : data[0] % 10;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    // The valid lines, each read on its own.
    QList<TUsers> valid;
    for (const QByteArray& line : bytes.toByteArray().split('\n')) {
        if (auto account = AccountsFile::parseLine(line))
            valid.append(*account);
    }

    const QList<TUsers> all = AccountsFile::parse(bytes, -1);
    FUZZ_CHECK(sameAccounts(all, valid));
    for (const TUsers& account : all)
        checkAccount(account);

    // A bound keeps the first entries in file order, no more.
    const QList<TUsers> some = AccountsFile::parse(bytes, maxEntries);
    FUZZ_CHECK(maxEntries < 0 ? some.size() == all.size() : some.size() == std::min(all.size(), maxEntries));
    FUZZ_CHECK(sameAccounts(some, all.first(some.size())));
    FUZZ_CHECK(AccountsFile::parse(bytes).size() == std::min(all.size(), AccountsFile::kLoadedEntries));
    return 0;
}
