/*
 * Turns the command line into one call of an account command and its outcome into an exit status.
 * run() picks the command by name and argument count, and main() translates what is thrown: a
 * Refusal becomes status 2 and an Error status 1, each with its message on standard error.
 */
#include "core/Error.h"
#include "tools/varnel-accounts/AccountCommands.h"
#include "tools/varnel-accounts/Refusal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

using namespace varnel;

// Printed with fputs, so a percent sign needs no escaping. The figures in it are plain text: the
// seven example accounts and the seven loaded entries must be kept in step with kExampleAccounts
// and AccountsFile::kLoadedEntries by hand.
constexpr char kUsage[] =
    "Usage:\n"
    "  varnel-accounts add FILE USER DOWNLOAD UPLOAD QUOTA TIME\n"
    "      Appends one account to FILE (created with mode 0600 when missing). The password is the first\n"
    "      line of standard input; on a terminal it is asked for twice without echo. Blanks at both ends\n"
    "      of the password are not part of it. QUOTA is in bytes (signed 64-bit), TIME in seconds\n"
    "      (unsigned 32-bit); 0 means unlimited.\n"
    "  varnel-accounts example FILE\n"
    "      Writes the seven example accounts USER1..USER7 to the new file FILE with fresh random\n"
    "      passwords, printed once to standard output as 'USER password' lines.\n"
    "  varnel-accounts list FILE\n"
    "      Shows the accounts of FILE in file order, without their password hashes; only the first\n"
    "      seven are loaded by the test server. Lines that are not entries are named on standard error.\n"
    "  varnel-accounts remove FILE USER\n"
    "      Removes the account USER from FILE.\n"
    "  varnel-accounts passwd FILE USER\n"
    "      Gives the account USER a new password, read as add reads it.\n"
    "  varnel-accounts --help | --version\n"
    "\n"
    "Every command that changes FILE holds its lock and writes a new file that replaces it whole, so a\n"
    "crash leaves the old file or the new one.\n"
    "\n"
    "Exit status: 0 done, 2 refused (bad fields, a user that exists for add or is missing for remove or\n"
    "passwd, FILE existing for example or missing for the others; FILE unchanged), 1 other failure.\n";

void printError(const QString& message)
{
    std::fprintf(stderr, "varnel-accounts: %s\n", qPrintable(message));
}

int run(int argc, char** argv)
{
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));
    // Help counts only as the sole argument; with anything after it, the call ends at the usage
    // text on standard error and status 2.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        // VARNEL_VERSION is joined to its neighbours by the compiler, so it must be defined as a
        // string literal.
        std::fputs("varnel-accounts " VARNEL_VERSION "\n", stdout);
        return kExitOk;
    }
    // Taking the name off leaves only the command's own arguments, so add is matched with 6, not
    // 7. The empty test is needed because takeFirst() requires an element.
    const QByteArray command = args.isEmpty() ? QByteArray() : args.takeFirst();
    if (command == "add" && args.size() == 6)
        return AccountCommands::addAccount(args);
    if (command == "example" && args.size() == 1)
        return AccountCommands::writeExample(args[0]);
    if (command == "list" && args.size() == 1)
        return AccountCommands::listAccounts(args[0]);
    if (command == "remove" && args.size() == 2)
        return AccountCommands::removeAccount(args[0], args[1]);
    if (command == "passwd" && args.size() == 2)
        return AccountCommands::changePassword(args[0], args[1]);
    // Reached by a missing or unknown command and by a known one with the wrong number of
    // arguments.
    std::fputs(kUsage, stderr);
    return kExitRefused;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Refusal& refusal) {
        printError(refusal.message);
        return kExitRefused;
    } catch (const varnel::Error& error) {
        printError(error.text());
        return kExitFailure;
    }
}
