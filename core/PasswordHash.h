#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace varnel {

// Argon2id costs for new hashes: at least the OWASP minimum (19 MiB, 2 passes, 1 lane; libsodium always
// uses one lane). Kept near that floor because a check runs on the one event-loop thread.
inline constexpr unsigned long long kPasswordHashOpsLimit = 2;
inline constexpr std::size_t kPasswordHashMemLimit = std::size_t{19} * 1024 * 1024;

// What stands wherever a password would be shown or logged: the grid's password cells, the log's userpass.
inline constexpr QByteArrayView kPasswordMask = "********";

// The libsodium Argon2id string (costs and random salt included) of the password trimmed of bytes <= 32
// at both ends. Throws Error when libsodium cannot start or runs out of memory.
QByteArray hashPassword(QByteArrayView password);

// Whether the password, trimmed the same way, matches a libsodium password hash string. The costs are read
// from the string, so hashes made with other costs verify too. A malformed hash never matches.
bool verifyPassword(QByteArrayView hash, QByteArrayView password);

// The number of verifyPassword calls that ran the hash function, since the process started: what a
// login costs, for tests that check that every refusal costs the same.
quint64 passwordVerifications();

// A hash of random bytes, made once per process with the costs of new hashes: no password anyone knows
// matches it. A credential check verifies against it when no account has the name, so an unknown name
// takes as long as a wrong password. Throws Error as hashPassword does.
const QByteArray& unmatchableHash();

// Starts libsodium once; throws Error when it cannot. Needed before randombytes_* calls.
void ensureSodiumReady();

} // namespace varnel
