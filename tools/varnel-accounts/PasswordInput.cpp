/*
 * Obtains passwords, either typed or piped in by the user or generated at random. Piped input is
 * read once and must supply a line, while a terminal is prompted twice and the answers compared.
 * An empty password is not refused here; the callers do that.
 */
#include "tools/varnel-accounts/PasswordInput.h"

#include "core/PasswordHash.h"
#include "tools/varnel-accounts/EchoOff.h"
#include "tools/varnel-accounts/Refusal.h"

#include <sodium.h>

#include <cstdio>

#include <unistd.h>

namespace varnel {

namespace {

constexpr qsizetype kMaxPasswordBytes = 4096;
constexpr int kGeneratedPasswordLength = 12;
// No 0/O, 1/l/I: passwords are read off a terminal and typed into a browser.
constexpr char kPasswordAlphabet[] = "23456789abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

// Reads up to the first LF (dropped, with a CR before it); nothing on end of input before any byte.
bool readLine(std::FILE* in, SecretBytes& line)
{
    QByteArray& bytes = line.bytes();
    // The loop stops before outgrowing this reserve, so no reallocation leaves part of the
    // password behind in freed memory.
    bytes.reserve(kMaxPasswordBytes + 2);
    bool any = false;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        any = true;
        if (c == '\n')
            break;
        if (bytes.size() > kMaxPasswordBytes)
            throw Refusal{QStringLiteral("The password is longer than %1 bytes").arg(kMaxPasswordBytes)};
        bytes.append(static_cast<char>(c));
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return any;
}

} // namespace

void readPassword(SecretBytes& password)
{
    if (!::isatty(STDIN_FILENO)) {
        if (!readLine(stdin, password))
            throw Refusal{QStringLiteral("No password on standard input")};
        return;
    }
    SecretBytes repeated;
    {
        // The block ends before the comparison, so echo is back on when a mismatch is thrown; a
        // throw from readLine restores it too.
        const EchoOff quiet(STDIN_FILENO);
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        readLine(stdin, password);
        std::fputs("Repeat password: ", stderr);
        std::fflush(stderr);
        readLine(stdin, repeated);
    }
    if (password.bytes() != repeated.bytes())
        throw Refusal{QStringLiteral("The two passwords do not match")};
}

QByteArray randomPassword()
{
    ensureSodiumReady();
    // Leaves out the terminating NUL: 56 characters, so the index drawn is 0 to 55, each equally
    // likely.
    constexpr auto alphabetSize = static_cast<uint32_t>(sizeof(kPasswordAlphabet) - 1);
    QByteArray password;
    for (int i = 0; i < kGeneratedPasswordLength; ++i)
        password.append(kPasswordAlphabet[randombytes_uniform(alphabetSize)]);
    return password;
}

} // namespace varnel
