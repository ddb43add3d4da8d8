#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

namespace varnel {

struct HttpDocumentPath;

// Small documents kept in memory with the fixed part of their answer head, each for one opening of the
// document folder only (DocumentFolder::kRecheck): a document changed or replaced on disk is served new from
// the next opening on. Only what was read through the folder's safe open is kept.
class StaticDocumentCache
{
public:
    // Documents kept, and their bytes together; beyond either, documents are read from disk as they come.
    static constexpr qsizetype kMaxDocuments = 256;
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;

    struct Entry
    {
        QByteArray headFixedPart; // documentHeadFixedPart()
        // The whole answer to the usual request, an HTTP/1.1 GET that keeps the connection, sent as it
        // stands; the document's bytes are its tail.
        QByteArray usualAnswer;
        qsizetype bodyStart = 0;

        QByteArrayView usualHead() const { return QByteArrayView(usualAnswer).first(bodyStart); }
        QByteArrayView body() const { return QByteArrayView(usualAnswer).sliced(bodyStart); }
    };

    // The version and connection of the answer kept whole.
    static constexpr QByteArrayView kUsualVersion = "HTTP/1.1";

    // The entry for document, or null when there is none for this opening of the folder, default
    // document and kind of check.
    const Entry* find(const HttpDocumentPath& document, quint64 opening, const QByteArray& defaultDoc,
                      bool kernelCheck);
    void insert(const HttpDocumentPath& document, QByteArray headFixedPart, QByteArrayView body);

    qsizetype count() const { return m_entries.size(); }
    qsizetype bytes() const { return m_bytes; }

private:
    static QByteArray keyOf(const HttpDocumentPath& document);

    QHash<QByteArray, Entry> m_entries;
    qsizetype m_bytes = 0;
    quint64 m_opening = 0;
    QByteArray m_defaultDoc;
    bool m_kernelCheck = true;
};

} // namespace varnel
