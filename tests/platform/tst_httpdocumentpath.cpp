/*
 * Checks HttpDocumentPath::map, which turns a document folder and a request path into a file path,
 * in two ways: against a table of literal results and against a second, slower implementation kept
 * in modelMap(). Both results are flattened to one line of text by describe(), so a difference in
 * any of the fields it prints fails the comparison. The table pins cases worth naming; the random
 * rounds then look for inputs on which the two implementations disagree.
 */
#include "platform/Text8.h"
#include "platform/http/HttpDocumentPath.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <QTest>

using namespace varnel;

namespace {

// The plain model of the mapping: both paths split into a list of segments, resolved, joined again.
HttpDocumentPath modelMap(QByteArrayView docDir, QByteArrayView path)
{
    // Appends to the list it is given instead of starting a new one. Called on a copy of the
    // root's segments, a ".." can therefore climb out of the document folder, which is what the
    // outside check needs to see. At an empty list ".." does nothing: from [srv, www],
    // "/../../../../etc" pops twice, ignores two more and ends as "/etc".
    const auto resolve = [](QByteArrayList& segments, QByteArrayView text) {
        QByteArray normalized = text.toByteArray();
        // Has to happen before the split, so that a backslash separates segments as a slash does:
        // "/..\..\x" below /srv/www becomes "/../../x" and ends as "/x".
        normalized.replace('\\', '/');
        for (const QByteArray& segment : normalized.split('/')) {
            if (segment.isEmpty() || segment == ".")
                continue;
            if (segment == "..") {
                if (!segments.isEmpty())
                    segments.removeLast();
                continue;
            }
            segments.append(segment);
        }
    };
    const auto join = [](const QByteArrayList& segments) {
        // An empty list stands for the file system root and must give "/", not an empty string.
        return segments.isEmpty() ? QByteArray("/") : "/" + segments.join('/');
    };
    QByteArrayList root;
    resolve(root, docDir);
    const QByteArray rootText = join(root);
    // The closing slash keeps "/srv/www2/a" from counting as below "/srv/www". A root of "/"
    // already ends with one; a second would give "//", which no joined path starts with.
    const QByteArray prefix = rootText.endsWith('/') ? rootText : rootText + '/';
    HttpDocumentPath result;
    if (path == "/") {
        result.file = rootText;
        result.namesDirectory = result.belowExactly = true;
        return result;
    }
    const QByteArray decoded = percentDecodePath(path);
    QByteArrayList segments = root;
    resolve(segments, decoded);
    result.file = join(segments);
    // Read from the decoded text, because join() drops trailing separators: "/a/" and "/a" both
    // give the file "/srv/www/a", but only the first names a directory.
    result.namesDirectory = decoded.isEmpty() || decoded.endsWith('/') || decoded.endsWith('\\');
    // The size is compared first because first() may not be asked for more bytes than the path
    // has. A path equal to the prefix is not below it either.
    const bool below = result.file.size() > prefix.size() &&
                       asciiEqualsNoCase(QByteArrayView(result.file).first(prefix.size()), prefix);
    // Letter case is ignored here, so "/srv/WWW/a" is not outside of "/srv/www". The exact
    // comparisons that follow leave belowExactly false for it, and its relative part stays empty.
    // A decoded NUL puts the path outside wherever it points.
    result.outside = decoded.contains('\0') || !(asciiEqualsNoCase(result.file, rootText) || below);
    if (!result.outside && result.file == rootText) {
        result.belowExactly = true;
    } else if (!result.outside && result.file.startsWith(prefix)) {
        result.belowExactly = true;
        // For "/srv/www" the prefix is "/srv/www/" with 9 bytes, so the relative part of
        // "/srv/www/a/b.html" starts at 9 and reads "a/b.html".
        result.relativeStart = prefix.size();
    }
    return result;
}

QByteArray describe(const HttpDocumentPath& p)
{
    return p.file + " outside=" + QByteArray::number(p.outside) +
           " dir=" + QByteArray::number(p.namesDirectory) + " below=" + QByteArray::number(p.belowExactly) +
           " relative=" + p.relative().toByteArray();
}

} // namespace

