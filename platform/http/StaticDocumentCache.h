#pragma once

#include "platform/http/StaticDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <chrono>
#include <ctime>
#include <vector>

namespace varnel {

class DocumentFolder;
struct HttpDocumentPath;

// Small documents of the document folder kept in memory with their answer heads, so that a request for one
// costs no file system call. A kept document is served while the folder's opening it was checked under
// lasts (DocumentFolder::kRecheck at most); the first request after that opens it again below the folder
// (StaticDocument's checks, so a swap under the folder never serves anything from outside it) and keeps the
// bytes only while the file is still the same one (StaticDocument::Identity) and was not changed within
// the time stamps' granularity of its reading (then it is read again).
class StaticDocumentCache
{
public:
    using Clock = std::chrono::steady_clock;

    // Documents up to this size are kept, at most kMaxDocuments of them and kMaxBytes of their bodies
    // together; the least recently served goes first.
    static constexpr qint64 kMaxDocumentBytes = 64 * 1024;
    static constexpr int kMaxDocuments = 256;
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    class Kept
    {
    public:
        // The path below the folder that was opened (default document included).
        const QByteArray& relative() const { return m_relative; }
        const QByteArray& body() const { return m_body; }
        // The head of the 200 answer, built once for each version and keep-alive choice (a few are kept).
        QByteArray head(QByteArrayView version, bool keepAlive);

    private:
        friend class StaticDocumentCache;
        struct Head
        {
            QByteArray version;
            bool keepAlive;
            QByteArray head;
        };

        QByteArray m_relative;
        QByteArray m_body;
        StaticDocument::Identity m_identity;
        std::time_t m_modified = 0;
        bool m_namesDirectory = false;
        // Changed so shortly before it was read that a change after the read may leave the same time stamp.
        bool m_racy = false;
        quint64 m_generation = 0; // of the folder's opening it was checked under
        quint64 m_lastUse = 0;
        std::vector<Head> m_heads;
    };

    // The kept document for document, checked on disk again when the folder has been opened anew since.
    // Null when it is not kept (missing, outside, a folder, large, or it changed while it was read): file
    // then holds what StaticDocument::open gave, to be served the usual way. The pointer lasts until the
    // next call.
    Kept* find(DocumentFolder& folder, const HttpDocumentPath& document, const QByteArray& defaultDoc,
               bool kernelCheck, StaticDocument& file, Clock::time_point now = Clock::now());

    void clear();
    int count() const { return int(m_kept.size()); }
    qsizetype bytes() const { return m_bytes; }

private:
    Kept* keep(const QByteArray& key, bool namesDirectory, StaticDocument& file, quint64 generation);
    void drop(QHash<QByteArray, Kept>::iterator it);
    void dropLeastRecent();

    QHash<QByteArray, Kept> m_kept; // by the request's path below the folder
    QByteArray m_defaultDoc;
    qsizetype m_bytes = 0;
    quint64 m_uses = 0;
};

} // namespace varnel
