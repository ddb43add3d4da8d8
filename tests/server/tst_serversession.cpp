/*
 * Checks three things ServerSession offers to its callers: the one-line summary of a finding, the
 * saved JSON report and the lookup of check names. The summary and the lookup are called without a
 * session; only the report test builds one, from options that point into a temporary folder.
 */
#include "checks/Finding.h"
#include "server/ServerSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;

class TestServerSession : public QObject
{
    Q_OBJECT

private slots:
    // The summary line takes outside text as it is: a "%N" in it is never filled again.
    void summaryLineKeepsOutsideText_data()
    {
        QTest::addColumn<QString>("evidence");
        QTest::newRow("plain") << QStringLiteral("\"Logged in\" is none of the texts");
        // If the line were built with chained QString::arg() calls, a later call would replace
        // these markers with its own value.
        QTest::newRow("router status %1 %2 %7") << QStringLiteral("\"%1 %2 %7\" is none of the texts");
        // QString::arg() reads at most two digits after the percent sign, so %999 would count as
        // marker 99 followed by a 9.
        QTest::newRow("browser ip %1%999") << QStringLiteral("192.0.2.1 is listed with IP %1%999");
        QTest::newRow("percent at the end") << QStringLiteral("100%");
    }
    void summaryLineKeepsOutsideText()
    {
        QFETCH(QString, evidence);
        Finding f;
        f.verdict = Verdict::Warning;
        f.check = "status-text";
        f.call = "adduser";
        f.callNumber = 12;
        f.time = QDateTime(QDate(2026, 12, 25), QTime(18, 22, 56, 123), Qt::UTC);
        f.evidence = evidence;
        f.responseLine = 345;
        // The expected text is joined with + and not with arg(), so the evidence cannot be altered
        // on the expecting side either. The time must keep its milliseconds (.123) and end in Z
        // for UTC.
        QCOMPARE(ServerSession::summaryLine(f), QStringLiteral("warning status-text adduser #12 at "
                                                               "2026-12-25T18:22:56.123Z: ") +
                                                    evidence + QStringLiteral(" (response log line 345)"));
    }

    // The window's "Save report" goes through the session: its report says which router was checked.
    void savedReportDescribesTheRun()
    {
        QTemporaryDir dir;
        SessionOptions options;
        options.dir = dir.path();
        options.routerUrl = QByteArrayLiteral("http://127.0.0.1:9");
        options.interval = 7;
        ServerSession session(options);
        const QString path = dir.filePath(QStringLiteral("saved.json"));
        // writeReport returns an error text, and an empty one means success.
        QCOMPARE(session.writeReport(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A missing "settings" key gives an empty object, so a malformed report fails the
        // comparisons below instead of crashing.
        const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object()[u"settings"].toObject();
        QCOMPARE(settings[u"routerUrl"].toString(), QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(settings[u"intervalSeconds"].toInt(), 7);
        // Same session and folder, but another file ending: this time an error text must come
        // back.
        QVERIFY(!session.writeReport(dir.filePath(QStringLiteral("saved.txt"))).isEmpty());
    }

    void knowsTheCheckNames()
    {
        for (const char* name : {"reply-received", "time-left", "logout-bandwidth", "redirects"})
            QVERIFY2(ServerSession::isCheckName(name), name);
        // Near misses: nothing, a mere beginning, a name with a suffix, a suffix alone and a
        // trailing space. The match must be exact, without trimming.
        for (const char* name : {"", "time", "time-left.listusers", "listusers", "time-left "})
            QVERIFY2(!ServerSession::isCheckName(name), name);
    }
};

QTEST_GUILESS_MAIN(TestServerSession)
#include "tst_serversession.moc"
