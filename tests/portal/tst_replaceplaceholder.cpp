/*
 * Checks the filling of placeholders in a page and the HTML escaping of values. Hand-written rows
 * fix the expected results; random pages and all pairs of single bytes are then compared with a
 * slow reference that upper-cases both texts. Pages are bytes in Windows-1252, and matching
 * ignores case by that character set, while bytes outside a match must come through unchanged.
 */
#include "platform/Text8.h"
#include "portal/ReplacePlaceholder.h"

#include <QRandomGenerator>
#include <QTest>

using namespace varnel;

namespace {

// A slow, literal reference: UTF-16 copies upper-cased unit by unit, searched in turn.
QByteArray referenceReplace(const QByteArray& page, const QByteArray& placeholder, const QByteArray& value)
{
    const auto upper = [](const QByteArray& text) {
        QString result = fromWindows1252(text);
        // Upper-casing unit by unit keeps the length. Upper-casing the whole string would turn ß
        // into SS and shift all later positions, which are used below to cut the original bytes.
        for (QChar& unit : result)
            unit = unit.toUpper();
        return result;
    };
    const QString search = upper(page);
    const QString wanted = upper(placeholder);
    // An empty placeholder would be found at the current position again and again without moving
    // on, so the loop would not end.
    if (wanted.isEmpty())
        return page;
    QByteArray result;
    qsizetype pos = 0;
    while (pos < search.size()) {
        const qsizetype hit = search.indexOf(wanted, pos);
        if (hit < 0)
            break;
        // Text before the hit is copied from the page itself, not from the upper-cased copy. The
        // search goes on behind the hit in the page, so an inserted value is not searched.
        result += page.mid(pos, hit - pos) + value;
        pos = hit + wanted.size();
    }
    return result + page.mid(pos);
}

} // namespace

