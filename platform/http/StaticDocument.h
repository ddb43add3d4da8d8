#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <ctime>

namespace varnel {

class DocumentFolder;
struct HttpDocumentPath;

// A static document opened below the document folder without ever leaving it: no "..", no symbolic link
// that points out. Folders give their default document. Owns the descriptor until takeFd().
class StaticDocument
{
public:
    enum class State
    {
        Opened,
        Missing,
        Outside,
    };

    // A path that leaves the root by its letters alone (document.belowExactly false) is outside.
    // kernelCheck off uses the check of kernels before 5.6 (canonical paths) even where openat2 exists.
    static StaticDocument open(DocumentFolder& root, const HttpDocumentPath& document,
                               const QByteArray& defaultDoc, bool kernelCheck);

    // What tells one version of a file from another: a file replaced has another inode, one rewritten in
    // place another change time (nanoseconds).
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 changedSeconds = 0;
        qint64 changedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    StaticDocument() = default;
    StaticDocument(StaticDocument&& other) noexcept;
    StaticDocument& operator=(StaticDocument&& other) noexcept;
    StaticDocument(const StaticDocument&) = delete;
    StaticDocument& operator=(const StaticDocument&) = delete;
    ~StaticDocument();

    State state() const { return m_state; }
    // The path below the root that was opened (default document included); it decides the content type.
    const QByteArray& relative() const { return m_relative; }
    qint64 size() const { return m_size; }
    std::time_t modified() const { return m_modified; }
    const Identity& identity() const { return m_identity; }
    int fd() const { return m_fd; }
    // The whole document read into buffer when it is not empty and fits; empty otherwise (also when it
    // shrank since it was opened).
    QByteArrayView readSmall(char* buffer, qsizetype capacity) const;
    // The caller now owns the descriptor.
    int takeFd();

private:
    State m_state = State::Missing;
    QByteArray m_relative;
    qint64 m_size = 0;
    std::time_t m_modified = 0;
    Identity m_identity;
    int m_fd = -1;
};

} // namespace varnel
