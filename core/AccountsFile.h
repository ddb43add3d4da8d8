#pragma once

#include "core/TUsers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace varnel {

// The accounts file: one entry a line, user:hash:download:upload:quota:time. Blank lines and lines whose
// first byte is '#' are ignored; a line may end in LF or CR LF. Fields are taken as they stand (nothing
// trimmed), so quota and time must be plain decimal with no blanks.
namespace AccountsFile {

inline constexpr char kFileName[] = "hsaccounts.txt";
inline constexpr int kFieldCount = 6;
inline constexpr qsizetype kLoadedEntries = 7;

// One line without its line end; nothing when it is blank, a comment, or breaks a rule (field count other
// than six, user empty after trimming, empty hash, quota not signed 64-bit, time not unsigned 32-bit).
std::optional<TUsers> parseLine(QByteArrayView line);

// The valid entries of a whole file's bytes, in file order, at most maxEntries of them (negative: all).
QList<TUsers> parse(QByteArrayView bytes, qsizetype maxEntries = kLoadedEntries);

// The file's first valid entries; a missing or unreadable file gives none.
QList<TUsers> read(const QString& path, qsizetype maxEntries = kLoadedEntries);

// Why these fields cannot be written as an entry that loads back the same, or an empty text when they can.
QString fieldProblem(QByteArrayView user, QByteArrayView download, QByteArrayView upload,
                     QByteArrayView quota, QByteArrayView time);

// One entry line with its LF. The account must pass fieldProblem and hold a hash without ':' or controls.
QByteArray formatLine(const TUsers& account);

// Replaces (or creates) the file with bytes, atomically: a temporary file with mode 0600 in the same
// folder, flushed to disk, then renamed over; under the file's lock, as update. Throws Error with the
// reason on failure.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Like writeAtomically but never replaces an existing file; throws Error when it exists. Holds the
// file's lock as update does.
void createAtomically(const QString& path, const QByteArray& bytes);

// Reads, changes and writes the file back as one step: under an advisory lock on a lock file beside it,
// so concurrent updates run one after another and none is lost. change gets the file's bytes (empty when
// it is missing) and edits them; whatever it throws leaves the file unchanged. A symbolic link is
// followed: the file it leads to changes and the link stays. Temporary files that a killed writer left
// are removed first. Throws Error on failure.
void update(const QString& path, const std::function<void(QByteArray& bytes)>& change);

// The file's bytes, read under the lock that update holds, so a reader waits for a change under way;
// nothing when the file is missing. Throws Error when it cannot be locked or read.
std::optional<QByteArray> readLocked(const QString& path);

// Appends one line to the file (created when missing), as one update. Throws Error on failure.
void appendLine(const QString& path, const QByteArray& line);

} // namespace AccountsFile

} // namespace varnel
