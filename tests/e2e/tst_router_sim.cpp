/*
 * Runs the router simulator as a child process and checks its command line, its HTTP handling and
 * the XML it sends back. RunningSim starts the child and learns its port from the first line it
 * prints, so a test must see a non-zero port before it sends anything. Requests go through
 * exchange, which collects raw bytes until the connection closes, and readXml turns a body into an
 * XmlReply that the checks read. Tests that need an exit code or a failed start drive QProcess
 * themselves. No simulator is shared between tests, so a client logged in by one is unknown to the
 * next.
 */
#include "tests/support/TempProgramDir.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

namespace {

// Port 0 lets the system pick a free port, so tests can run side by side; the real number is known
// only from the child's output. Short ticks and a rate of 1000 bytes a second make usage visible
// soon after a login.
const QStringList kTestArgs = {QStringLiteral("--listen"),  QStringLiteral("127.0.0.1:0"),
                               QStringLiteral("--tick-ms"), QStringLiteral("50"),
                               QStringLiteral("--rate"),    QStringLiteral("1000")};

QString simPath()
{
    return varnel::test::binDir() + QStringLiteral("/varnel-router-sim");
}

// The simulator as a child process; killed and waited for when the object goes.
class RunningSim
{
public:
    // Blocks until the child has printed one whole line, has ended, or 20 seconds are over.
    // Failure is not thrown or reported here: the port stays 0 and the caller has to check it.
    explicit RunningSim(const QStringList& args = kTestArgs)
    {
        // Error output goes straight to the test's own, so a warning printed there cannot be taken
        // for the first line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(simPath(), args);
        if (!m_process.waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        // Waiting for a whole line matters: a partial read could cut a port such as 54321 down to
        // 54. The state check ends the wait early when the child exits at once.
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && clock.elapsed() < 20000)
            m_process.waitForReadyRead(1000);
        // Kept even when it does not match the prefix, because tests print it when no port was
        // found.
        m_firstLine = m_process.readLine().trimmed();
        const QByteArray prefix = QByteArrayLiteral("listening on 127.0.0.1:");
        if (m_firstLine.startsWith(prefix))
            m_port = m_firstLine.sliced(prefix.size()).toUShort();
    }
    ~RunningSim()
    {
        // The wait after the kill makes sure the child has gone before the QProcess member is
        // destroyed.
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // The object owns the child process, and a copy would have two destructors ending the same
    // one.
    RunningSim(const RunningSim&) = delete;
    RunningSim& operator=(const RunningSim&) = delete;

    quint16 port() const { return m_port; }
    QByteArray firstLine() const { return m_firstLine; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_firstLine;
    // 0 means that no usable port was announced. toUShort also gives 0 for text that is no number
    // or is above 65535.
    quint16 m_port = 0;
};

// Holds the reply as received; the accessors search it afresh on each call and give empty results
// for a partial or empty reply.
struct Answer
{
    QByteArray raw;
    // Stays false when the connection failed, when the client left first, and when the server
    // still held the connection at the time limit.
    bool closedByServer = false;

    // indexOf gives -1 when there is no blank line. Raising that to 0 yields an empty head, where
    // first(-1) would be out of range.
    QByteArray head() const { return raw.first(std::max<qsizetype>(0, raw.indexOf("\r\n\r\n"))); }
    QByteArray statusLine() const { return raw.first(std::max<qsizetype>(0, raw.indexOf("\r\n"))); }
    QByteArray body() const
    {
        const qsizetype end = raw.indexOf("\r\n\r\n");
        // The 4 skips the two line ends. A reply that stops right after them gives an empty body,
        // as sliced accepts a start equal to the size.
        return end < 0 ? QByteArray() : raw.sliced(end + 4);
    }
    QByteArray header(QByteArrayView name) const
    {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed removes
        // from the value. The first header of that name wins.
        for (const QByteArray& line : head().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            // Greater than 0 rules out both a line without a colon (-1), such as the status line,
            // and one with an empty name (0).
            if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.sliced(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends raw bytes on a fresh connection and reads until the server closes (bounded).
Answer exchange(quint16 port, const QByteArray& bytes, bool closeAfterWriting = false)
{
    // Returned as it is when no connection comes about, so the caller's check of the status line
    // or the XML fails on empty data.
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return answer;
    socket.write(bytes);
    socket.waitForBytesWritten(10000);
    // Leaves the simulator with whatever was sent and no reader for its reply. The answer is empty
    // by design here.
    if (closeAfterWriting) {
        socket.disconnectFromHost();
        return answer;
    }
    QElapsedTimer clock;
    clock.start();
    // The reply's end is the server's close, not its Content-Length. The clock bounds the loop for
    // a server that keeps the connection open.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
        socket.waitForReadyRead(500);
        answer.raw += socket.readAll();
    }
    // The server may answer and close while the request is still being written. The loop is then
    // never entered, and this read picks up the buffered reply.
    answer.raw += socket.readAll();
    answer.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
    return answer;
}

// The target goes out as given, so its values must be percent-encoded already.
Answer get(quint16 port, const QByteArray& target)
{
    return exchange(port, "GET " + target + " HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n\r\n");
}

// What a strict XML reader finds in a reply: the root's leaf elements, and one map per OnlineUser.
struct XmlReply
{
    // Empty for well-formed XML. Check it before trusting the other members, which keep whatever
    // was read before an error.
    QString error;
    QString root;
    // Elements outside an OnlineUser. If a name comes twice, the later text replaces the earlier.
    QMap<QString, QString> fields;
    QList<QMap<QString, QString>> users;

    // A missing element and an empty one both give an empty string; tests that must tell them
    // apart ask fields.contains.
    QString field(const QString& name) const { return fields.value(name); }
};

// Walks the stream once. A body with no data ends in an error as well, so a failed request cannot
// pass for a valid reply.
XmlReply readXml(const QByteArray& body)
{
    XmlReply reply;
    QXmlStreamReader xml(body);
    bool inUser = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            // The first start element is the root, whatever its name. Only later ones are sorted
            // into users and fields.
            if (reply.root.isEmpty()) {
                reply.root = name;
            } else if (name == QLatin1String("OnlineUser")) {
                reply.users.append(QMap<QString, QString>());
                inUser = true;
            } else {
                // Reads on past the element's own end tag, so the end branch below does not see
                // leaf elements. A child element inside a leaf raises a parse error.
                const QString text = xml.readElementText();
                if (inUser)
                    reply.users.last().insert(name, text);
                else
                    reply.fields.insert(name, text);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("OnlineUser")) {
            // Without this reset, leaves that follow a user would be added to that user's map
            // instead of fields.
            inUser = false;
        }
    }
    if (xml.hasError())
        reply.error = xml.errorString();
    return reply;
}

// Byte by byte, as the system's own encoder does (':' is kept).
QByteArray encode(const QByteArray& value)
{
    // Colons stay, so a MAC such as 0a:1b goes out unchanged, while & becomes %26 and cannot split
    // the query.
    return value.toPercentEncoding(":");
}

using Params = QList<std::pair<QByteArray, QByteArray>>;

// A request that should succeed, from which tests vary single values. The default quota and time
// are far too large to run out during a test. The order of the list matters to
// clientHeldToItsRates, which changes entries by index.
Params addUserParams(const QByteArray& mac, const QByteArray& user = "user1",
                     const QByteArray& quota = "100000000", const QByteArray& time = "3600",
                     const QByteArray& ip = "192.0.2.5")
{
    return {{"macaddr", mac},   {"ipaddr", ip},          {"device", "dev1"},
            {"username", user}, {"download", "1.5mbps"}, {"upload", "512kbps"},
            {"quota", quota},   {"remaingsec", time},    {"end", "end"}};
}

QByteArray query(const Params& params)
{
    QByteArray text;
    // Only values are encoded; names are expected to be plain. An empty value still sends its
    // name, as in username=, which differs from leaving the pair out.
    for (const auto& [name, value] : params)
        text += (text.isEmpty() ? "" : "&") + name + '=' + encode(value);
    return text;
}

// Gives only the parsed body; a test that needs the status line or headers calls get itself.
XmlReply addUser(quint16 port, const Params& params)
{
    return readXml(get(port, "/adduser?" + query(params)).body());
}

// The default address is the one addUserParams uses, because a logout must match both the MAC and
// the IP address.
XmlReply delUser(quint16 port, const QByteArray& mac, const QByteArray& ip = "192.0.2.5")
{
    return readXml(
        get(port, "/deluser?macaddr=" + encode(mac) + "&ipaddr=" + encode(ip) + "&end=end").body());
}

XmlReply listUsers(quint16 port)
{
    return readXml(get(port, "/listusers").body());
}

// A reply without a Status compares as empty text and so does not match.
bool isStatus(const XmlReply& reply, QLatin1String status)
{
    return reply.field(QStringLiteral("Status")).compare(status, Qt::CaseInsensitive) == 0;
}

// A refusal: some Status other than the success text, and an explanation.
bool isRefusal(const XmlReply& reply, QLatin1String success)
{
    // Demanding readable XML and a non-empty Status keeps a dead connection or a broken reply from
    // counting as a refusal.
    return reply.error.isEmpty() && !reply.field(QStringLiteral("Status")).isEmpty() &&
           !isStatus(reply, success) && !reply.field(QStringLiteral("Message")).isEmpty();
}

// Gives no value for empty text, text that is no integer, or one beyond 64 bits, so an unreadable
// counter is not mistaken for 0.
std::optional<qint64> number(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// isStatus ignores case when it compares with these, but loginListGrowLogout compares them
// exactly.
const QLatin1String kLoggedIn("Logged In");
const QLatin1String kLoggedOut("Logged Out");

} // namespace

class TestRouterSim : public QObject
{
    Q_OBJECT

private slots:
    // Takes one client from login to logout, with a refused request at each stage to show that
    // refusals change nothing.
    void loginListGrowLogout()
    {
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());

        // Uses get and not addUser because the headers are checked here too.
        const Answer added = get(sim.port(), "/adduser?" + query(addUserParams("0a:1b:2c:3d:4e:5f")));
        QCOMPARE(added.statusLine(), QByteArray("HTTP/1.0 200 OK"));
        QVERIFY(added.header("Content-Type").startsWith("text/xml"));
        QCOMPARE(added.header("Connection"), QByteArray("close"));
        // A missing header reads as 0 and so fails against a body that has content.
        QCOMPARE(added.header("Content-Length").toLongLong(), added.body().size());
        QVERIFY(added.closedByServer);
        const XmlReply addReply = readXml(added.body());
        QVERIFY2(addReply.error.isEmpty(), qPrintable(addReply.error));
        QCOMPARE(addReply.field(QStringLiteral("Status")), QString(kLoggedIn));

        // The same MAC written with dashes and capitals: the client is already in. The list below
        // must still hold one user.
        QVERIFY(isRefusal(addUser(sim.port(), addUserParams("0A-1B-2C-3D-4E-5F")), kLoggedIn));

        XmlReply list = listUsers(sim.port());
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.users.size(), 1);
        QCOMPARE(list.users[0].value(QStringLiteral("UserName")), QStringLiteral("user1"));
        QCOMPARE(list.users[0].value(QStringLiteral("IP")), QStringLiteral("192.0.2.5"));
        const auto firstBandwidth = number(list.users[0].value(QStringLiteral("Bandwidth")));
        const auto firstTimeLeft = number(list.users[0].value(QStringLiteral("TimeLeft")));
        QVERIFY(firstBandwidth && *firstBandwidth >= 0);
        QVERIFY(firstTimeLeft && *firstTimeLeft > 0 && *firstTimeLeft <= 3600);

        // The usage last listed, kept outside the lambda because the logout must report at least
        // this much.
        qint64 lastBandwidth = 0;
        // Called again on each poll, so an unreadable or incomplete list only means another try.
        // Usage must be above its first value and time left below it.
        const auto grewAndFell = [&] {
            const XmlReply now = listUsers(sim.port());
            if (now.users.size() != 1)
                return false;
            const auto bandwidth = number(now.users[0].value(QStringLiteral("Bandwidth")));
            const auto timeLeft = number(now.users[0].value(QStringLiteral("TimeLeft")));
            lastBandwidth = bandwidth.value_or(0);
            return bandwidth && timeLeft && *bandwidth > *firstBandwidth && *timeLeft < *firstTimeLeft;
        };
        QTRY_VERIFY_WITH_TIMEOUT(grewAndFell(), 20000);

        // The right MAC with another IP address is not that client.
        const XmlReply otherIp = delUser(sim.port(), "0A-1B-2C-3D-4E-5F", "192.0.2.99");
        QVERIFY(isRefusal(otherIp, kLoggedOut));
        // A refused logout must not give away a usage figure, here or for a client already gone.
        QVERIFY(!otherIp.fields.contains(QStringLiteral("Bandwidth")));
        QCOMPARE(listUsers(sim.port()).users.size(), 1);

        const XmlReply deleted = delUser(sim.port(), "0A-1B-2C-3D-4E-5F");
        QCOMPARE(deleted.field(QStringLiteral("Status")), QString(kLoggedOut));
        const auto used = number(deleted.field(QStringLiteral("Bandwidth")));
        QVERIFY(used);
        QVERIFY(*used >= lastBandwidth);

        list = listUsers(sim.port());
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        // An unreadable body would have no users either; the root name shows that this is a real
        // but empty list.
        QCOMPARE(list.root, QStringLiteral("ListUsersReply"));
        QVERIFY(list.users.isEmpty());

        const XmlReply again = delUser(sim.port(), "0A-1B-2C-3D-4E-5F");
        QVERIFY(isRefusal(again, kLoggedOut));
        QVERIFY(!again.fields.contains(QStringLiteral("Bandwidth")));
    }

    // Each row logs in with one spelling and then uses another for the second login and the
    // logout.
    void sameClientWhateverTheMacForm_data()
    {
        QTest::addColumn<QByteArray>("addForm");
        QTest::addColumn<QByteArray>("otherForm");
        QTest::newRow("colons lower, dashes upper")
            << QByteArray("0a:1b:2c:3d:4e:5f") << QByteArray("0A-1B-2C-3D-4E-5F");
        QTest::newRow("dashes upper, colons lower")
            << QByteArray("AA-BB-CC-0D-1E-2F") << QByteArray("aa:bb:cc:0d:1e:2f");
        QTest::newRow("colons upper, dashes lower")
            << QByteArray("AA:BB:CC:0D:1E:2F") << QByteArray("aa-bb-cc-0d-1e-2f");
        QTest::newRow("mixed case") << QByteArray("aA:bB:cC:0d:1E:2f") << QByteArray("Aa:Bb:Cc:0D:1e:2F");
    }
    void sameClientWhateverTheMacForm()
    {
        QFETCH(QByteArray, addForm);
        QFETCH(QByteArray, otherForm);
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());

        QVERIFY(isStatus(addUser(sim.port(), addUserParams(addForm)), kLoggedIn));
        // A different user name with the same MAC and address must not make a second client.
        QVERIFY(isRefusal(addUser(sim.port(), addUserParams(otherForm, "user2")), kLoggedIn));
        // A different MAC is another client.
        QVERIFY(
            isStatus(addUser(sim.port(), addUserParams("02:00:00:00:00:01", "user2", "0", "0", "192.0.2.6")),
                     kLoggedIn));
        QCOMPARE(listUsers(sim.port()).users.size(), 2);

        QVERIFY(isStatus(delUser(sim.port(), otherForm), kLoggedOut));
        // user2 being the one left shows that the logout removed the client named by the MAC and
        // not just some entry.
        const XmlReply list = listUsers(sim.port());
        QCOMPARE(list.users.size(), 1);
        QCOMPARE(list.users[0].value(QStringLiteral("UserName")), QStringLiteral("user2"));
    }

    // A 0 switches one limit off so that the other acts alone. At 1000 bytes a second, 200 bytes
    // last about 0.2 seconds; in the last row 300 bytes are gone before the one second is.
    void dropsClientWhoseLimitRunsOut_data()
    {
        QTest::addColumn<QByteArray>("quota");
        QTest::addColumn<QByteArray>("time");
        QTest::newRow("tiny quota") << QByteArray("200") << QByteArray("0");
        QTest::newRow("tiny time") << QByteArray("0") << QByteArray("1");
        QTest::newRow("tiny both") << QByteArray("300") << QByteArray("1");
    }
    void dropsClientWhoseLimitRunsOut()
    {
        QFETCH(QByteArray, quota);
        QFETCH(QByteArray, time);
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());

        QVERIFY(isStatus(addUser(sim.port(), addUserParams("0a:1b:2c:3d:4e:5f", "short", quota, time)),
                         kLoggedIn));
        // 0 means unlimited: this one must stay.
        QVERIFY(
            isStatus(addUser(sim.port(), addUserParams("02:00:00:00:00:01", "keeper", "0", "0", "192.0.2.6")),
                     kLoggedIn));

        // Asks for the name as well as the count, so losing the unlimited client instead would not
        // pass.
        const auto onlyKeeperLeft = [&] {
            const XmlReply list = listUsers(sim.port());
            return list.users.size() == 1 && list.users[0].value(QStringLiteral("UserName")) == u"keeper";
        };
        QTRY_VERIFY_WITH_TIMEOUT(onlyKeeperLeft(), 20000);
        const XmlReply list = listUsers(sim.port());
        QCOMPARE(list.users.size(), 1);
        // For a client without a time limit, 0 is what the list shows and not a sign that its time
        // is over. Its usage is counted all the same.
        QCOMPARE(list.users[0].value(QStringLiteral("TimeLeft")), QStringLiteral("0"));
        QVERIFY(number(list.users[0].value(QStringLiteral("Bandwidth"))).value_or(0) > 0);
        QVERIFY(isRefusal(delUser(sim.port(), "0A-1B-2C-3D-4E-5F"), kLoggedOut));
        // The MAC is free again.
        QVERIFY(isStatus(addUser(sim.port(), addUserParams("0a:1b:2c:3d:4e:5f")), kLoggedIn));
    }

