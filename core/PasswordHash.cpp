/*
 * Makes and checks password hashes with libsodium. hashPassword and verifyPassword trim the
 * password alike, so blanks typed around it do not matter, and both start the library through
 * ensureSodiumReady. Checks that reach the hash function are counted in one atomic shared by the
 * process.
 */
#include "core/PasswordHash.h"

#include "core/Error.h"
#include "platform/Text8.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>

namespace varnel {

// Costs set below the floor stop the build.
static_assert(kPasswordHashOpsLimit >= 2);
static_assert(kPasswordHashMemLimit >= std::size_t{19} * 1024 * 1024);

namespace {

std::atomic<quint64> verifications{0};

} // namespace

quint64 passwordVerifications()
{
    return verifications.load();
}

const QByteArray& unmatchableHash()
{
    // The lambda runs on the first call only; if it throws, the static stays unset and the next
    // call tries again.
    static const QByteArray hash = [] {
        ensureSodiumReady();
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        // Hex digits survive the trimming in hashPassword, which could cut raw random bytes of 32
        // or less off the ends.
        const QByteArray password = QByteArray(reinterpret_cast<const char*>(secret), sizeof secret).toHex();
        sodium_memzero(secret, sizeof secret);
        return hashPassword(password);
    }();
    return hash;
}

void ensureSodiumReady()
{
    // sodium_init is thread-safe and idempotent; the static keeps the check to one call.
    static const bool ready = sodium_init() >= 0;
    // A failed start is remembered too, so later calls throw without another try.
    if (!ready)
        throw Error(QStringLiteral("Cannot initialise libsodium"));
}

QByteArray hashPassword(QByteArrayView password)
{
    ensureSodiumReady();
    const QByteArray trimmed = trim8(password);
    char out[crypto_pwhash_STRBYTES] = {};
    const int rc =
        crypto_pwhash_str_alg(out, trimmed.constData(), static_cast<unsigned long long>(trimmed.size()),
                              kPasswordHashOpsLimit, kPasswordHashMemLimit, crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0)
        throw Error(QStringLiteral("Cannot hash the password: out of memory"));
    // Copies up to the first NUL, leaving out the buffer's zero padding.
    return QByteArray(out);
}

bool verifyPassword(QByteArrayView hash, QByteArrayView password)
{
    // libsodium reads the hash as a C string of fewer than crypto_pwhash_STRBYTES bytes.
    if (hash.isEmpty() || hash.size() >= qsizetype{crypto_pwhash_STRBYTES} || hash.contains('\0'))
        return false;
    ensureSodiumReady();
    // Zero-filled, and the size check above leaves room for at least one zero, so the copied hash
    // ends as a C string.
    char str[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.begin(), hash.end(), str);
    const QByteArray trimmed = trim8(password);
    // Counted after the checks above, so a malformed hash adds nothing.
    ++verifications;
    return crypto_pwhash_str_verify(str, trimmed.constData(),
                                    static_cast<unsigned long long>(trimmed.size())) == 0;
}

} // namespace varnel
