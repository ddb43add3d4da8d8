/*
 * Checks the byte-string helpers: trimming, ASCII case, strict integer parsing and conversion
 * between Windows-1252, UTF-8 and QString. The table tests pair a data slot with a slot of the
 * same stem that runs once per row; the others state their cases directly. Common to the text
 * helpers is that only ASCII gets special treatment, while bytes from 0x80 up pass through
 * unchanged.
 */
#include "platform/Text8.h"

#include <QTest>

using namespace varnel;

class TestText8 : public QObject
{
    Q_OBJECT

private slots:
    void trim8_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blanks") << QByteArray("  /platform  ") << QByteArray("/platform");
        // The length 8 takes in the literal's closing zero byte, so a zero at the end must be
        // trimmed like the other control bytes.
        QTest::newRow("controls") << QByteArray("\t\r\n\x01x\x1f ", 8) << QByteArray("x");
        QTest::newRow("inner kept") << QByteArray(" a b ") << QByteArray("a b");
        QTest::newRow("all blank") << QByteArray(" \t ") << QByteArray();
        QTest::newRow("high bytes kept") << QByteArray("\xa0x\xa0") << QByteArray("\xa0x\xa0");
    }
    void trim8()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // The slot has the same name as the function under test and would hide it, hence the
        // namespace.
        QCOMPARE(varnel::trim8(input), expected);
    }

    void asciiCase()
    {
        QCOMPARE(asciiUpper("Logged In \xe9"), QByteArray("LOGGED IN \xe9"));
        QVERIFY(asciiEqualsNoCase("/PLATFORM", "/platform"));
        QVERIFY(!asciiEqualsNoCase("/platform/", "/platform"));
        // These are the Windows-1252 capital and small e acute; case is ignored for ASCII letters
        // only.
        QVERIFY(!asciiEqualsNoCase("\xc9", "\xe9"));
        QVERIFY(bytesEqual("GET", QByteArray("GET")));
        QVERIFY(!bytesEqual("GET", "GEt"));
        QVERIFY(!bytesEqual("GE", "GET"));
        QVERIFY(bytesEqual(QByteArray(), ""));
        // Past eight bytes: a differing byte in either the word-wise part or the rest.
        QVERIFY(asciiEqualsNoCase("Transfer-Encoding:", "TRANSFER-encoding:"));
        QVERIFY(!asciiEqualsNoCase("Transfer-Encoding:", "Transfer_Encoding:"));
        QVERIFY(!asciiEqualsNoCase("Transfer-Encoding:", "Transfer-Encoding;"));
        // "@" (0x40) and "`" (0x60) differ only in bit 0x20, just as "A" and "a" do, but they are
        // no letters. Ignoring that bit for every byte would make these two equal.
        QVERIFY(!asciiEqualsNoCase("@ransfer-Encoding:", "`ransfer-Encoding:"));
    }

    void parseInt64_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QByteArray("1500") << true << qint64(1500);
        QTest::newRow("negative") << QByteArray("-500") << true << qint64(-500);
        QTest::newRow("plus") << QByteArray("+7") << true << qint64(7);
        QTest::newRow("max") << QByteArray("9223372036854775807") << true
                             << std::numeric_limits<qint64>::max();
        // The magnitude is one more than the largest qint64, so reading the digits as a positive
        // qint64 and negating afterwards would refuse this valid number.
        QTest::newRow("min") << QByteArray("-9223372036854775808") << true
                             << std::numeric_limits<qint64>::min();
        QTest::newRow("over max") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("letters") << QByteArray("12abc") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
        QTest::newRow("sign only") << QByteArray("-") << false << qint64(0);
        // Blanks are not skipped; a caller that allows them has to trim first.
        QTest::newRow("blank") << QByteArray(" 1") << false << qint64(0);
        QTest::newRow("hex") << QByteArray("0x10") << false << qint64(0);
    }
    void parseInt64()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const auto parsed = varnel::parseInt64(input);
        QCOMPARE(parsed.has_value(), ok);
        // The value column of a refused row is only a filler and is not compared.
        if (ok)
            QCOMPARE(*parsed, value);
    }

    void parseNarrow()
    {
        QCOMPARE(parseInt32("-2147483648").value_or(0), std::numeric_limits<qint32>::min());
        QVERIFY(!parseInt32("2147483648"));
        QCOMPARE(parseUInt32("4294967295").value_or(0), 4294967295u);
        QVERIFY(!parseUInt32("4294967296"));
        QVERIFY(!parseUInt32("-1"));
        // The unsigned parser takes no sign at all, while parseInt64 accepts "+7".
        QVERIFY(!parseUInt32("+1"));
    }

    void windows1252()
    {
        QCOMPARE(windows1252FromCodePoint(U'\u00e9').value_or(0), '\xe9');
        QCOMPARE(windows1252FromCodePoint(U'\u20ac').value_or(0), '\x80');
        QVERIFY(!windows1252FromCodePoint(U'\u0100'));
        // Byte 0x80 is the euro sign in Windows-1252, so the control character U+0080 has no byte
        // to go to.
        QVERIFY(!windows1252FromCodePoint(U'\u0080'));
        QCOMPARE(fromWindows1252("\x80\xe9"), QString::fromUtf8("\u20ac\u00e9"));
        QCOMPARE(decodeForDisplay("caf\xc3\xa9"), QString::fromUtf8("caf\u00e9"));
        // A lone 0xE9 at the end is not valid UTF-8, so the text is read as Windows-1252 and shows
        // the same word as the line above.
        QCOMPARE(decodeForDisplay("caf\xe9"), QString::fromUtf8("caf\u00e9"));
    }
};

QTEST_GUILESS_MAIN(TestText8)
#include "tst_text8.moc"
