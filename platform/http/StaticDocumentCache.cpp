/*
 * Keeps small documents in a hash, ready to send, for one combination of opening, default document
 * and kind of check. find() empties everything when one of these changes; insert() is not told
 * them and files under the state the last find() set, so it belongs after a find() with the
 * current values.
 */
#include "platform/http/StaticDocumentCache.h"

#include "platform/Text8.h"
#include "platform/http/HttpAnswers.h"
#include "platform/http/HttpDocumentPath.h"

namespace varnel {

QByteArray StaticDocumentCache::keyOf(const HttpDocumentPath& document)
{
    // "sub" and "sub/" may name different files (a file, or a folder's default document).
    const QByteArrayView relative = document.relative();
    return document.namesDirectory ? relative.toByteArray() + '/' : relative.toByteArray();
}

const StaticDocumentCache::Entry* StaticDocumentCache::find(const HttpDocumentPath& document, quint64 opening,
                                                            const QByteArray& defaultDoc, bool kernelCheck)
{
    if (opening != m_opening || !bytesEqual(defaultDoc, m_defaultDoc) || kernelCheck != m_kernelCheck) {
        m_entries.clear();
        m_bytes = 0;
        m_opening = opening;
        m_defaultDoc = defaultDoc;
        m_kernelCheck = kernelCheck;
        return nullptr;
    }
    if (!document.belowExactly)
        return nullptr;
    // Looked up without a copy of the name: most requests find their document here.
    const QByteArrayView relative = document.relative();
    // The raw key only borrows the bytes of the path, which is enough for a lookup; insert()
    // stores a key of its own.
    const auto found = m_entries.constFind(document.namesDirectory
                                               ? keyOf(document)
                                               : QByteArray::fromRawData(relative.data(), relative.size()));
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

void StaticDocumentCache::insert(const HttpDocumentPath& document, QByteArray headFixedPart,
                                 QByteArrayView body)
{
    QByteArray usualAnswer = documentHead(kUsualVersion, headFixedPart, true);
    const qsizetype bodyStart = usualAnswer.size();
    // The entry holds the fixed part separately beside the usual answer, so both count: 150 bytes
    // of fixed part, a head of 200 and a body of 1000 add 1350.
    const qsizetype size = headFixedPart.size() + bodyStart + body.size();
    // A full cache evicts nothing: further documents stay out until find() clears it.
    if (!document.belowExactly || m_entries.size() >= kMaxDocuments || m_bytes + size > kMaxBytes)
        return;
    const QByteArray key = keyOf(document);
    // Inserting again would replace the entry but add its size to m_bytes a second time.
    if (m_entries.contains(key))
        return;
    usualAnswer += body;
    m_entries.insert(key, Entry{std::move(headFixedPart), std::move(usualAnswer), bodyStart});
    m_bytes += size;
}

} // namespace varnel
