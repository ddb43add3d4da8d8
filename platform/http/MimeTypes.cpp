/*
 * Finds a Content-Type by a linear search of a fixed table, keyed by the text after the last dot
 * of the last path component. The returned view refers to a string literal, so it stays valid
 * however long the caller keeps it.
 */
#include "platform/http/MimeTypes.h"

#include "platform/Text8.h"

#include <array>
#include <utility>

namespace varnel {

QByteArrayView contentTypeForFile(QByteArrayView fileName)
{
    static constexpr std::array<std::pair<QByteArrayView, QByteArrayView>, 24> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "application/javascript"},
        {"mjs", "application/javascript"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"xml", "text/xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"wav", "audio/wav"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
    }};
    const qsizetype slash = fileName.lastIndexOf('/');
    // Without a slash lastIndexOf gives -1 and the whole name is kept. Cutting the folders off
    // first keeps their dots out: "v1.2/readme" has no extension.
    const QByteArrayView base = fileName.sliced(slash + 1);
    const qsizetype dot = base.lastIndexOf('.');
    if (dot >= 0) {
        // A name ending in a dot gives an empty extension, which matches no entry.
        const QByteArrayView extension = base.sliced(dot + 1);
        for (const auto& [known, type] : types) {
            if (asciiEqualsNoCase(extension, known))
                return type;
        }
    }
    return "application/octet-stream";
}

} // namespace varnel
