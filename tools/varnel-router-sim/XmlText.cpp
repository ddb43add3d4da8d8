/*
 * Escapes 8-bit text for use inside XML and wraps it in an element, giving UTF-8.
 */
#include "tools/varnel-router-sim/XmlText.h"

#include "platform/Text8.h"

#include <QString>

namespace varnel::routersim {

QByteArray xmlText(QByteArrayView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed: 0xE9 would then be -23 and pass for a control byte below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            result.append("&amp;");
            break;
        case '<':
            result.append("&lt;");
            break;
        case '>':
            result.append("&gt;");
            break;
        case '"':
            result.append("&quot;");
            break;
        case '\'':
            result.append("&apos;");
            break;
        case '\t':
        case '\n':
        case '\r':
            result.append(c);
            break;
        // Tab, line feed and carriage return were kept above, so the other control bytes end here.
        // A high byte can grow: é is one byte in Windows-1252 and two in UTF-8.
        default:
            if (byte < 0x20)
                result.append('?');
            else if (byte < 0x80)
                result.append(c);
            else
                result.append(QString(QChar(windows1252ToUtf16(byte))).toUtf8());
        }
    }
    return result;
}

QByteArray xmlElement(QByteArrayView name, QByteArrayView text)
{
    QByteArray result;
    // The name is written unescaped, so it must already be a valid element name.
    result.append('<').append(name).append('>');
    result.append(xmlText(text));
    result.append("</").append(name).append('>');
    return result;
}

} // namespace varnel::routersim