class TestReplacePlaceholder : public QObject
{
    Q_OBJECT

private slots:
    void replace_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("placeholder");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("one") << QByteArray("a %mac% b") << QByteArray("%mac%") << QByteArray("V")
                             << QByteArray("a V b");
        QTest::newRow("capitals and first capital")
            << QByteArray("<%LOGIN%|%Login%|%login%>") << QByteArray("%login%") << QByteArray("/l")
            << QByteArray("</l|/l|/l>");
        QTest::newRow("placeholder given in capitals")
            << QByteArray("x%mac%") << QByteArray("%MAC%") << QByteArray("V") << QByteArray("xV");
        // The first match uses up bytes 0 to 4, including the percent sign in the middle. What
        // remains is mac% without an opening sign, so it stays.
        QTest::newRow("no overlap, left to right")
            << QByteArray("%mac%mac%") << QByteArray("%mac%") << QByteArray("V") << QByteArray("Vmac%");
        QTest::newRow("adjacent") << QByteArray("%ip%%ip%") << QByteArray("%ip%") << QByteArray("1")
                                  << QByteArray("11");
        QTest::newRow("value not searched again") << QByteArray("[%mac%]") << QByteArray("%mac%")
                                                  << QByteArray("%mac%%MAC%") << QByteArray("[%mac%%MAC%]");
        // The first hit leaves a percent sign, followed by mac% from the page. Together they spell
        // the placeholder in the output, yet must not be replaced; the second hit, at byte 9, adds
        // the last percent sign.
        QTest::newRow("value joins next text")
            << QByteArray("%mac%mac%%mac%") << QByteArray("%mac%") << QByteArray("%") << QByteArray("%mac%%");
        QTest::newRow("empty value removes")
            << QByteArray("a#error-message#b#ERROR-MESSAGE#") << QByteArray("#error-message#") << QByteArray()
            << QByteArray("ab");
        QTest::newRow("absent") << QByteArray("no marker %ma% here") << QByteArray("%mac%") << QByteArray("V")
                                << QByteArray("no marker %ma% here");
        QTest::newRow("cut at end") << QByteArray("x%mac") << QByteArray("%mac%") << QByteArray("V")
                                    << QByteArray("x%mac");
        QTest::newRow("empty page") << QByteArray() << QByteArray("%mac%") << QByteArray("V") << QByteArray();
        QTest::newRow("whole page") << QByteArray("%Mac%") << QByteArray("%mac%") << QByteArray("V")
                                    << QByteArray("V");
        QTest::newRow("empty placeholder")
            << QByteArray("abc") << QByteArray() << QByteArray("V") << QByteArray("abc");
        // The lengths are given because of the zero byte: 7 bytes in, 4 bytes out. The value is a
        // byte with no character assigned in Windows-1252 and must still be inserted as it is.
        QTest::newRow("page bytes kept") << QByteArray("\xe9\0%ip%\xff", 7) << QByteArray("%ip%")
                                         << QByteArray("\x81") << QByteArray("\xe9\0\x81\xff", 4);
        // The page grows from 11 to 302 bytes, so an in-place version has to make room without
        // overwriting text it has yet to read.
        QTest::newRow("longer value grows")
            << QByteArray("%u%-%u%-%u%") << QByteArray("%u%") << QByteArray(100, 'x')
            << QByteArray(100, 'x') + '-' + QByteArray(100, 'x') + '-' + QByteArray(100, 'x');
        // Windows-1252 upper-casing: é/É, š/Š and ÿ/Ÿ pair up; µ and ß only match themselves.
        QTest::newRow("1252 letters fold") << QByteArray("\xc9\x8a\x9f|") << QByteArray("\xe9\x9a\xff")
                                           << QByteArray("V") << QByteArray("V|");
        QTest::newRow("1252 first letter folds")
            << QByteArray("a\xc9t\xe9t") << QByteArray("\xe9t") << QByteArray("V") << QByteArray("aVV");
        QTest::newRow("no fold onto ascii")
            << QByteArray("\xb5 \xdf") << QByteArray("M SS") << QByteArray("V") << QByteArray("\xb5 \xdf");
        // These two bytes differ by 0x20, just like a capital and its small letter, so folding by
        // that bit alone would match them wrongly.
        QTest::newRow("division sign is no letter")
            << QByteArray("\xd7") << QByteArray("\xf7") << QByteArray("V") << QByteArray("\xd7");
    }
    void replace()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, placeholder);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(ReplacePlaceholder(page, placeholder, value), expected);

        // The copying and the in-place function must give the same result, so both run on the row.
        // The second one works on its own copy, which leaves the row's page intact.
        QByteArray inPlace = page;
        replacePlaceholderIn(inPlace, placeholder, value);
        QCOMPARE(inPlace, expected);
    }

    // Random pages over the placeholder's letters in both cases, delimiters and every other byte.
    void matchesStatedRule()
    {
        // The seed is fixed, so each run builds the same pages and a failure can be repeated.
        QRandomGenerator random(20240611);
        const QByteArray placeholders[] = {"%mac%", "#error-message#", "\xe9t\xff", "%%", "\xb5\xdf"};
        // Each of the five placeholders gets 800 rounds. As 3 and 5 share no factor, each one
        // meets both empty and non-empty values.
        for (int round = 0; round < 4000; ++round) {
            const QByteArray& placeholder = placeholders[round % std::size(placeholders)];
            const QByteArray upperPlaceholder = asciiUpper(placeholder);
            QByteArray page;
            const int length = random.bounded(40);
            for (int i = 0; i < length; ++i) {
                // Of ten picks, three add the whole placeholder, three a single byte of it, two a
                // byte of its upper-cased form and two a random byte. This gives many near misses
                // and overlaps. The length counts picks, not bytes, and may be 0.
                const int pick = random.bounded(10);
                const qsizetype at = random.bounded(placeholder.size());
                if (pick < 3)
                    page += placeholder;
                else if (pick < 6)
                    page += placeholder[at];
                else if (pick < 8)
                    page += upperPlaceholder[at];
                else
                    page += static_cast<char>(random.bounded(256));
            }
            // Up to five bytes from the start of the page, so the value may be a piece of the
            // placeholder or, for %mac%, all of it. That tests that inserted text is not searched
            // again.
            const QByteArray value = round % 3 == 0 ? QByteArray() : page.left(random.bounded(6));
            QCOMPARE(ReplacePlaceholder(page, placeholder, value),
                     referenceReplace(page, placeholder, value));
        }
    }

    // Every byte against every byte: the folding agrees with Unicode upper-casing of Windows-1252.
    void everyBytePair()
    {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                // Built from a count and a character, so that byte 0 also makes a page of one
                // byte.
                const QByteArray page(1, static_cast<char>(a));
                const QByteArray placeholder(1, static_cast<char>(b));
                QCOMPARE(ReplacePlaceholder(page, placeholder, "V"),
                         referenceReplace(page, placeholder, "V"));
            }
        }
    }

    // Both kinds of quotes become numeric references, which lets a value stand inside a quoted
    // attribute. The ampersands added by the escaping must not be escaped in turn: a single <
    // gives &lt; and not &amp;lt;.
    void htmlEscape_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all five") << QByteArray("<a href=\"x\">'&'</a>")
                                  << QByteArray("&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
        // Text that already looks like an entity gets no special treatment, so the browser shows
        // the value exactly as it was given.
        QTest::newRow("entity escaped again") << QByteArray("&amp;") << QByteArray("&amp;amp;");
        QTest::newRow("plain and high bytes")
            << QByteArray("My Phone \xe9\x80") << QByteArray("My Phone \xe9\x80");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void htmlEscape()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(varnel::htmlEscape(value), expected);
    }
};

QTEST_GUILESS_MAIN(TestReplacePlaceholder)
#include "tst_replaceplaceholder.moc"
