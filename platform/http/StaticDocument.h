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
    int m_fd = -1;
};

} // namespace varnel
