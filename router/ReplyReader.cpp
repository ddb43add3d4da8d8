#include "router/ReplyReader.h"

#include "core/Error.h"
#include "platform/Text8.h"
#include "platform/XmlScanner.h"

#include <array>

namespace varnel {

QByteArrayList ReadReplyFields(QByteArrayView reply, const QByteArrayList& names)
{
    QByteArrayList results(names.size());
    QByteArrayView remembered;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part == XmlScanner::Part::StartTag) {
            remembered = scanner.name();
        } else if (part == XmlScanner::Part::Text) {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (asciiEqualsNoCase(remembered, names[i]))
                    results[i] = scanner.text().toByteArray();
            }
        }
    }
    return results;
}

TArrUpdateUser ReadOnlineUsers(QByteArrayView reply)
{
    static constexpr std::array<QByteArrayView, 4> kFieldNames = {"UserName", "IP", "Bandwidth", "TimeLeft"};
    static constexpr std::array<QByteArray TUpadateUser::*, 4> kFields = {
        &TUpadateUser::UserName, &TUpadateUser::IP, &TUpadateUser::Bandwidth, &TUpadateUser::TimeLeft};

    TArrUpdateUser users;
    // The field the element opened last fills, decided once per start tag rather than once per text.
    qsizetype field = -1;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part == XmlScanner::Part::StartTag) {
            const QByteArrayView name = scanner.name();
            field = -1;
            if (name == "OnlineUser") {
                users.emplaceBack();
                continue;
            }
            for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
                if (asciiEqualsNoCase(name, kFieldNames[i])) {
                    field = static_cast<qsizetype>(i);
                    break;
                }
            }
        } else if (part == XmlScanner::Part::Text && field >= 0 && !users.isEmpty()) {
            users.last().*kFields[static_cast<std::size_t>(field)] = scanner.text().toByteArray();
        }
    }
    return users;
}

qint64 ReadBandwidth(QByteArrayView bandwidth)
{
    const QByteArrayView trimmed = trimmedView(bandwidth);
    const auto bytes = parseInt64(trimmed);
    if (!bytes)
        throw invalidIntegerError(trimmed.toByteArray());
    return *bytes;
}

} // namespace varnel
