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

// Replaces (or creates) the file at path.
Result replace(const QString& path, const QByteArray& bytes);

// Like replace but never takes the name of an existing file: Status::Exists when path exists.
Result create(const QString& path, const QByteArray& bytes);

} // namespace AtomicFile

} // namespace varnel