    // --fault missing=NAME takes the element out whole, children and all, and leaves the rest.
    void missingFaultDropsTheElement_data()
    {
        // The kept text guards against an empty body, which would satisfy the check for the
        // missing element by itself.
        QTest::addColumn<QString>("element");
        QTest::addColumn<QByteArray>("gone");
        QTest::addColumn<QByteArray>("kept");
        // The tag is searched for without its closing bracket, so a start tag with attributes
        // would be found too.
        QTest::newRow("OnlineUser") << QStringLiteral("OnlineUser") << QByteArray("<OnlineUser")
                                    << QByteArray("<ListUsersReply");
        QTest::newRow("TimeLeft") << QStringLiteral("TimeLeft") << QByteArray("<TimeLeft")
                                  << QByteArray("<Bandwidth>");
    }
    void missingFaultDropsTheElement()
    {
        QFETCH(QString, element);
        QFETCH(QByteArray, gone);
        QFETCH(QByteArray, kept);
        RunningSim sim(kTestArgs +
                       QStringList{QStringLiteral("--fault"), QStringLiteral("missing=") + element});
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());
        QVERIFY(isStatus(addUser(sim.port(), addUserParams("0a:1b:2c:3d:4e:5f")), kLoggedIn));
        const QByteArray body = get(sim.port(), "/listusers").body();
        QVERIFY2(!body.contains(gone), body.constData());
        QVERIFY2(body.contains(kept), body.constData());
        // UserName sits inside OnlineUser, so it must vanish with its parent but survive when only
        // TimeLeft is taken out.
        QVERIFY2(body.contains("<UserName>") == (element != u"OnlineUser"), body.constData());
    }

