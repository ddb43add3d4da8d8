#include "platform/http/StaticDocumentCache.h"

#include "platform/http/DocumentFolder.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/MimeTypes.h"

#include <ctime>

namespace varnel {

namespace {

// Requests with other versions than these few get their head built each time.
constexpr std::size_t kHeadsKept = 4;

// File time stamps advance in coarse steps (a clock tick): a file changed this shortly before it is read
// may be changed again after the read without a new time stamp.
constexpr qint64 kStampGranularitySeconds = 2;

} // namespace

QByteArray StaticDocumentCache::Kept::head(QByteArrayView version, bool keepAlive)
{
    for (const Head& kept : m_heads) {
        if (kept.keepAlive == keepAlive && kept.version == version)
            return kept.head;
    }
    QByteArray head =
        documentHead(version, contentTypeForFile(m_relative), m_body.size(), m_modified, keepAlive);
    if (m_heads.size() < kHeadsKept)
        m_heads.push_back({version.toByteArray(), keepAlive, head});
    return head;
}

StaticDocumentCache::Kept* StaticDocumentCache::find(DocumentFolder& folder, const HttpDocumentPath& document,
                                                     const QByteArray& defaultDoc, bool kernelCheck,
                                                     StaticDocument& file, Clock::time_point now)
{
    // The folder's descriptor is opened anew at most DocumentFolder::kRecheck after the last time: the
    // documents checked under the last opening are trusted no longer than the folder itself.
    const bool folderOpen = folder.descriptor(now) >= 0;
    if (!folderOpen || defaultDoc != m_defaultDoc) {
        clear();
        m_defaultDoc = defaultDoc;
    }
    if (!folderOpen || !document.belowExactly) {
        file = StaticDocument::open(folder, document, defaultDoc, kernelCheck);
        return nullptr;
    }
    const quint64 generation = folder.generation();
    auto it = m_kept.find(document.relative);
    if (it != m_kept.end() && it->m_generation == generation &&
        it->m_namesDirectory == document.namesDirectory) {
        it->m_lastUse = ++m_uses;
        return &*it;
    }

    file = StaticDocument::open(folder, document, defaultDoc, kernelCheck);
    if (file.state() != StaticDocument::State::Opened || file.size() > kMaxDocumentBytes) {
        if (it != m_kept.end())
            drop(it);
        return nullptr;
    }
    if (it != m_kept.end() && !it->m_racy && it->m_identity == file.identity() &&
        it->m_relative == file.relative() && it->m_namesDirectory == document.namesDirectory) {
        it->m_generation = generation;
        it->m_lastUse = ++m_uses;
        file = StaticDocument();
        return &*it;
    }
    if (it != m_kept.end())
        drop(it);
    return keep(document.relative, document.namesDirectory, file, generation);
}

StaticDocumentCache::Kept* StaticDocumentCache::keep(const QByteArray& key, bool namesDirectory,
                                                     StaticDocument& file, quint64 generation)
{
    QByteArray body(file.size(), Qt::Uninitialized);
    // A file that shrank since its status was read is not kept; the usual way sends what there is.
    if (!body.isEmpty() && file.readSmall(body.data(), body.size()).size() != body.size())
        return nullptr;
    while (!m_kept.isEmpty() && (m_kept.size() >= kMaxDocuments || m_bytes + body.size() > kMaxBytes))
        dropLeastRecent();
    Kept kept;
    kept.m_relative = file.relative();
    kept.m_body = std::move(body);
    kept.m_identity = file.identity();
    kept.m_modified = file.modified();
    kept.m_namesDirectory = namesDirectory;
    kept.m_racy = file.identity().changedSeconds + kStampGranularitySeconds >= qint64(std::time(nullptr));
    kept.m_generation = generation;
    kept.m_lastUse = ++m_uses;
    m_bytes += kept.m_body.size();
    file = StaticDocument();
    return &*m_kept.insert(key, std::move(kept));
}

void StaticDocumentCache::clear()
{
    m_kept.clear();
    m_bytes = 0;
}

void StaticDocumentCache::drop(QHash<QByteArray, Kept>::iterator it)
{
    m_bytes -= it->m_body.size();
    m_kept.erase(it);
}

void StaticDocumentCache::dropLeastRecent()
{
    auto oldest = m_kept.begin();
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->m_lastUse < oldest->m_lastUse)
            oldest = it;
    }
    drop(oldest);
}

} // namespace varnel