class TestHttpDocumentPath : public QObject
{
    Q_OBJECT

private slots:
    void mapsOntoTheFolder_data()
    {
        QTest::addColumn<QByteArray>("docDir");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<QByteArray>("relative");

        QTest::newRow("root") << QByteArray("/srv/www") << QByteArray("/") << QByteArray("/srv/www") << false
                              << QByteArray();
        QTest::newRow("document") << QByteArray("/srv/www") << QByteArray("/a/b.html")
                                  << QByteArray("/srv/www/a/b.html") << false << QByteArray("a/b.html");
        QTest::newRow("folder written with dots and a slash")
            << QByteArray("/srv/./x/../www/") << QByteArray("/a/") << QByteArray("/srv/www/a") << false
            << QByteArray("a");
        QTest::newRow("dot segments") << QByteArray("/srv/www") << QByteArray("/./a//b/../c")
                                      << QByteArray("/srv/www/a/c") << false << QByteArray("a/c");
        QTest::newRow("up and out") << QByteArray("/srv/www") << QByteArray("/../etc/passwd")
                                    << QByteArray("/srv/etc/passwd") << true << QByteArray();
        QTest::newRow("up past the root stays at the root")
            << QByteArray("/srv/www") << QByteArray("/../../../../etc") << QByteArray("/etc") << true
            << QByteArray();
        QTest::newRow("escaped dots") << QByteArray("/srv/www") << QByteArray("/%2e%2E/x")
                                      << QByteArray("/srv/x") << true << QByteArray();
        QTest::newRow("backslash is a separator")
            << QByteArray("/srv/www") << QByteArray("/..\\..\\x") << QByteArray("/x") << true << QByteArray();
        // Decodes to "/a\..\..\x": "a" is added and removed again, the second ".." removes "www",
        // and "x" lands in /srv.
        QTest::newRow("escaped backslash") << QByteArray("/srv/www") << QByteArray("/a%5C..%5C..%5Cx")
                                           << QByteArray("/srv/x") << true << QByteArray();
        QTest::newRow("up and back in") << QByteArray("/srv/www") << QByteArray("/../www/a")
                                        << QByteArray("/srv/www/a") << false << QByteArray("a");
        QTest::newRow("twin folder in another case") << QByteArray("/srv/www") << QByteArray("/../WWW/a")
                                                     << QByteArray("/srv/WWW/a") << false << QByteArray();
        QTest::newRow("sibling with the folder's name as prefix")
            << QByteArray("/srv/www") << QByteArray("/../www2/a") << QByteArray("/srv/www2/a") << true
            << QByteArray();
        // The length is given because the constructor would otherwise stop at the NUL: 10 bytes of
        // "/srv/www/a", the NUL and 5 bytes of ".html" make 16.
        QTest::newRow("escaped NUL") << QByteArray("/srv/www") << QByteArray("/a%00.html")
                                     << QByteArray("/srv/www/a\0.html", 16) << true << QByteArray();
        QTest::newRow("file system root as folder")
            << QByteArray("/") << QByteArray("/a/../b") << QByteArray("/b") << false << QByteArray("b");
        QTest::newRow("empty path") << QByteArray("/srv/www") << QByteArray() << QByteArray("/srv/www")
                                    << false << QByteArray();
    }
    void mapsOntoTheFolder()
    {
        QFETCH(QByteArray, docDir);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, file);
        QFETCH(bool, outside);
        QFETCH(QByteArray, relative);
        const HttpDocumentPath mapped = HttpDocumentPath::map(HttpDocumentRoot(docDir), path);
        QCOMPARE(mapped.file, file);
        QCOMPARE(mapped.outside, outside);
        QCOMPARE(mapped.relative().toByteArray(), relative);
        // Also covers the directory and belowExactly flags, for which the table has no columns.
        QCOMPARE(describe(mapped), describe(modelMap(docDir, path)));
    }

    // Paths drawn from the bytes that matter to the mapping, against the plain model.
    void agreesWithThePlainModel()
    {
        static const char* const pieces[] = {"/",   "\\", ".",  "..",  "a",   "WWW",    "www", "%2e", "%2F",
                                             "%5c", "%",  "%0", "%00", "srv", "x.html", "//",  "%41"};
        static const char* const folders[] = {"/srv/www",    "/",           "/srv/www/",
                                              "//srv/./www", "/srv/../www", "relative/www"};
        // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
        QRandomGenerator random(28);
        for (int round = 0; round < 20000; ++round) {
            const QByteArray docDir = folders[random.bounded(int(std::size(folders)))];
            // About one path in four may lack the leading slash; the pieces can still supply one.
            // Cut-off escapes such as "%" and "%0" can join with the piece after them, as "%0" and
            // "a" do to "%0a".
            QByteArray path = random.bounded(4) == 0 ? "" : "/";
            for (int n = random.bounded(8); n > 0; --n)
                path += pieces[random.bounded(int(std::size(pieces)))];
            const QByteArray ours = describe(HttpDocumentPath::map(HttpDocumentRoot(docDir), path));
            const QByteArray model = describe(modelMap(docDir, path));
            if (ours != model)
                QFAIL(("docDir " + docDir + " path " + path + ": " + ours + " / model " + model).constData());
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestHttpDocumentPath)
#include "tst_httpdocumentpath.moc"
