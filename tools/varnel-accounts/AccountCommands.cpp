/*
 * Carries out the add, example, list, remove and passwd commands on one account file. Changes to a
 * file go through an AccountsFile::update callback that edits its whole bytes; remove and passwd
 * split those bytes at LF, touch the matching entries and join them again, so comments and foreign
 * lines stay as they were. The commands that ask for a password test the file before prompting and
 * repeat the test inside the callback, whose answer is the one that counts. A request turned down
 * leaves as a thrown Refusal, so a plain return means success.
 */
#include "tools/varnel-accounts/AccountCommands.h"

#include "core/AccountsFile.h"
#include "core/Error.h"
#include "core/PasswordHash.h"
#include "platform/Text8.h"
#include "tools/varnel-accounts/PasswordInput.h"
#include "tools/varnel-accounts/Refusal.h"
#include "tools/varnel-accounts/SecretBytes.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace varnel::AccountCommands {

namespace {

// Goes to standard error, so the table that list writes to standard output stays free of notices.
void printNotice(const QString& message)
{
    std::fprintf(stderr, "varnel-accounts: %s\n", qPrintable(message));
}

struct ExampleAccount
{
    const char* user;
    const char* download;
    const char* upload;
    qint64 quota;
    quint32 time;
};

// A zero quota or time, as USER4 has, means unlimited. The usage text in main.cpp spells out the
// count and the names, so it has to change along with this table.
constexpr ExampleAccount kExampleAccounts[] = {
    {"USER1", "1000kbps", "100kbps", 100000000, 3600}, {"USER2", "10mbit", "1mbit", 200000000, 7200},
    {"USER3", "1.5mbps", "1.5mbit", 300000000, 9800},  {"USER4", "1500kbps", "150kbps", 0, 0},
    {"USER5", "1250kbps", "125kbps", 100000000, 3600}, {"USER6", "1000kbps", "100kbps", 100000000, 3600},
    {"USER7", "1000kbps", "100kbps", 100000000, 3600},
};

// Refuses when the file's bytes already hold the user, or as many accounts as are loaded.
void refuseUnlessRoomFor(const QByteArray& user, const QByteArray& bytes, const QString& path)
{
    const QList<TUsers> existing = AccountsFile::parse(bytes, -1);
    // The name is tested before the count, so adding an existing user to a full file reports the
    // duplicate, not the lack of room.
    for (const TUsers& account : existing) {
        // A second entry of the same name would be reachable only with a different password.
        if (trim8(account.UserName) == user)
            throw Refusal{
                QStringLiteral("The user %1 already exists in \"%2\"").arg(decodeForDisplay(user), path)};
    }
    if (existing.size() >= AccountsFile::kLoadedEntries)
        throw Refusal{QStringLiteral("\"%1\" already holds %2 accounts; only the first %2 are loaded "
                                     "(varnel-accounts remove makes room)")
                          .arg(path)
                          .arg(AccountsFile::kLoadedEntries)};
}

// The one test of whether a line belongs to a user, shared by the early check, remove and passwd
// so that they agree. A line that does not parse belongs to nobody and is therefore left alone by
// both edits.
bool isEntryOf(QByteArrayView line, const QByteArray& user)
{
    const std::optional<TUsers> entry = AccountsFile::parseLine(line);
    return entry && trim8(entry->UserName) == user;
}

Refusal unknownUser(const QByteArray& user, const QString& path)
{
    return Refusal{QStringLiteral("There is no user %1 in \"%2\"").arg(decodeForDisplay(user), path)};
}

// Refuses unless the file exists and holds an entry of user.
void refuseUnlessHolds(const QByteArray& user, const QString& path)
{
    const std::optional<QByteArray> bytes = AccountsFile::readLocked(path);
    if (!bytes)
        throw Refusal{QStringLiteral("The file \"%1\" does not exist").arg(path)};
    for (const QByteArray& line : bytes->split('\n')) {
        if (isEntryOf(line, user))
            return;
    }
    throw unknownUser(user, path);
}

// The line with its password hash replaced, everything else (a CR before the LF included) as it stood.
QByteArray withHash(QByteArray line, const QByteArray& hash)
{
    const bool crlf = line.endsWith('\r');
    if (crlf)
        line.chop(1);
    // Field 1 is the hash in user:hash:download:upload:quota:time. Indexing it is valid only for a
    // line that parsed as an entry, so call this after isEntryOf has accepted the line.
    QList<QByteArray> fields = line.split(':');
    fields[1] = hash;
    QByteArray result = fields.join(':');
    if (crlf)
        result += '\r';
    return result;
}

QString padded(const QString& text, qsizetype width)
{
    return text.leftJustified(width, QLatin1Char(' '));
}

} // namespace

