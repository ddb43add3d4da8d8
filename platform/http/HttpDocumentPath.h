#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// The document directory's path with "." and ".." resolved, worked out once for every request mapped
// onto it.
struct HttpDocumentRoot
{
    explicit HttpDocumentRoot(QByteArrayView docDir = {});

    QByteArray normalized; // absolute, no trailing separator ("/" for the file system's root)
    QByteArray prefix;     // normalized followed by one '/'
};

// Where a request path points below the document directory, worked out on the text alone (no file
// access, so the portal routes cost nothing here). The file system checks follow at serving time.
struct HttpDocumentPath
{
    QByteArray file; // absolute, "." and ".." resolved, no trailing separator
    bool outside = false;
    bool namesDirectory = false; // the path ends with a separator (or is "/")
    // Where the part of file below docDir starts, when file begins with docDir letter case included; a
    // twin folder that differs from docDir in case only is another folder on a case-sensitive file system.
    qsizetype relativeStart = -1;
    bool belowExactly = false;

    // That part (empty for docDir itself or without one): a view into file, made only when asked for.
    QByteArrayView relative() const
    {
        return relativeStart < 0 ? QByteArrayView() : QByteArrayView(file).sliced(relativeStart);
    }

    // "/" maps to docDir; any other path is %XX-decoded, split at '/' (and '\\', which must never act as a
    // way out), appended to docDir and resolved. Outside means the result neither equals docDir nor begins
    // with docDir and a separator, compared without regard to ASCII case. A NUL byte counts as outside.
    static HttpDocumentPath map(const HttpDocumentRoot& root, QByteArrayView path);
    static HttpDocumentPath map(QByteArrayView docDir, QByteArrayView path)
    {
        return map(HttpDocumentRoot(docDir), path);
    }
};

// Decodes "%XX" escapes with two hexadecimal digits; every other byte, '+' and a broken escape stay.
QByteArray percentDecodePath(QByteArrayView path);

} // namespace varnel
