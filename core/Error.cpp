/*
 * Words the message for text that is no integer and closes messages with a full stop.
 */
#include "core/Error.h"

#include "platform/Text8.h"

namespace varnel {

Error invalidIntegerError(const QByteArray& text)
{
    return Error(QStringLiteral("'%1' is not a valid integer value").arg(decodeForDisplay(text)));
}

QString withFullStop(const QString& text)
{
    // '!' and ')' sort before '.', so "Failed!" stays as it is, while "Failed" becomes "Failed.".
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

} // namespace varnel
