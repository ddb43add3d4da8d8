/*
 * Pins how values are read out of a raw query string and how passwords are starred out of it. One
 * table of queries serves both the single lookup and the lookup of several names at once, and the
 * second is also compared with the first name by name. A separate table covers the masking, which
 * has to agree with the lookup on where a value ends. The functions are called directly, with no
 * server or shared state.
 */
#include "portal/QueryValue.h"

#include <QTest>

#include <array>

using namespace varnel;

class TestQueryValue : public QObject
{
    Q_OBJECT

private slots:
    // Rows added here run twice, since getQueryValuesTogether uses the same table. An absent name
    // and an empty value both give an empty result, so callers cannot tell them apart.
    void getQueryValue_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray redirect("mac=AA%3ABB%3acc&device=My+Phone&ip=");
        QTest::newRow("escapes either case") << redirect << QByteArray("mac") << QByteArray("AA:BB:cc");
        QTest::newRow("plus is blank") << redirect << QByteArray("device") << QByteArray("My Phone");
        QTest::newRow("empty value") << redirect << QByteArray("ip") << QByteArray();
        QTest::newRow("absent") << redirect << QByteArray("identity") << QByteArray();
        QTest::newRow("escaped plus") << QByteArray("a=1%2B1") << QByteArray("a") << QByteArray("1+1");
        QTest::newRow("name case ignored") << QByteArray("MAC=x") << QByteArray("mac") << QByteArray("x");
        QTest::newRow("first wins") << QByteArray("mac=1&mac=2") << QByteArray("mac") << QByteArray("1");
        // A name runs up to the next equals sign, even across an ampersand. Here the first name is
        // flag&mac with value 1, so mac is not found, while ip after the next ampersand is read
        // normally.
        QTest::newRow("pair without = hides next")
            << QByteArray("flag&mac=1&ip=2") << QByteArray("mac") << QByteArray();
        QTest::newRow("... but not the one after")
            << QByteArray("flag&mac=1&ip=2") << QByteArray("ip") << QByteArray("2");
        QTest::newRow("run-on name matches whole")
            << QByteArray("flag&mac=1") << QByteArray("flag&mac") << QByteArray("1");
        // Names are compared in their escaped form, ignoring ASCII case: %2D matches %2d but not a
        // hyphen.
        QTest::newRow("names not decoded")
            << QByteArray("link%2Dorig=x") << QByteArray("link-orig") << QByteArray();
        QTest::newRow("encoded name asked as is")
            << QByteArray("link%2Dorig=x") << QByteArray("link%2dorig") << QByteArray("x");
        QTest::newRow("only ascii folds") << QByteArray("\xc9=x") << QByteArray("\xe9") << QByteArray();
        QTest::newRow("name prefix no match")
            << QByteArray("macaddr=1&mac=2") << QByteArray("mac") << QByteArray("2");
        // An escape takes two characters whatever they are. With no usable digit it gives byte 0,
        // and the y after it is kept. The explicit length is needed because a plain literal would
        // end at that byte.
        QTest::newRow("non-hex letters give byte 0")
            << QByteArray("a=x%zzy") << QByteArray("a") << QByteArray("x\0y", 3);
        QTest::newRow("blank then digit") << QByteArray("a=% 7") << QByteArray("a") << QByteArray("\x07");
        // The 4 counts and the g is used up without adding anything, so the result is byte 4
        // followed by the exclamation mark.
        QTest::newRow("digit then non-hex") << QByteArray("a=%4g!") << QByteArray("a") << QByteArray("\x04!");
        QTest::newRow("two blanks") << QByteArray("a=%  z") << QByteArray("a") << QByteArray("\0z", 2);
        QTest::newRow("high byte") << QByteArray("a=%e9") << QByteArray("a") << QByteArray("\xe9");
        // An ampersand ends the value even in the middle of an escape, and the unfinished escape
        // stays as text: %4 remains two characters. This keeps the next pair readable, as the rows
        // after it check.
        QTest::newRow("escape ends at & after a digit")
            << QByteArray("a=%4&b=1") << QByteArray("a") << QByteArray("%4");
        QTest::newRow("pair after an escape cut by &")
            << QByteArray("a=%4&b=1") << QByteArray("b") << QByteArray("1");
        QTest::newRow("escape ends at &")
            << QByteArray("mac=%&userpass=PW") << QByteArray("mac") << QByteArray("%");
        QTest::newRow("password after a bare %")
            << QByteArray("mac=%&userpass=PW") << QByteArray("userpass") << QByteArray("PW");
        QTest::newRow("%& at the end") << QByteArray("a=x%&") << QByteArray("a") << QByteArray("x%");
        // At the end of the query the rule differs from the ampersand case: the unfinished escape
        // is decoded with what is there, so %4 gives byte 4 and a bare percent sign gives byte 0.
        QTest::newRow("cut short one digit") << QByteArray("a=x%4") << QByteArray("a") << QByteArray("x\x04");
        QTest::newRow("cut short bare %") << QByteArray("a=x%") << QByteArray("a") << QByteArray("x\0", 2);
        QTest::newRow("cut short blank") << QByteArray("a=% ") << QByteArray("a") << QByteArray("\0", 1);
        QTest::newRow("cut short non-hex") << QByteArray("a=%g") << QByteArray("a") << QByteArray("\0", 1);
        QTest::newRow("name at end without =") << QByteArray("b=1&mac") << QByteArray("mac") << QByteArray();
        QTest::newRow("empty query") << QByteArray() << QByteArray("mac") << QByteArray();
        QTest::newRow("value keeps =") << QByteArray("a=b=c&d=e") << QByteArray("a") << QByteArray("b=c");
        QTest::newRow("value with = hides nothing after &")
            << QByteArray("a=b=c&d=e") << QByteArray("d") << QByteArray("e");
        // This row and the next hold one kind of special character each, behind 40 plain bytes, so
        // a scan that looks for just the plus or just the percent sign would fail one of them.
        QTest::newRow("long value, plus only")
            << "a=" + QByteArray(40, 'x') + "+y" << QByteArray("a") << QByteArray(40, 'x') + " y";
        QTest::newRow("long value, escape only")
            << "a=" + QByteArray(40, 'x') + "%41" << QByteArray("a") << QByteArray(40, 'x') + "A";
        QTest::newRow("not trimmed") << QByteArray("u=+x+") << QByteArray("u") << QByteArray(" x ");
    }
    void getQueryValue()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        QCOMPARE(GetQueryValue(query, name), expected);
    }

    // Asked together, each name gets what it gets alone, odd queries included; a name may be asked twice.
    void getQueryValuesTogether_data() { getQueryValue_data(); }
    void getQueryValuesTogether()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        // The row's name stands at two positions among fixed names, and may equal one of them.
        // Both positions must receive the value, so a match must not stop at the first slot.
        const std::array<QByteArrayView, 6> names{"mac", name, "a", "ip", name, "b"};
        std::array<QByteArrayView, 6> views;
        // Filled with junk beforehand, so a slot left untouched for an absent name would be
        // noticed.
        views.fill("stale");
        QByteArray decoded("stale");
        GetQueryValueViews(query, names, views, decoded);
        QCOMPARE(views[1], expected);
        QCOMPARE(views[4], expected);
        for (std::size_t i = 0; i < names.size(); ++i)
            QCOMPARE(views[i], GetQueryValue(query, names[i]));
    }

    void getQueryValuesInOnePass()
    {
        const std::array<QByteArrayView, 5> names{"mac", "ip", "device", "identity", "link-orig"};
        // Mixes the odd cases: names out of order, IP in capitals and given twice, and a mac
        // swallowed by flag. The first pair really named mac is the later one, so 2:3 is expected
        // and not hidden; for ip the first value wins over 3.
        const QByteArray query =
            "link-orig=http%3A%2F%2Fx&IP=127.0.0.1&flag&mac=hidden&device=A+B&mac=2%3A3&ip=3";
        const std::array<QByteArray, 5> expected{"2:3", "127.0.0.1", "A B", QByteArray(), "http://x"};
        // Decoded values share one buffer, the others are views of the query.
        std::array<QByteArrayView, 5> views;
        // The views point into this buffer or into the query, so both must outlive them. Three
        // values are decoded here, and the earlier ones must stay valid as later ones are added.
        QByteArray decoded;
        GetQueryValueViews(query, names, views, decoded);
        for (std::size_t i = 0; i < names.size(); ++i)
            QCOMPARE(views[i], expected[i]);
        // The ip value needs no decoding, so its view must lie within the query's own bytes and
        // not in a copy.
        QVERIFY(views[1].data() >= query.constData() && views[1].data() < query.constData() + query.size());
    }

    // The text is cut at each ampersand, and a piece is masked when the part before its first
    // equals sign is userpass in any ASCII case. Everything else, empty pieces included, must come
    // out byte for byte.
    void maskUserPass_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("typed password") << QByteArray("userlogin=u1&userpass=secret&mac=1")
                                        << QByteArray("userlogin=u1&userpass=********&mac=1");
        QTest::newRow("empty password") << QByteArray("userpass=&x=1") << QByteArray("userpass=********&x=1");
        QTest::newRow("mixed case name") << QByteArray("UserPass=abc") << QByteArray("UserPass=********");
        QTest::newRow("several pieces") << QByteArray("userpass=a&userpass=bb&b=2")
                                        << QByteArray("userpass=********&userpass=********&b=2");
        QTest::newRow("everything after first =")
            << QByteArray("userpass=a=b") << QByteArray("userpass=********");
        // Without an equals sign the piece has no value to hide.
        QTest::newRow("without = kept") << QByteArray("userpass&x=1") << QByteArray("userpass&x=1");
        QTest::newRow("other names kept")
            << QByteArray("userpass2=a&xuserpass=b") << QByteArray("userpass2=a&xuserpass=b");
        QTest::newRow("empty pieces kept")
            << QByteArray("&&userpass=p&") << QByteArray("&&userpass=********&");
        // The value ends at the ampersand although an escape is open, just as in the lookup. The
        // password read from this query is the percent sign alone, and that is what gets masked.
        QTest::newRow("escape before an ampersand")
            << QByteArray("userpass=%&ecret&mac=1") << QByteArray("userpass=********&ecret&mac=1");
        QTest::newRow("escape inside the value")
            << QByteArray("userpass=ab%2&x&mac=1") << QByteArray("userpass=********&x&mac=1");
        QTest::newRow("escape cut short") << QByteArray("USERPASS=%&%") << QByteArray("USERPASS=********&%");
        // If the open escape swallowed the ampersand, userpass would count as part of the mac
        // value and PW would stay readable.
        QTest::newRow("password after an escape of another value")
            << QByteArray("mac=%&userpass=PW&userlogin=USER6")
            << QByteArray("mac=%&userpass=********&userlogin=USER6");
        QTest::newRow("escaped password") << QByteArray("userpass=p%41ss") << QByteArray("userpass=********");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void maskUserPass()
    {
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, expected);
        // Qualified because the test slot of the same name hides the function.
        QCOMPARE(varnel::maskUserPass(params), expected);
    }
};

QTEST_GUILESS_MAIN(TestQueryValue)
#include "tst_queryvalue.moc"
