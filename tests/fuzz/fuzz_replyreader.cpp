// The reading of router replies: the named fields and the list of online users.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/Text8.h"
#include "platform/XmlScanner.h"
#include "router/ReplyReader.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <cstdint>

using namespace varnel;

namespace {

// The four blanks that checkText refuses at either end of a text.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Holds one text that was read against the reply it came from. An empty text passes after the size
// check, since front() and back() need at least one byte.
void checkText(QByteArrayView text, QByteArrayView reply)
{
    FUZZ_CHECK(text.size() <= reply.size());
    if (text.isEmpty())
        return;
    FUZZ_CHECK(!isBlank(text.front()) && !isBlank(text.back()));
    FUZZ_CHECK(!text.contains('\0') && !text.contains('\r') && !text.contains('\n'));
}

// An independent count made with the scanner alone, which the size of the list from
// ReadOnlineUsers has to match. A tag that is an empty element is another kind of part and is not
// counted.
qsizetype countOnlineUserTags(QByteArrayView reply)
{
    qsizetype count = 0;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next())
        count += part == XmlScanner::Part::StartTag && scanner.name() == "OnlineUser";
    return count;
}

} // namespace

// Input: the reply; when it begins with a line "?NAME", NAME is asked for as well.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArrayList names = {"Status", "Message", "UserName", "IP", "Bandwidth", "TimeLeft", "OnlineUser"};
    if (reply.startsWith('?')) {
        const qsizetype newline = reply.indexOf('\n');
        // With "?AB" and a newline at index 3 the length is 3 - 1 = 2, giving "AB". Without a
        // newline the rest of the reply is the name, and a lone "?" asks for an empty name.
        names.append(reply.sliced(1, (newline < 0 ? reply.size() : newline) - 1).toByteArray());
    }

    const QByteArrayList fields = ReadReplyFields(reply, names);
    FUZZ_CHECK(fields.size() == names.size());
    for (const QByteArray& text : fields)
        checkText(text, reply);

    // Names are matched ignoring ASCII case, and each is read on its own.
    QByteArrayList upper;
    for (const QByteArray& name : names)
        upper.append(asciiUpper(name));
    FUZZ_CHECK(ReadReplyFields(reply, upper) == fields);
    // Asking for one name alone must give the same text as asking for it among the others.
    for (qsizetype i = 0; i < names.size(); ++i)
        FUZZ_CHECK(ReadReplyFields(reply, {names[i]}) == QByteArrayList{fields[i]});
    FUZZ_CHECK(ReadReplyFields(reply, {}).isEmpty());

    const TArrUpdateUser users = ReadOnlineUsers(reply);
    FUZZ_CHECK(users.size() == countOnlineUserTags(reply));
    qsizetype bytes = 0;
    for (const TUpadateUser& user : users) {
        for (const QByteArray* field : {&user.UserName, &user.IP, &user.Bandwidth, &user.TimeLeft}) {
            checkText(*field, reply);
            bytes += field->size();
        }
    }
    // The sum over all users stays within the reply, so no stretch of it may be handed out again
    // and again.
    FUZZ_CHECK(bytes <= reply.size());
    return 0;
}
