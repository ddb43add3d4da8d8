#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace varnel {

// What a strict XML reader refuses in a reply, and where. The replies are read leniently; this only
// tells the operator that a stricter client would fail on them.
struct XmlRefusal
{
    qint64 byteOffset = 0;
    QString reason;
    qint64 line = 0; // of byteOffset, from 0, lines broken as the traffic logs break them
};

// Nothing when the bytes are one well-formed XML document.
std::optional<XmlRefusal> strictXmlRefusal(QByteArrayView bytes);

} // namespace varnel