    // A client uses --rate bytes a second, but never more than its rates allow (read as bytes): a
    // router holds a client to the rates it was given. Asserted against the wall clock from above only:
    // the client cannot have been online longer than the test has waited.
    void clientHeldToItsRates()
    {
        // A billion bytes a second puts the general rate far out of reach, so only the client's
        // own rates can hold it back.
        RunningSim sim({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--tick-ms"), QStringLiteral("50"), QStringLiteral("--rate"),
                        QStringLiteral("1000000000")});
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());
        Params params = addUserParams("0a:1b:2c:3d:4e:5f", "user1", "0", "0");
        // Indexes 4 and 5 follow the order in addUserParams. 1000 down and 1000 up add up to 2000
        // bytes a second.
        params[4].second = "1000"; // download
        params[5].second = "1kb";  // upload
        // Started before the login, so the measured time is never shorter than the client's time
        // online.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(isStatus(addUser(sim.port(), params), kLoggedIn));
        qint64 used = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const XmlReply list = listUsers(sim.port());
                used = list.users.isEmpty()
                           ? 0
                           : number(list.users[0].value(QStringLiteral("Bandwidth"))).value_or(0);
                // 4000 bytes take about two seconds at the allowed rate. If 2100 ms have passed,
                // the bound below is 2 * 2100 + 100 = 4300, where 100 is what 2000 bytes a second
                // yield in one 50 ms tick.
                return used >= 4000;
            }(),
            20000);
        // 2000 bytes a second at most, and one tick's worth of rounding.
        QVERIFY2(used <= 2 * clock.elapsed() + 100,
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(used).arg(clock.elapsed())));
    }

    // The value replaces one parameter of an otherwise good request, so the refusal can be put
    // down to that parameter.
    void refusesBadAddUser_data()
    {
        QTest::addColumn<QByteArray>("parameter");
        QTest::addColumn<QByteArray>("value"); // a null value leaves the parameter out
        QTest::newRow("no macaddr") << QByteArray("macaddr") << QByteArray();
        QTest::newRow("no ipaddr") << QByteArray("ipaddr") << QByteArray();
        QTest::newRow("no username") << QByteArray("username") << QByteArray();
        QTest::newRow("no quota") << QByteArray("quota") << QByteArray();
        QTest::newRow("no remaingsec") << QByteArray("remaingsec") << QByteArray();
        QTest::newRow("no end") << QByteArray("end") << QByteArray();
        QTest::newRow("quota not an integer") << QByteArray("quota") << QByteArray("12abc");
        QTest::newRow("quota with blanks") << QByteArray("quota") << QByteArray(" 100");
        // One more than the largest signed 64-bit integer, 9223372036854775807.
        QTest::newRow("quota over 64 bits") << QByteArray("quota") << QByteArray("9223372036854775808");
        QTest::newRow("time not an integer") << QByteArray("remaingsec") << QByteArray("1.5");
        QTest::newRow("not a MAC") << QByteArray("macaddr") << QByteArray("0a:1b:2c:3d:4e");
        QTest::newRow("not an IP") << QByteArray("ipaddr") << QByteArray("192.0.2.300");
        // Empty but not null: the parameter is sent, with nothing after the equals sign.
        QTest::newRow("empty username") << QByteArray("username") << QByteArray("");
    }
    void refusesBadAddUser()
    {
        QFETCH(QByteArray, parameter);
        QFETCH(QByteArray, value);
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());

        Params params;
        // Keeps the original order and changes or drops only the parameter under test.
        for (const auto& pair : addUserParams("0a:1b:2c:3d:4e:5f")) {
            if (pair.first != parameter)
                params.append(pair);
            else if (!value.isNull())
                params.append({pair.first, value});
        }
        const XmlReply reply = addUser(sim.port(), params);
        QVERIFY2(isRefusal(reply, kLoggedIn), qPrintable(reply.field(QStringLiteral("Status"))));
        // The explanation has to name the parameter, which shows that the request was refused for
        // the expected reason.
        QVERIFY2(reply.field(QStringLiteral("Message")).contains(QString::fromLatin1(parameter)),
                 qPrintable(reply.field(QStringLiteral("Message"))));
        QVERIFY(listUsers(sim.port()).users.isEmpty());
    }

    void refusesMalformedPercentEncoding()
    {
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());
        QByteArray target = "/adduser?" + query(addUserParams("0a:1b:2c:3d:4e:5f"));
        // Patched into the finished query because encode would turn the percent sign into %25. G
        // is no hexadecimal digit. The replacement depends on dev1 being the device in
        // addUserParams.
        target.replace("device=dev1", "device=%G1");
        const XmlReply reply = readXml(get(sim.port(), target).body());
        QVERIFY(isRefusal(reply, kLoggedIn));
        QVERIFY(reply.field(QStringLiteral("Message")).contains(u"device"));
    }

    void escapesEveryText()
    {
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());
        // 0xE9 is é in Windows-1252; 0x01 cannot stand in XML 1.0 at all.
        const QByteArray user("a<b&c>\"d'e \xe9\x01");
        // The user name carries the characters XML reserves, so an unescaped one would break the
        // reply or change the text read back.
        const XmlReply added = addUser(sim.port(), addUserParams("0a:1b:2c:3d:4e:5f", user));
        QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
        QVERIFY(isStatus(added, kLoggedIn));

        const XmlReply list = listUsers(sim.port());
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QCOMPARE(list.users.size(), 1);
        // The reserved characters return unchanged through the XML reader, the byte 0xE9 arrives
        // as its Unicode letter, and 0x01 is replaced by a question mark.
        QCOMPARE(list.users[0].value(QStringLiteral("UserName")), QStringLiteral("a<b&c>\"d'e \u00e9?"));

        // The MAC is already logged in, so this brings out a refusal, which must be well-formed
        // too.
        const XmlReply refused = addUser(sim.port(), addUserParams("0a:1b:2c:3d:4e:5f", user));
        QVERIFY2(refused.error.isEmpty(), qPrintable(refused.error));
        QVERIFY(isRefusal(refused, kLoggedIn));
    }

    void survivesBadInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("statusLine"); // empty: the client leaves without waiting
        const QByteArray filler(70000, 'a');
        // The length is given because the data starts with a NUL byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff garbage\r\n\r\n", 17)
                                << QByteArray("HTTP/1.0 400 Bad Request");
        QTest::newRow("two words") << QByteArray("hello world\n\n") << QByteArray("HTTP/1.0 400 Bad Request");
        QTest::newRow("no version") << QByteArray("GET /listusers\r\n\r\n")
                                    << QByteArray("HTTP/1.0 400 Bad Request");
        QTest::newRow("blank in target")
            << QByteArray("GET /list users HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.0 400 Bad Request");
        QTest::newRow("unknown path")
            << QByteArray("GET /reboot HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.0 404 Not Found");
        QTest::newRow("doubled slash")
            << QByteArray("GET //listusers HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.0 404 Not Found");
        QTest::newRow("POST") << QByteArray("POST /listusers HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd")
                              << QByteArray("HTTP/1.0 405 Method Not Allowed");
        QTest::newRow("over-long header") << "GET /listusers HTTP/1.0\r\nX-Fill: " + filler + "\r\n\r\n"
                                          << QByteArray("HTTP/1.0 431 Request Header Fields Too Large");
        // No line end ever comes, so the refusal must depend on the amount received and not wait
        // for a complete head.
        QTest::newRow("over-long line, no end")
            << filler << QByteArray("HTTP/1.0 431 Request Header Fields Too Large");
        // Blank lines before a request are skipped, as a later row shows, but they still count
        // towards the size limit.
        QTest::newRow("endless blank lines")
            << QByteArray(70000, '\n') << QByteArray("HTTP/1.0 431 Request Header Fields Too Large");
        QTest::newRow("bare line feeds")
            << QByteArray("GET /listusers HTTP/1.0\nHost: x\n\n") << QByteArray("HTTP/1.0 200 OK");
        QTest::newRow("blank lines first")
            << QByteArray("\r\n\r\nGET /listusers HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.0 200 OK");
        // Only the path of an absolute target decides; its port need not be the one the simulator
        // listens on.
        QTest::newRow("absolute target") << QByteArray("GET http://127.0.0.1:9001/listusers HTTP/1.0\r\n\r\n")
                                         << QByteArray("HTTP/1.0 200 OK");
        QTest::newRow("head cut short") << QByteArray("GET /listusers HTTP/1.0\r\nHost: 1") << QByteArray();
    }
    void survivesBadInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, statusLine);
        RunningSim sim;
        QVERIFY2(sim.port() != 0, sim.firstLine().constData());

        // An empty expected status line makes the client leave right after writing, so there is no
        // answer to check.
        const Answer answer = exchange(sim.port(), bytes, statusLine.isEmpty());
        if (!statusLine.isEmpty()) {
            QCOMPARE(answer.statusLine(), statusLine);
            QVERIFY(!answer.body().isEmpty());
            QCOMPARE(answer.header("Content-Length").toLongLong(), answer.body().size());
            QVERIFY(answer.closedByServer);
        }

        // The point of every row: an ordinary request on a new connection still works after the
        // bad one.
        const Answer after = get(sim.port(), "/listusers");
        QCOMPARE(after.statusLine(), QByteArray("HTTP/1.0 200 OK"));
        const XmlReply list = readXml(after.body());
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        QVERIFY(sim.isRunning());
    }

    // The exit code is 0 for information the user asked for and 2 for arguments that are refused.
    // The output text must name the option or argument concerned.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--tick-ms");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QByteArray(VARNEL_VERSION);
        QTest::newRow("listen without port")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")} << 2
            << QByteArray("--listen");
        // One above the highest port number, 65535.
        QTest::newRow("port too big")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:65536")} << 2
            << QByteArray("--listen");
        QTest::newRow("not an address")
            << QStringList{QStringLiteral("--listen"), QStringLiteral("localhst:1")} << 2
            << QByteArray("--listen");
        QTest::newRow("negative rate")
            << QStringList{QStringLiteral("--rate"), QStringLiteral("-5")} << 2 << QByteArray("--rate");
        QTest::newRow("zero tick") << QStringList{QStringLiteral("--tick-ms"), QStringLiteral("0")} << 2
                                   << QByteArray("--tick-ms");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2 << QByteArray("bogus");
        QTest::newRow("stray argument") << QStringList{QStringLiteral("extra")} << 2 << QByteArray("extra");
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QProcess process;
        // With the channels merged, the test finds the text whether it went to standard output or
        // to standard error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(simPath(), args);
        QVERIFY(process.waitForStarted(10000));
        // A bad argument that was accepted would leave the simulator serving for good; the kill
        // turns that into a failure instead of a hang.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            QFAIL("the simulator did not exit");
        }
        const QByteArray text = process.readAll();
        // Checked first because an exit code means something only after a normal exit, not after a
        // crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY2(text.contains(output), text.constData());
    }

    void refusesAPortInUse()
    {
        // Holds its port for the whole test, so the second process asks for an address that is
        // certainly taken.
        RunningSim first;
        QVERIFY2(first.port() != 0, first.firstLine().constData());
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(simPath(),
                     {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(first.port())});
        QVERIFY(second.waitForStarted(10000));
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            QFAIL("the second simulator did not exit");
        }
        // 1 and not 2: the arguments are valid, but the port cannot be had.
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAll().contains("cannot listen"));
        QVERIFY(first.isRunning());
    }
};

// Gives the tests a QCoreApplication without any GUI. The moc output is included after it because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRouterSim)
#include "tst_router_sim.moc"
