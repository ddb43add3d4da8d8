#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel::routersim {

// An 8-bit (Windows-1252) text as the UTF-8 content of an XML element: markup characters escaped,
// control bytes that XML 1.0 forbids replaced by '?'.
QByteArray xmlText(QByteArrayView text);

// <name>text</name>, with the text passed through xmlText.
QByteArray xmlElement(QByteArrayView name, QByteArrayView text);

} // namespace varnel::routersim
