#pragma once

#include <QByteArray>
#include <QString>

namespace varnel {

// Crash-safe whole-file writes: the bytes go to a temporary file with mode 0600 in the target's folder, are
// flushed to disk, and only then take the target's name, so a reader sees the old file or the new one,
// never a part. The folder is flushed too, so the new name survives a power cut.
namespace AtomicFile {

enum class Status
{
    Done,
    Exists,
    Failed
};

struct Result
{
    Status status = Status::Done;
    QString reason; // why it failed, naming the path and the system's error; empty when done

    bool done() const { return status == Status::Done; }
};

// Temporary files are named ".<target name>" + kTemporaryMarker + six random characters, so that what a
// killed writer leaves behind is recognisably ours.
inline constexpr char kTemporaryMarker[] = ".varnel-tmp.";

// What replace does with a symbolic link at path.
enum class Link
{
    Follow,  // the file it leads to is replaced and the link stays as it is
    Replace, // the link itself is replaced by the new file; what it led to is never touched
};

// Replaces (or creates) the file at path; the new file has the given permission bits.
Result replace(const QString& path, const QByteArray& bytes, Link link = Link::Follow, unsigned mode = 0600);

// Like replace but never takes the name of an existing file: Status::Exists when path exists.
Result create(const QString& path, const QByteArray& bytes);

// The file a write to path lands in: path itself, or, when path is a symbolic link, the file at the end
// of its links. Empty, with the reason set, when a link leads nowhere.
QString writeTarget(const QString& path, QString& reason);

// The lock file that every writer of path takes (FileLock) before it writes: ".<name>.lock" beside it.
QString lockPathFor(const QString& path);

// Removes the temporary files that writers of path left behind when they died; returns how many. Safe
// only while holding the lock of lockPathFor(path), which every writer holds while its file exists.
int removeStaleTemporaries(const QString& path);

} // namespace AtomicFile

} // namespace varnel
