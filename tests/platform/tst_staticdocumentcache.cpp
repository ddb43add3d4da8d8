/*
 * Checks what the static document cache keeps, what it hands back and when it forgets. Both tests
 * follow the order the cache needs: a find names the opening, default document and kind of check,
 * a miss is followed by insert, and a later find with the same values gets the entry. The
 * documents are made up by a helper, so no file is read here.
 */
#include "platform/http/HttpDocumentPath.h"
#include "platform/http/StaticDocumentCache.h"

#include <QTest>

using namespace varnel;

namespace {

HttpDocumentPath below(const QByteArray& relative)
{
    HttpDocumentPath document;
    document.file = "/www/" + relative;
    // Five is the length of "/www/", so the relative part begins right behind the folder.
    document.relativeStart = 5;
    document.belowExactly = true;
    return document;
}

} // namespace

class TestStaticDocumentCache : public QObject
{
    Q_OBJECT

private slots:
    // The cache keeps at most kMaxDocuments documents and kMaxBytes bytes; beyond, documents are not kept.
    void boundsHold_data()
    {
        QTest::addColumn<qsizetype>("bodySize");
        QTest::newRow("many small") << qsizetype(10);
        QTest::newRow("large ones") << qsizetype(64 * 1024);
    }
    void boundsHold()
    {
        QFETCH(qsizetype, bodySize);
        StaticDocumentCache cache;
        // insert is told no opening or default document, so this missing find is what ties the
        // following inserts to opening 1 and index.html.
        QCOMPARE(cache.find(below("x"), 1, "index.html", true), nullptr);
        const QByteArray body(bodySize, 'b');
        for (int i = 0; i < 2 * StaticDocumentCache::kMaxDocuments; ++i)
            cache.insert(below("doc" + QByteArray::number(i)), "fixed", body);
        QVERIFY(cache.count() <= StaticDocumentCache::kMaxDocuments);
        QVERIFY(cache.bytes() <= StaticDocumentCache::kMaxBytes);
        QVERIFY(cache.count() > 0);
        // doc0 went in first and must still be found: a full cache turns new documents away and
        // does not drop old ones for them.
        const StaticDocumentCache::Entry* first = cache.find(below("doc0"), 1, "index.html", true);
        QVERIFY(first);
        QCOMPARE(first->body(), body);
        QCOMPARE(first->headFixedPart, QByteArray("fixed"));
        QCOMPARE(first->usualHead(), QByteArray("HTTP/1.1fixed\r\nConnection: Keep-Alive\r\n\r\n"));
    }

    // A new opening of the folder, another default document or another kind of check forgets everything;
    // "sub" and "sub/" are different documents.
    void keptForOneOpening()
    {
        StaticDocumentCache cache;
        QCOMPARE(cache.find(below("a"), 7, "index.html", true), nullptr);
        cache.insert(below("a"), "fixed", "body");
        QVERIFY(cache.find(below("a"), 7, "index.html", true));
        HttpDocumentPath folder = below("a");
        folder.namesDirectory = true;
        QCOMPARE(cache.find(folder, 7, "index.html", true), nullptr);
        QCOMPARE(cache.find(below("a"), 8, "index.html", true), nullptr);
        QCOMPARE(cache.count(), qsizetype(0));
        // The find above moved the cache on to opening 8, so this entry belongs to 8 and the next
        // miss is due to other.html alone.
        cache.insert(below("a"), "fixed", "body");
        QCOMPARE(cache.find(below("a"), 8, "other.html", true), nullptr);
        cache.insert(below("a"), "fixed", "body");
        QCOMPARE(cache.find(below("a"), 8, "other.html", false), nullptr);
        // A document without belowExactly is not kept at all, so the count stays zero after the
        // insert.
        HttpDocumentPath outside = below("a");
        outside.belowExactly = false;
        cache.insert(outside, "fixed", "body");
        QCOMPARE(cache.find(outside, 8, "other.html", false), nullptr);
        QCOMPARE(cache.count(), qsizetype(0));
    }
};

QTEST_GUILESS_MAIN(TestStaticDocumentCache)
#include "tst_staticdocumentcache.moc"
