#include "platform/http/HttpStaticAnswer.h"

#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpBufferPool.h"
#include "platform/http/HttpConnectionSettings.h"
#include "platform/http/MimeTypes.h"

namespace varnel {

HttpStaticAnswer::HttpStaticAnswer(HttpConnectionSettings& settings, char* fileBuffer,
                                   const HttpRequestParser::Request& request,
                                   const HttpDocumentPath& document, THttpGetFlag flags, bool headOnly)
{
    const QByteArray& version = request.version;
    const QByteArray& path = request.path;
    if (flags == THttpGetFlag::hgSendDoc) {
        DocumentFolder& folder = settings.documentFolder;
        // A small document comes from memory, its head prebuilt: no file system call.
        if (StaticDocumentCache::Kept* kept = folder.documents().find(folder, document, settings.defaultDoc,
                                                                      settings.kernelPathCheck, m_file)) {
            m_head = kept->head(version, request.keepAlive);
            if (!headOnly) {
                m_kept = kept->body();
                m_body = m_kept;
            }
            return;
        }
    }
    if (flags != THttpGetFlag::hgSendDoc || m_file.state() != StaticDocument::State::Opened) {
        const bool forbidden =
            flags == THttpGetFlag::hg403 || m_file.state() == StaticDocument::State::Outside;
        m_head =
            forbidden ? forbiddenAnswer(version, path, headOnly) : notFoundAnswer(version, path, headOnly);
        return;
    }

    const qint64 size = m_file.size();
    m_head = documentHead(version, contentTypeForFile(m_file.relative()), size, m_file.modified(),
                          request.keepAlive);
    if (headOnly)
        return;
    // Head and document in one segment: half the packets and system calls of head plus sendfile.
    m_body = m_file.readSmall(fileBuffer, HttpBufferPool::kSmallDocument);
    // A large one, or one that shrank meanwhile: sendfile sends what there is and then cuts the connection.
    if (m_body.isEmpty())
        m_fileBytes = size;
}

} // namespace varnel