int addAccount(const QList<QByteArray>& args)
{
    // The order of args is fixed by the command line, FILE first and TIME last; run() has already
    // made sure there are six.
    const QString path = QFile::decodeName(args[0]);
    const QByteArray& user = args[1];
    const QByteArray& download = args[2];
    const QByteArray& upload = args[3];
    const QByteArray& quotaText = args[4];
    const QByteArray& timeText = args[5];
    if (const QString problem = AccountsFile::fieldProblem(user, download, upload, quotaText, timeText);
        !problem.isEmpty())
        throw Refusal{problem};

    // Checked before the password is asked for, and again under the file's lock: another add may have
    // landed meanwhile.
    if (QFile::exists(path)) {
        // This early look takes no lock: it only spares the user a pointless prompt, and a file
        // that does not exist yet has nothing to check.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        refuseUnlessRoomFor(user, file.readAll(), path);
    }

    SecretBytes password;
    readPassword(password);
    // Blanks are not part of a password, so one made up of blanks alone counts as empty.
    if (trim8(password.bytes()).isEmpty())
        throw Refusal{QStringLiteral("The password must not be empty")};

    // Both numbers are dereferenced without a test, which relies on fieldProblem having turned
    // down texts that do not parse. Keep that check ahead of this line.
    TUsers account{user,   hashPassword(password.bytes()), download,
                   upload, *parseInt64(quotaText),         *parseUInt32(timeText)};
    // Only the hash is needed from here on, so the plain password is gone before the file update,
    // which may have to wait for the lock.
    password.wipe();
    const QByteArray line = AccountsFile::formatLine(account);
    AccountsFile::update(path, [&](QByteArray& bytes) {
        refuseUnlessRoomFor(user, bytes, path);
        // Without this, a last line lacking its LF would run into the new entry: "a:...:0" and
        // "b:..." would become the single line "a:...:0b:...".
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += '\n';
        bytes += line;
    });
    return kExitOk;
}

int writeExample(const QByteArray& fileArg)
{
    const QString path = QFile::decodeName(fileArg);
    if (QFile::exists(path))
        throw Refusal{QStringLiteral("The file \"%1\" already exists; it is left unchanged").arg(path)};

    QByteArray bytes = QByteArrayLiteral("# user:hash:download:upload:quota:time\n");
    QByteArray printed;
    for (const ExampleAccount& example : kExampleAccounts) {
        const QByteArray password = randomPassword();
        const TUsers account{QByteArray(example.user),   hashPassword(password), QByteArray(example.download),
                             QByteArray(example.upload), example.quota,          example.time};
        bytes += AccountsFile::formatLine(account);
        // The file receives only the hash, so this text is the one place where the generated
        // password can be read.
        printed += account.UserName + ' ' + password + '\n';
    }
    try {
        AccountsFile::createAtomically(path, bytes);
    } catch (const Error& error) {
        // The file may have appeared since the test above. That case is reported as a refusal with
        // exit status 2, like the early test; any other failure travels on as an Error with status
        // 1.
        if (QFile::exists(path))
            throw Refusal{error.text()};
        throw;
    }
    // Printed only once the file is in place, so no passwords are shown for accounts that were not
    // written.
    std::fwrite(printed.constData(), 1, static_cast<size_t>(printed.size()), stdout);
    std::fflush(stdout);
    return kExitOk;
}

