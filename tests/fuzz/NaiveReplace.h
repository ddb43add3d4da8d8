#pragma once

#include "platform/Text8.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>

// The placeholder rule written the plain way, as the oracle the fast replacement is checked against:
// each byte read as Windows-1252 and upper-cased by Qt unit by unit; occurrences replaced left to
// right without overlap, the inserted value never searched again.
namespace varnel::fuzz {

inline char16_t upperUnit(char c)
{
    return QChar(windows1252ToUtf16(static_cast<unsigned char>(c))).toUpper().unicode();
}

inline bool matchesAt(QByteArrayView page, qsizetype at, QByteArrayView placeholder)
{
    if (page.size() - at < placeholder.size())
        return false;
    for (qsizetype i = 0; i < placeholder.size(); ++i) {
        if (upperUnit(page[at + i]) != upperUnit(placeholder[i]))
            return false;
    }
    return true;
}

// cuts, when given, receives the result positions just after each inserted value.
inline QByteArray naiveReplace(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value,
                               QList<qsizetype>* cuts = nullptr)
{
    if (placeholder.isEmpty())
        return page.toByteArray();
    QByteArray result;
    qsizetype pos = 0;
    while (pos < page.size()) {
        if (matchesAt(page, pos, placeholder)) {
            result += value;
            if (cuts)
                cuts->append(result.size());
            pos += placeholder.size();
        } else {
            result += page[pos++];
        }
    }
    return result;
}

} // namespace varnel::fuzz
