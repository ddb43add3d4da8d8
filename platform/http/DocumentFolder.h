#pragma once

#include "platform/http/HttpDocumentPath.h"

#include <QByteArray>

#include <chrono>

namespace varnel {

// The document folder, held open for the opens below it. Opened anew when its path changes and at most
// kRecheck after the last open, so a folder replaced or created meanwhile is served from then on; a
// folder that cannot be opened is tried again at every request.
class DocumentFolder
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRecheck{1000};

    DocumentFolder() = default;
    DocumentFolder(const DocumentFolder&) = delete;
    DocumentFolder& operator=(const DocumentFolder&) = delete;
    ~DocumentFolder();

    void setPath(const QByteArray& path);
    const QByteArray& path() const { return m_path; }
    // The path resolved for mapping requests onto it.
    const HttpDocumentRoot& root() const { return m_root; }
    // An O_PATH descriptor of the folder, or -1 when it cannot be opened. Owned by this object.
    int descriptor(Clock::time_point now = Clock::now());
    // Counts the openings: what was read through an earlier one may be out of date.
    quint64 opening() const { return m_opening; }

private:
    void close();

    QByteArray m_path;
    HttpDocumentRoot m_root;
    int m_fd = -1;
    Clock::time_point m_opened;
    quint64 m_opening = 0;
};

} // namespace varnel
