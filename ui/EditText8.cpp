/*
 * Encodes edit text to bytes, all in Windows-1252 or all in UTF-8.
 */
#include "ui/EditText8.h"

#include "platform/Text8.h"

#include <QList>

namespace varnel {

QByteArray eightBitFromEdit(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const uint codePoint : text.toUcs4()) {
        const std::optional<char> byte = windows1252FromCodePoint(char32_t{codePoint});
        // One character without a byte discards what was gathered, so the two encodings never mix.
        if (!byte)
            return text.toUtf8();
        bytes.append(*byte);
    }
    return bytes;
}

} // namespace varnel
