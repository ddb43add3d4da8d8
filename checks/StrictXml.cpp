#include "checks/StrictXml.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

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

// Line breaks before offset, counted as the traffic logs count them: CR LF, lone CR, lone LF.
qint64 lineOf(QByteArrayView bytes, qint64 offset)
{
    qint64 lines = 0;
    const qsizetype end = std::min<qsizetype>(offset, bytes.size());
    for (qsizetype i = 0; i < end; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++lines;
    }
    return lines;
}

// The name of the end tag that stops at or before offset ("</name>"), empty when none stands there.
QString endTagBefore(QByteArrayView bytes, qint64 offset)
{
    const qsizetype from = std::min<qsizetype>(offset, bytes.size() - 1);
    const qsizetype open = from < 0 ? -1 : bytes.first(from + 1).lastIndexOf("</");
    if (open < 0)
        return {};
    qsizetype end = open + 2;
    while (end < bytes.size() && bytes[end] != '>' && bytes[end] != ' ' && bytes[end] != '\t' &&
           bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    return QString::fromUtf8(bytes.sliced(open + 2, end - open - 2));
}

} // namespace

std::optional<XmlRefusal> strictXmlRefusal(QByteArrayView bytes)
{
    if (bytes.trimmed().isEmpty())
        return XmlRefusal{0, QStringLiteral("no document: the reply is empty")};
    QXmlStreamReader reader(bytes.toByteArray());
    // Nothing a reply declares is ever loaded.
    reader.setEntityResolver(nullptr);
    QStringList open;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            open.append(reader.qualifiedName().toString());
        else if (token == QXmlStreamReader::EndElement && !open.isEmpty())
            open.removeLast();
    }
    if (!reader.hasError())
        return std::nullopt;
    // The offset where the reader stopped: it stands just after the offending text.
    const qint64 offset = byteOffsetOf(bytes, reader.characterOffset());
    QString reason = reader.errorString();
    // Name both tags, so the operator need not count bytes.
    const QString closing = endTagBefore(bytes, offset);
    if (reason == QLatin1String("Opening and ending tag mismatch.") && !open.isEmpty() && !closing.isEmpty())
        reason = QStringLiteral("Opening and ending tag mismatch: <%1> is closed by </%2>.")
                     .arg(open.last(), closing);
    return XmlRefusal{offset, reason, lineOf(bytes, offset)};
}

} // namespace varnel
