/*
 * Picks the answer to a document request while it is constructed, trying the cheapest source
 * first. A cached document supplies its ready answer or its body under a new head; otherwise the
 * file is opened, and a refusal or failure becomes a 403 or 404 answer. A small document is read
 * into the caller's buffer and cached, and a larger one is left to be sent from the file.
 */
#include "platform/http/HttpStaticAnswer.h"

#include "platform/Text8.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpBufferPool.h"
#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/MimeTypes.h"

#include <utility>

namespace varnel {

HttpStaticAnswer::HttpStaticAnswer(HttpConnectionSettings& settings, char* fileBuffer,
                                   const HttpRequestParser::Request& request,
                                   const HttpDocumentPath& document, THttpGetFlag flags, bool headOnly)
{
    const QByteArray& version = request.version;
    const QByteArray& path = request.path;
    if (flags == THttpGetFlag::hgSendDoc) {
        DocumentFolder& folder = settings.documentFolder;
        // Without an open folder the cache is not consulted, and the request falls through to the
        // open below.
        const StaticDocumentCache::Entry* kept =
            folder.descriptor() >= 0
                ? settings.documentCache.find(document, folder.opening(), settings.defaultDoc,
                                              settings.kernelPathCheck)
                : nullptr;
        // The stored answer has its version and keep-alive fixed, so it fits only requests
        // matching both. It already includes the body, hence m_body is left alone.
        if (kept && request.keepAlive && bytesEqual(version, StaticDocumentCache::kUsualVersion)) {
            m_head = headOnly ? kept->usualHead() : QByteArrayView(kept->usualAnswer);
            return;
        }
        if (kept) {
            // Only the version and the connection handling vary here; the fixed part is reused.
            m_head = m_headBuilt = documentHead(version, kept->headFixedPart, request.keepAlive);
            if (!headOnly)
                m_body = kept->body();
            return;
        }
        m_file = StaticDocument::open(folder, document, settings.defaultDoc, settings.kernelPathCheck);
    }
    if (flags != THttpGetFlag::hgSendDoc || m_file.state() != StaticDocument::State::Opened) {
        // Flags other than hgSendDoc arrive here without opening a file; hg403 or a path outside
        // the folder is forbidden, and the rest is not found.
        const bool forbidden =
            flags == THttpGetFlag::hg403 || m_file.state() == StaticDocument::State::Outside;
        m_head = m_headBuilt =
            forbidden ? forbiddenAnswer(version, path, headOnly) : notFoundAnswer(version, path, headOnly);
        return;
    }

    const qint64 size = m_file.size();
    // Kept apart from the finished head because the cache stores it for requests with another
    // version or keep-alive.
    QByteArray fixedPart =
        documentHeadFixedPart(contentTypeForFile(m_file.relative()), size, m_file.modified());
    m_head = m_headBuilt = documentHead(version, fixedPart, request.keepAlive);
    // Returning before the read means that a head-only request never adds to the cache.
    if (headOnly)
        return;
    // Head and document in one segment: half the packets and system calls of head plus sendfile.
    m_body = m_file.readSmall(fileBuffer, HttpBufferPool::kSmallDocument);
    // A large one, or one that shrank meanwhile: sendfile sends what there is and then cuts the connection.
    if (m_body.isEmpty())
        m_fileBytes = size;
    else
        settings.documentCache.insert(document, std::move(fixedPart), m_body);
}

} // namespace varnel