int listAccounts(const QByteArray& fileArg)
{
    const QString path = QFile::decodeName(fileArg);
    const std::optional<QByteArray> bytes = AccountsFile::readLocked(path);
    if (!bytes)
        throw Refusal{QStringLiteral("The file \"%1\" does not exist").arg(path)};

    // The heading is row 0, so it takes part in the column widths like any entry.
    QList<QStringList> rows{{QStringLiteral("USER"), QStringLiteral("DOWNLOAD"), QStringLiteral("UPLOAD"),
                             QStringLiteral("QUOTA"), QStringLiteral("TIME")}};
    int lineNumber = 0;
    for (const QByteArray& line : bytes->split('\n')) {
        // Counted before anything is skipped, so the number in a notice matches the line's
        // position in the file, starting at 1.
        ++lineNumber;
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // isEmpty() has to come first because front() needs at least one byte. A '#' marks a
        // comment only in the first column; after a blank the line goes on to parseLine.
        if (text.isEmpty() || text.front() == '#' || trim8(text).isEmpty())
            continue;
        const std::optional<TUsers> entry = AccountsFile::parseLine(text);
        if (!entry) {
            // The program skips such a line without a word; this is where the operator learns of it.
            printNotice(
                QStringLiteral("line %1 of \"%2\" is not an entry and is skipped").arg(lineNumber).arg(path));
            continue;
        }
        QStringList row{decodeForDisplay(entry->UserName), decodeForDisplay(entry->Download),
                        decodeForDisplay(entry->Upload), QString::number(entry->Quota),
                        QString::number(entry->Time)};
        // rows includes the heading, so its size is the number of this entry counted from 1. With
        // a limit of 7, the seventh entry sees 7 and stays unmarked, the eighth sees 8 and gets
        // the note.
        if (rows.size() > AccountsFile::kLoadedEntries)
            row.append(
                QStringLiteral("(not loaded: only the first %1 are)").arg(AccountsFile::kLoadedEntries));
        rows.append(row);
    }

    QList<qsizetype> widths(5, 0);
    for (const QStringList& row : rows) {
        // Only the five shared columns are measured; the note is a sixth cell that some rows lack.
        for (qsizetype i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    QByteArray out;
    for (const QStringList& row : rows) {
        QString text;
        // The last cell of a row is not padded, so lines carry no trailing blanks from padding. In
        // a row with the note, TIME is no longer last and gets its width plus two.
        for (qsizetype i = 0; i < row.size(); ++i)
            text += i + 1 < row.size() ? padded(row[i], widths.value(i) + 2) : row[i];
        out += text.toLocal8Bit() + '\n';
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fflush(stdout);
    return kExitOk;
}

int removeAccount(const QByteArray& fileArg, const QByteArray& userArg)
{
    const QString path = QFile::decodeName(fileArg);
    // Names are compared with blanks trimmed on both sides, here and in isEntryOf.
    const QByteArray user = trim8(userArg);
    refuseUnlessHolds(user, path);
    AccountsFile::update(path, [&](QByteArray& bytes) {
        // A final LF yields an empty last piece, which join turns back into that LF: "a\nb\n"
        // gives "a", "b" and "", and without b the result is "a\n".
        QList<QByteArray> lines = bytes.split('\n');
        const qsizetype before = lines.size();
        lines.removeIf([&user](const QByteArray& line) { return isEntryOf(line, user); });
        // Another writer may have removed it meanwhile.
        if (lines.size() == before)
            throw unknownUser(user, path);
        bytes = lines.join('\n');
    });
    return kExitOk;
}

int changePassword(const QByteArray& fileArg, const QByteArray& userArg)
{
    const QString path = QFile::decodeName(fileArg);
    const QByteArray user = trim8(userArg);
    // Checked before the password is asked for, and again under the lock.
    refuseUnlessHolds(user, path);

    SecretBytes password;
    readPassword(password);
    if (trim8(password.bytes()).isEmpty())
        throw Refusal{QStringLiteral("The password must not be empty")};
    // Hashed once, outside the lock; if the name has several entries, they all receive this same
    // hash string.
    const QByteArray hash = hashPassword(password.bytes());
    password.wipe();

    AccountsFile::update(path, [&](QByteArray& bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        bool changed = false;
        // Every entry of the name: whichever the credential check finds takes the new password.
        for (QByteArray& line : lines) {
            if (isEntryOf(line, user)) {
                line = withHash(line, hash);
                changed = true;
            }
        }
        // The entry seen by the early check may have been removed during the prompt.
        if (!changed)
            throw unknownUser(user, path);
        bytes = lines.join('\n');
    });
    return kExitOk;
}

} // namespace varnel::AccountCommands
