#include "platform/http/HttpDocumentPath.h"

#include "platform/Text8.h"

#include <QByteArrayList>

namespace varnel {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Resolves "." and ".." of an absolute path given as its segments; ".." at the root stays at the root.
void appendSegments(QByteArrayList& resolved, QByteArrayView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        const QByteArrayView segment = text.sliced(start, i - start);
        start = i + 1;
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!resolved.isEmpty())
                resolved.removeLast();
            continue;
        }
        resolved.append(segment.toByteArray());
    }
}

QByteArray joinAbsolute(const QByteArrayList& segments)
{
    if (segments.isEmpty())
        return QByteArrayLiteral("/");
    QByteArray joined;
    for (const QByteArray& segment : segments) {
        joined += '/';
        joined += segment;
    }
    return joined;
}

} // namespace

QByteArray percentDecodePath(QByteArrayView path)
{
    QByteArray decoded;
    decoded.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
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

HttpDocumentPath HttpDocumentPath::map(QByteArrayView docDir, QByteArrayView path)
{
    QByteArrayList root;
    appendSegments(root, docDir);
    const QByteArray normalizedRoot = joinAbsolute(root);

    HttpDocumentPath result;
    if (path == "/") {
        result.file = normalizedRoot;
        result.namesDirectory = true;
        result.belowExactly = true;
        return result;
    }
    const QByteArray decoded = percentDecodePath(path);
    QByteArrayList resolved = root;
    appendSegments(resolved, decoded);
    result.file = joinAbsolute(resolved);
    result.namesDirectory = decoded.isEmpty() || isSeparator(decoded.back());

    const bool equalsRoot = asciiEqualsNoCase(result.file, normalizedRoot);
    const QByteArray rootPrefix = normalizedRoot.endsWith('/') ? normalizedRoot : normalizedRoot + '/';
    const bool belowRoot =
        result.file.size() > rootPrefix.size() &&
        asciiEqualsNoCase(QByteArrayView(result.file).first(rootPrefix.size()), rootPrefix);
    result.outside = decoded.contains('\0') || !(equalsRoot || belowRoot);
    if (!result.outside) {
        if (result.file == normalizedRoot) {
            result.belowExactly = true;
        } else if (result.file.startsWith(rootPrefix)) {
            result.belowExactly = true;
            result.relative = result.file.mid(rootPrefix.size());
        }
    }
    return result;
}

} // namespace varnel
