/*
 * Pulls the wanted texts out of a router reply in one forward pass of XmlScanner, building no tree
 * and checking no nesting. The loops note the element opened last and file each text under it; end
 * tags change nothing, so a text after a closing tag still counts for that element.
 * ReadOnlineUsers is ReadUserList without the presence flags. ReadBandwidth converts one text
 * already found and, unlike the readers, throws on bad input.
 */
#include "router/ReplyReader.h"

#include "core/Error.h"
#include "platform/Text8.h"
#include "platform/XmlScanner.h"
#include "router/RouterWords.h"

#include <array>

namespace varnel {

QByteArrayList ReadReplyFields(QByteArrayView reply, const QByteArrayList& names)
{
    // Starts as one empty text per name and is filled by index, so results[i] answers names[i]
    // even when nothing matched.
    QByteArrayList results(names.size());
    QByteArrayView remembered;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part == XmlScanner::Part::StartTag) {
            remembered = scanner.name();
        } else if (part == XmlScanner::Part::Text) {
            // Runs through all names without a break, so a name given twice gets the text in both
            // places.
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (asciiEqualsNoCase(remembered, names[i]))
                    results[i] = scanner.text().toByteArray();
            }
        }
    }
    return results;
}

StatusReply ReadStatusReply(QByteArrayView reply)
{
    using namespace RouterWords;
    StatusReply result;
    QByteArrayView remembered;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part == XmlScanner::Part::StartTag || part == XmlScanner::Part::EmptyElementTag) {
            const QByteArrayView name = scanner.name();
            // An empty-element tag counts as present but does not take over: after a Message start
            // tag and an empty Status tag, the next text still goes to message.
            if (part == XmlScanner::Part::StartTag)
                remembered = name;
            result.hasStatus = result.hasStatus || asciiEqualsNoCase(name, kStatus);
            result.hasBandwidth = result.hasBandwidth || asciiEqualsNoCase(name, kBandwidth);
        } else if (part == XmlScanner::Part::Text) {
            if (asciiEqualsNoCase(remembered, kStatus))
                result.status = scanner.text().toByteArray();
            else if (asciiEqualsNoCase(remembered, kMessage))
                result.message = scanner.text().toByteArray();
            else if (asciiEqualsNoCase(remembered, kBandwidth))
                result.bandwidth = scanner.text().toByteArray();
        }
    }
    return result;
}

TArrUpdateUser ReadOnlineUsers(QByteArrayView reply)
{
    return ReadUserList(reply).users;
}

UserList ReadUserList(QByteArrayView reply)
{
    using namespace RouterWords;
    // The two arrays and each present entry share one index: 2 is the Bandwidth name, the
    // Bandwidth member and present flag 2. Reordering one means reordering the others.
    static constexpr std::array<QByteArrayView, UserList::FieldCount> kFieldNames = {
        kEntryUserName, kEntryIp, kEntryBandwidth, kEntryTimeLeft};
    static constexpr std::array<QByteArray TUpadateUser::*, UserList::FieldCount> kFields = {
        &TUpadateUser::UserName, &TUpadateUser::IP, &TUpadateUser::Bandwidth, &TUpadateUser::TimeLeft};

    UserList list;
    // The field the element opened last fills, decided once per start tag rather than once per text.
    qsizetype field = -1;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part == XmlScanner::Part::StartTag || part == XmlScanner::Part::EmptyElementTag) {
            const QByteArrayView name = scanner.name();
            const bool start = part == XmlScanner::Part::StartTag;
            if (start && name == kOnlineUser) {
                // users and present grow together, so last() means the same client in both.
                list.users.emplaceBack();
                list.present.append(std::array<bool, UserList::FieldCount>{});
                // Without this reset, a text straight after the new start tag would land in the
                // field the previous client filled last.
                field = -1;
                continue;
            }
            // Stays -1 for an unknown element, so a start tag of that kind makes the texts after
            // it be dropped.
            qsizetype named = -1;
            for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
                if (asciiEqualsNoCase(name, kFieldNames[i])) {
                    named = static_cast<qsizetype>(i);
                    break;
                }
            }
            if (named >= 0 && !list.present.isEmpty())
                list.present.last()[static_cast<std::size_t>(named)] = true;
            // An empty-element tag holds no text, so the element opened last stays the one that fills.
            if (start)
                field = named;
        } else if (part == XmlScanner::Part::Text && field >= 0 && !list.users.isEmpty()) {
            list.users.last().*kFields[static_cast<std::size_t>(field)] = scanner.text().toByteArray();
        }
    }
    return list;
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
