/*
 * Turns a request path into an absolute file path under the document root by text work alone. The
 * root is normalized once; each request path is then decoded, appended to it segment by segment
 * and compared with it. Escapes are decoded before splitting, so an encoded separator or ".." is
 * resolved like a plain one.
 */
#include "platform/http/HttpDocumentPath.h"

#include "platform/Text8.h"

namespace varnel {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Appends the segments of text to resolved, an absolute path without trailing separator ("" standing
// for the root): "." and empty segments are skipped, ".." drops the last segment and stays at the root.
void appendSegments(QByteArray& resolved, QByteArrayView text)
{
    qsizetype start = 0;
    // Runs one step past the end so that the last segment is handled without a trailing separator.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        const QByteArrayView segment = text.sliced(start, i - start);
        start = i + 1;
        if (segment.isEmpty() || bytesEqual(segment, "."))
            continue;
        if (bytesEqual(segment, "..")) {
            // "/a/b" becomes "/a"; on an empty path lastIndexOf gives -1, which qMax turns into 0.
            resolved.truncate(qMax<qsizetype>(0, resolved.lastIndexOf('/')));
            continue;
        }
        resolved += '/';
        resolved += segment;
    }
}

} // namespace

HttpDocumentRoot::HttpDocumentRoot(QByteArrayView docDir)
{
    appendSegments(normalized, docDir);
    // Built while the file system's root is still "", so its prefix becomes "/" and not "//".
    prefix = normalized + '/';
    if (normalized.isEmpty())
        normalized = QByteArrayLiteral("/");
}

QByteArray percentDecodePath(QByteArrayView path)
{
    QByteArray decoded;
    decoded.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        // One pass only: "%2541" gives "%41", which is not decoded again.
        if (path[i] == '%' && i + 2 < path.size()) {
            const int high = hexDigitValue(path[i + 1]);
            const int low = hexDigitValue(path[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += path[i];
    }
    return decoded;
}

HttpDocumentPath HttpDocumentPath::map(const HttpDocumentRoot& root, QByteArrayView path)
{
    HttpDocumentPath result;
    if (bytesEqual(path, "/")) {
        result.file = root.normalized;
        result.namesDirectory = true;
        result.belowExactly = true;
        return result;
    }
    // Most paths hold no escape: they are resolved as they stand, without a decoded copy.
    QByteArray decodedCopy;
    if (path.contains('%'))
        decodedCopy = percentDecodePath(path);
    const QByteArrayView decoded = decodedCopy.isNull() ? path : QByteArrayView(decodedCopy);
    const qsizetype rootLength = root.prefix.size() - 1; // "" for the file system's root
    result.file.reserve(rootLength + decoded.size() + 1);
    result.file.append(root.prefix.constData(), rootLength);
    appendSegments(result.file, decoded);
    if (result.file.isEmpty())
        result.file = QByteArrayLiteral("/");
    // Taken from the request text, since resolving has already dropped any trailing separator from
    // file.
    result.namesDirectory = decoded.isEmpty() || isSeparator(decoded.back());

    const bool equalsRoot = asciiEqualsNoCase(result.file, root.normalized);
    const QByteArray& rootPrefix = root.prefix;
    // The prefix ends in a separator, so with root "/srv/docs" the sibling "/srv/docs2/a" is not
    // below it.
    const bool belowRoot =
        result.file.size() > rootPrefix.size() &&
        asciiEqualsNoCase(QByteArrayView(result.file).first(rootPrefix.size()), rootPrefix);
    result.outside = decoded.contains('\0') || !(equalsRoot || belowRoot);
    if (!result.outside) {
        // With root "/srv/docs", "/../Docs/x" resolves to "/srv/Docs/x": not outside, yet
        // belowExactly stays false and relativeStart -1. "/a.txt" matches exactly and gets
        // relativeStart 10.
        if (bytesEqual(result.file, root.normalized)) {
            result.belowExactly = true;
        } else if (result.file.startsWith(rootPrefix)) {
            result.belowExactly = true;
            result.relativeStart = rootPrefix.size();
        }
    }
    return result;
}

} // namespace varnel
