#pragma once

#include "platform/http/HttpRequestParser.h"
#include "platform/http/StaticDocument.h"
#include "platform/http/THttpGetFlag.h"

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

struct HttpConnectionSettings;
struct HttpDocumentPath;

// The answer to a GET or HEAD that the hook left to the static processing: the document, or 403 / 404.
// A small document comes with its head as one segment; a large one is sent with sendfile after the head.
class HttpStaticAnswer
{
public:
    // fileBuffer holds HttpBufferPool::kSmallDocument bytes.
    HttpStaticAnswer(HttpConnectionSettings& settings, char* fileBuffer,
                     const HttpRequestParser::Request& request, const HttpDocumentPath& document,
                     THttpGetFlag flags, bool headOnly);

    // The head, or for a kept document's usual request the whole answer (the body is then empty).
    QByteArrayView head() const { return m_head; }
    // The small document; it lies in fileBuffer, so send it before anything else reads a file.
    QByteArrayView body() const { return m_body; }
    // Bytes for sendfile after the head; 0 when there is nothing more to send.
    qint64 fileBytes() const { return m_fileBytes; }
    // The caller now owns the descriptor of the document.
    int takeFd() { return m_file.takeFd(); }

private:
    StaticDocument m_file;
    QByteArray m_headBuilt;
    QByteArrayView m_head; // m_headBuilt, or a kept document's bytes
    QByteArrayView m_body;
    qint64 m_fileBytes = 0;
};

} // namespace varnel
