/*
 * Checks the functions that pull values out of the router's XML replies: ReadReplyFields for named
 * elements, ReadOnlineUsers and ReadUserList for lists of users, and ReadStatusReply for a digest
 * of a status reply. Each is driven by a table of replies, many of them malformed. The rows pin
 * down a simple forward scan: a start tag sets the current name, text goes to that name and
 * replaces what it had, and end tags and nesting are not looked at. Broken input ends the scan and
 * keeps what was read so far. The later tests also compare the readers with each other, so that
 * they cannot drift apart.
 */
#include "router/ReplyReader.h"

#include <QTest>

using namespace varnel;

namespace {

// An entry as "UserName|IP|Bandwidth|TimeLeft", so expected lists fit in a table.
QByteArrayList flatten(const TArrUpdateUser& users)
{
    QByteArrayList rows;
    // Missing fields show as empty places between the bars, so "b|1||" is an entry without
    // bandwidth and time left.
    for (const TUpadateUser& user : users)
        rows << user.UserName + '|' + user.IP + '|' + user.Bandwidth + '|' + user.TimeLeft;
    return rows;
}

// The names asked for in most rows. Results come in this order, with an empty text for a name that
// is not found.
const QByteArrayList kStatusMessage{"Status", "Message"};

} // namespace

class TestReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void readReplyFields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("empty reply") << QByteArray() << kStatusMessage << QByteArrayList{"", ""};
        QTest::newRow("no names") << QByteArray("<Status>x</Status>") << QByteArrayList() << QByteArrayList();
        // The blanks and line breaks between the elements are text after an end tag as well, but
        // they must not replace "Logged In". Text of blanks alone is passed over.
        QTest::newRow("add-user reply")
            << QByteArray("<?xml version=\"1.0\"?>\r\n<AddUser>\r\n  <Status>Logged In</Status>\r\n"
                          "  <Message>Welcome</Message>\r\n</AddUser>\r\n")
            << kStatusMessage << QByteArrayList{"Logged In", "Welcome"};
        // Blanks and line breaks are cut at both ends, and a run of them inside becomes one space.
        QTest::newRow("status normalised")
            << QByteArray("<Reply><Status> \r\n Logged\r\n   In \r\n</Status></Reply>") << kStatusMessage
            << QByteArrayList{"Logged In", ""};
        QTest::newRow("capitals in element names")
            << QByteArray("<REPLY><STATUS>Logged Out</STATUS><message>Bye</message></REPLY>")
            << kStatusMessage << QByteArrayList{"Logged Out", "Bye"};
        // Each wanted name gets its own result, even when two of them mean the same element.
        QTest::newRow("wanted names in any case")
            << QByteArray("<Status>s</Status>") << QByteArrayList{"STATUS", "status"}
            << QByteArrayList{"s", "s"};
        QTest::newRow("cdata not read") << QByteArray("<Reply><Status><![CDATA[Logged In]]></Status></Reply>")
                                        << kStatusMessage << QByteArrayList{"", ""};
        // The comment divides the text into two pieces, and the second replaces the first instead
        // of being joined to it.
        QTest::newRow("text split by a comment") << QByteArray("<Status>Logged <!-- between --> In</Status>")
                                                 << kStatusMessage << QByteArrayList{"In", ""};
        QTest::newRow("element twice, last wins")
            << QByteArray("<Status>first</Status><Status>second</Status>") << kStatusMessage
            << QByteArrayList{"second", ""};
        // The end tag does not clear the current name, so " late " still goes to Status.
        QTest::newRow("text after an end tag replaces")
            << QByteArray("<Reply><Status>Logged In</Status> late </Reply>") << kStatusMessage
            << QByteArrayList{"late", ""};
        // "outer" goes to Message, then the Status tag becomes current and gets "inner". After
        // both end tags of interest "tail" still goes to Status and replaces "inner".
        QTest::newRow("parent text after a child goes to the child")
            << QByteArray("<Message>outer<Status>inner</Status>tail</Message>") << kStatusMessage
            << QByteArrayList{"tail", "outer"};
        // An empty-element tag does not become the current name, so "after" goes to Message, the
        // last name opened by a start tag.
        QTest::newRow("empty-element status")
            << QByteArray("<Reply><Message>m</Message><Status/>after</Reply>") << kStatusMessage
            << QByteArrayList{"", "after"};
        QTest::newRow("entities for ampersand, less-than, greater-than")
            << QByteArray("<Message>Tom &amp; Jerry &lt;3 &gt;</Message>") << kStatusMessage
            << QByteArrayList{"", "Tom & Jerry <3 >"};
        QTest::newRow("utf-8 to Windows-1252") << QByteArray("<Message>caf\xC3\xA9 \xE2\x84\xA6</Message>")
                                               << kStatusMessage << QByteArrayList{"", "caf\xE9 \xBF"};
        // With this declaration the byte E9 is not decoded as UTF-8, where it would be invalid,
        // but passed through.
        QTest::newRow("declared ISO-8859-1 taken as bytes")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Message>caf\xE9</Message>")
            << kStatusMessage << QByteArrayList{"", "caf\xE9"};
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF<Status>ok</Status>") << kStatusMessage << QByteArrayList{"ok", ""};
        // Names are compared whole, prefix included, so neither "x:Status" nor a name that merely
        // begins alike is taken.
        QTest::newRow("prefixed and longer names do not match")
            << QByteArray("<x:Status>p</x:Status><StatusCode>1</StatusCode><Stat>2</Stat>") << kStatusMessage
            << QByteArrayList{"", ""};
        QTest::newRow("delete-user reply")
            << QByteArray("<DelUser><Status>Logged Out</Status><Bandwidth>1500</Bandwidth></DelUser>")
            << QByteArrayList{"Status", "Bandwidth"} << QByteArrayList{"Logged Out", "1500"};
        QTest::newRow("html error page")
            << QByteArray("<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>") << kStatusMessage
            << QByteArrayList{"", ""};
        // A reference to a declared entity yields its bare name as text. The one after the end tag
        // of Message replaces the one inside it, which leaves "Status" there. Nothing is loaded,
        // and the markup inside the declaration is not read as an element, so Status stays empty.
        QTest::newRow("declared entity neither expanded nor loaded")
            << QByteArray("<!DOCTYPE Reply [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
                          "<!ENTITY Status \"<Status>x</Status>\">]>"
                          "<Reply><Message>&secret;</Message>&Status;</Reply>")
            << kStatusMessage << QByteArrayList{"", "Status"};
        // QByteArrayLiteral keeps the bytes after the zero. A QByteArray made from a plain C
        // string would stop there, and the row would test nothing.
        QTest::newRow("zero byte cuts")
            << QByteArrayLiteral("<Status>Logged In</Status>\0<Status>no</Status>") << kStatusMessage
            << QByteArrayList{"Logged In", ""};
        // The open comment swallows the rest, so the second Status is not seen and the first value
        // stands.
        QTest::newRow("unterminated comment") << QByteArray("<Status>ok</Status><!-- <Status>no</Status>")
                                              << kStatusMessage << QByteArrayList{"ok", ""};
        // The quote is never closed, so the > after it belongs to the attribute value and does not
        // end the tag.
        QTest::newRow("unterminated tag")
            << QByteArray("<Status>ok</Status><Message a=\"><Status>no</Status>") << kStatusMessage
            << QByteArrayList{"ok", ""};
        // "ok" was stored before the open CDATA section began, and the end tag inside that section
        // is not needed for it to count.
        QTest::newRow("unterminated cdata") << QByteArray("<Status>ok<![CDATA[</Status><Status>no")
                                            << kStatusMessage << QByteArrayList{"ok", ""};
    }
    void readReplyFields()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(ReadReplyFields(reply, names), expected);
    }

    void readOnlineUsers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("empty reply") << QByteArray() << QByteArrayList();
        // The attribute on the second OnlineUser does not matter, the blanks around "bob" are cut,
        // and a missing TimeLeft is left empty.
        QTest::newRow("two entries, second without TimeLeft")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListUsers>\n"
                          "  <OnlineUser>\n    <UserName>alice</UserName>\n    <IP>192.0.2.5</IP>\n"
                          "    <Bandwidth>1500</Bandwidth>\n    <TimeLeft>3600</TimeLeft>\n  </OnlineUser>\n"
                          "  <OnlineUser id=\"2\">\n    <UserName> bob </UserName>\n    <IP>192.0.2.6</IP>\n"
                          "    <Bandwidth>0</Bandwidth>\n  </OnlineUser>\n</ListUsers>\n")
            << QByteArrayList{"alice|192.0.2.5|1500|3600", "bob|192.0.2.6|0|"};
        // Until an OnlineUser tag has added an entry there is none to hold a value, so "ghost" is
        // dropped.
        QTest::newRow("values before any OnlineUser ignored")
            << QByteArray("<UserName>ghost</UserName><IP>1.1.1.1</IP>"
                          "<OnlineUser><UserName>alice</UserName></OnlineUser>")
            << QByteArrayList{"alice|||"};
        QTest::newRow("onlineuser appends nothing")
            << QByteArray("<onlineuser><UserName>a</UserName></onlineuser>") << QByteArrayList();
        // Unlike the field names, OnlineUser has to match in case. The capitals add no entry, so
        // "b" replaces "a" in the one before, whose IP stays.
        QTest::newRow("onlineuser values go to the entry before")
            << QByteArray("<OnlineUser><UserName>a</UserName><IP>1</IP></OnlineUser>"
                          "<ONLINEUSER><UserName>b</UserName></ONLINEUSER>")
            << QByteArrayList{"b|1||"};
        QTest::newRow("empty-element OnlineUser appends nothing")
            << QByteArray("<OnlineUser/><UserName>a</UserName>") << QByteArrayList();
        // No entry is added for the empty element, so the UserName after it still writes to the
        // first entry.
        QTest::newRow("empty-element OnlineUser after an entry")
            << QByteArray(
                   "<OnlineUser><UserName>a</UserName></OnlineUser><OnlineUser /><UserName>b</UserName>")
            << QByteArrayList{"b|||"};
        QTest::newRow("field names with case folded")
            << QByteArray("<OnlineUser><username>u</username><ip>i</ip><BANDWIDTH>b</BANDWIDTH>"
                          "<timeLeft>t</timeLeft></OnlineUser>")
            << QByteArrayList{"u|i|b|t"};
        // Only the inner tag without a prefix adds an entry, and none of the names inside it is a
        // field, so it stays empty.
        QTest::newRow("prefixed names do not match")
            << QByteArray("<x:OnlineUser><OnlineUser><x:UserName>a</x:UserName><UserNameX>b</UserNameX>"
                          "<IPs>c</IPs></OnlineUser>")
            << QByteArrayList{"|||"};
        QTest::newRow("text of the OnlineUser element itself ignored")
            << QByteArray("<OnlineUser>junk<UserName>a</UserName></OnlineUser>") << QByteArrayList{"a|||"};
        // " b " follows the end tag and replaces "a". Extra is an empty element and leaves
        // UserName current, so " c" replaces it again.
        QTest::newRow("last text wins, after end tags too")
            << QByteArray("<OnlineUser><UserName>a</UserName> b <Extra/> c</OnlineUser>")
            << QByteArrayList{"c|||"};
        // The inner OnlineUser adds a second entry, and its end tag does not go back to the first.
        // The IP of 3 therefore replaces the 2 in the second entry, and the first stays empty.
        QTest::newRow("nesting not examined")
            << QByteArray(
                   "<OnlineUser><Group><OnlineUser><IP>2</IP></OnlineUser></Group><IP>3</IP></OnlineUser>")
            << QByteArrayList{"|||", "|3||"};
        QTest::newRow("conversion applied")
            << QByteArray("<OnlineUser><UserName>Jos\xC3\xA9 &amp; co</UserName></OnlineUser>")
            << QByteArrayList{"Jos\xE9 & co|||"};
        QTest::newRow("zero byte cuts")
            << QByteArrayLiteral("<OnlineUser><UserName>a</UserName>\0<OnlineUser>")
            << QByteArrayList{"a|||"};
        // The name of the cut-off tag could be read, so it still adds an entry, though an empty
        // one.
        QTest::newRow("unterminated tag ends the list")
            << QByteArray("<OnlineUser><UserName>a</UserName><OnlineUser x=\"")
            << QByteArrayList{"a|||", "|||"};
        QTest::newRow("declared entity not expanded")
            << QByteArray("<!DOCTYPE L [<!ENTITY u SYSTEM \"http://127.0.0.1:1/x\">]>"
                          "<OnlineUser><UserName>&u;</UserName></OnlineUser>")
            << QByteArrayList{"u|||"};
    }
    void readOnlineUsers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(flatten(ReadOnlineUsers(reply)), expected);
    }

    // The digest a flow and the checks share: the texts as ReadReplyFields reads them, and which
    // elements occur at all (an empty-element tag counts).
    void readStatusReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected"); // status|message|bandwidth|has Status|has Bandwidth
        QTest::newRow("empty") << QByteArray() << QByteArray("|||0|0");
        QTest::newRow("logout") << QByteArray("<R><Status>Logged Out</Status><Bandwidth>12</Bandwidth></R>")
                                << QByteArray("Logged Out||12|1|1");
        // An empty-element Bandwidth has no text but counts as present, so a caller can tell it
        // from a reply without one. The small letters of status do not matter.
        QTest::newRow("empty-element Bandwidth")
            << QByteArray("<R><status>x</status><Message>m</Message><Bandwidth/></R>")
            << QByteArray("x|m||1|1");
        QTest::newRow("last text wins")
            << QByteArray("<Status>a</Status>b<Status>c</Status>") << QByteArray("c|||1|0");
        // Presence follows the same whole-name rule as the texts.
        QTest::newRow("prefixed names")
            << QByteArray("<x:Status>a</x:Status><Bandwidths/>") << QByteArray("|||0|0");
    }
    void readStatusReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        const StatusReply r = ReadStatusReply(reply);
        QCOMPARE(r.status + '|' + r.message + '|' + r.bandwidth + '|' + (r.hasStatus ? '1' : '0') + '|' +
                     (r.hasBandwidth ? '1' : '0'),
                 expected);
        // Holds the digest to the general reader: for every row the three texts must be what
        // ReadReplyFields gives.
        QCOMPARE(QByteArrayList({r.status, r.message, r.bandwidth}),
                 ReadReplyFields(reply, {"Status", "Message", "Bandwidth"}));
    }

    void readUserListPresence_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArrayList>(
            "expected"); // per entry, 1 or 0 for UserName, IP, Bandwidth, TimeLeft
        // An element counts as present even when empty, so IP and TimeLeft give 1 in the first
        // entry.
        QTest::newRow("complete and empty-element")
            << QByteArray("<OnlineUser><UserName>a</UserName><IP/><bandwidth>1</bandwidth><TimeLeft/>"
                          "</OnlineUser><OnlineUser><UserName>b</UserName></OnlineUser>")
            << QByteArrayList{"1111", "1000"};
        QTest::newRow("fields before any entry")
            << QByteArray("<IP/><OnlineUser><TimeLeft>1</TimeLeft></OnlineUser>") << QByteArrayList{"0001"};
        // The empty OnlineUser adds no entry, so the UserName after it marks the first one: "0100"
        // becomes "1100".
        QTest::newRow("empty-element OnlineUser is no entry")
            << QByteArray("<OnlineUser><IP>1</IP></OnlineUser><OnlineUser/><UserName/>")
            << QByteArrayList{"1100"};
    }
    void readUserListPresence()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArrayList, expected);
        const UserList list = ReadUserList(reply);
        QByteArrayList got;
        // One row of flags per entry, in the order UserName, IP, Bandwidth, TimeLeft.
        for (const auto& present : list.present) {
            QByteArray row;
            for (const bool p : present)
                row += p ? '1' : '0';
            got << row;
        }
        QCOMPARE(got, expected);
        // Both functions must find the same users with the same values. ReadUserList only adds the
        // flags.
        QCOMPARE(flatten(list.users), flatten(ReadOnlineUsers(reply)));
    }
};

QTEST_GUILESS_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
