/*
 * Requests documents of sizes around 64 KiB from a real listener and compares the received bytes
 * with the file. Before each test a new program folder and a listener on a free loopback port are
 * made. One test sends three requests at once on a kept connection, so that a wrong length in one
 * answer would spoil the next; the other checks that the connection ends after an answer without
 * keep-alive.
 */
#include "platform/http/HttpListener.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QHostAddress>
#include <QTest>

#include <memory>

using namespace varnel;
using varnel::test::HttpProbe;

namespace {

// The pattern repeats after 251 bytes, a prime, so it does not line up with block sizes: offset 0
// holds 0, while offset 65536 holds 25 * 13 % 251 = 74. A block sent twice, left out or shifted
// therefore shows.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 13 % 251);
    return bytes;
}

// Expects a complete head in the answer; without a blank line indexOf() gives -1 and the cut falls
// at byte 3.
QByteArray bodyOf(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray headOf(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n\r\n") + 4);
}

} // namespace

// Small documents go out with their head in one piece, larger ones by sendfile after it: either way the
// answer is the same bytes, and the connection goes on with the next request.
class TestHttpDocumentSizes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempProgramDir> m_dir;
    std::unique_ptr<HttpListener> m_listener;

private slots:
    void init()
    {
        m_dir = std::make_unique<test::TempProgramDir>();
        m_dir->writeFile(QStringLiteral("www/next.txt"), "next\n");
        m_listener = std::make_unique<HttpListener>();
        m_listener->setDocDir(m_dir->wwwPath());
        QVERIFY2(m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(m_listener->errorString()));
    }

    void cleanup()
    {
        // The listener goes before the folder it serves from.
        m_listener.reset();
        m_dir.reset();
    }

    void sameAnswerAtEverySize_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QByteArray>("version");
        const qsizetype bound = 64 * 1024;
        // The sizes just below, at and just above 64 KiB catch an answer that goes wrong by one
        // byte where the way of sending changes.
        for (const qsizetype size : {qsizetype(1), qsizetype(1500), bound - 1, bound, bound + 1, 3 * bound}) {
            QTest::addRow("%lld bytes, 1.1", static_cast<long long>(size)) << size << QByteArray("HTTP/1.1");
            QTest::addRow("%lld bytes, 1.0", static_cast<long long>(size)) << size << QByteArray("HTTP/1.0");
        }
    }

    void sameAnswerAtEverySize()
    {
        QFETCH(qsizetype, size);
        QFETCH(QByteArray, version);
        const QByteArray document = patterned(size);
        m_dir->writeFile(QStringLiteral("www/doc.bin"), document);

        HttpProbe client(m_listener->serverPort());
        // Starts with the blank that ends the target, so that it can follow a method and path
        // directly.
        const QByteArray keep = ' ' + version + "\r\nConnection: keep-alive\r\n\r\n";
        client.send("GET /doc.bin" + keep + "HEAD /doc.bin" + keep + "GET /next.txt" + keep);
        const QByteArray answer = client.takeAnswer();
        QVERIFY(answer.startsWith(version + " 200 OK\r\nContent-Type: application/octet-stream\r\n"));
        QVERIFY(answer.contains("\r\nContent-Length: " + QByteArray::number(size) + "\r\n"));
        QVERIFY(answer.contains("\r\nConnection: Keep-Alive\r\n\r\n"));
        QVERIFY(bodyOf(answer) == document);
        // The HEAD answer must equal the head of the GET answer byte for byte, including the
        // length of a body that does not follow. The argument true tells the probe not to wait for
        // that body.
        QCOMPARE(client.takeAnswer(true), headOf(answer));
        QCOMPARE(bodyOf(client.takeAnswer()), QByteArray("next\n"));
    }

    void closesAfterADocumentWithoutKeepAlive_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("one piece") << qsizetype(100);
        QTest::newRow("sendfile") << qsizetype(200 * 1024);
    }

    void closesAfterADocumentWithoutKeepAlive()
    {
        QFETCH(qsizetype, size);
        const QByteArray document = patterned(size);
        m_dir->writeFile(QStringLiteral("www/doc.bin"), document);
        HttpProbe client(m_listener->serverPort());
        // The second request is already on its way when the first is answered, so the listener has
        // to drop it instead of finding nothing to read.
        client.send("GET /doc.bin HTTP/1.0\r\n\r\nGET /next.txt HTTP/1.0\r\n\r\n");
        QVERIFY(client.waitClosed());
        const QByteArray received = client.pending();
        QVERIFY(received.contains("\r\nConnection: Close\r\n\r\n"));
        // Only the first request is answered: the connection ends after it.
        QVERIFY(bodyOf(received) == document);
    }
};

QTEST_GUILESS_MAIN(TestHttpDocumentSizes)
#include "tst_httpdocumentsizes.moc"
