#include "checks/StrictXml.h"

#include <QXmlStreamReader>

namespace varnel {

namespace {

// The reader counts characters; the log shows bytes. Replies are UTF-8 unless they say otherwise, and
// the few that are not count one byte per character.
qint64 byteOffsetOf(QByteArrayView bytes, qint64 characters)
{
    qint64 seen = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (seen >= characters)
            return i;
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A lead byte starts a character; continuation bytes belong to the one before (a character
        // beyond the BMP counts twice for the reader, which counts UTF-16 units).
        if ((c & 0xC0) != 0x80)
            seen += c >= 0xF0 ? 2 : 1;
    }
    return bytes.size();
}

} // namespace

std::optional<XmlRefusal> strictXmlRefusal(QByteArrayView bytes)
{
    if (bytes.trimmed().isEmpty())
        return XmlRefusal{0, QStringLiteral("no document: the reply is empty")};
    QXmlStreamReader reader(bytes.toByteArray());
    // Nothing a reply declares is ever loaded.
    reader.setEntityResolver(nullptr);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return std::nullopt;
    // The offset where the reader stopped: it stands just after the offending text.
    return XmlRefusal{byteOffsetOf(bytes, reader.characterOffset()), reader.errorString()};
}

} // namespace varnel
