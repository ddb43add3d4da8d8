/*
 * Checks the XML scanner by running it over short inputs and comparing what it delivers. One
 * helper turns each part into a labelled string, which tests how markup is divided; the other
 * keeps only the texts, which tests white space, references and conversion to Windows-1252. The
 * scanner is driven by calling next until EndOfInput, and name or text is read for the current
 * part before the next call. Damaged or cut input is expected to give parts as well, not an error.
 * The last test scans each prefix of one reply from a buffer of exactly that size.
 */
#include "platform/XmlScanner.h"

#include <QTest>

#include <cstring>
#include <memory>

using namespace varnel;

namespace {

// Every part the scanner delivers, written as "kind:name-or-text".
QByteArrayList scanAll(QByteArrayView input)
{
    QByteArrayList parts;
    XmlScanner scanner(input);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        switch (part) {
        case XmlScanner::Part::Prolog:
            // For a prolog, text gives the declared encoding, which is empty if none is declared.
            parts << "prolog:" + scanner.text().toByteArray();
            break;
        case XmlScanner::Part::ProcessingInstruction:
            parts << QByteArray("pi");
            break;
        case XmlScanner::Part::Comment:
            parts << QByteArray("comment");
            break;
        case XmlScanner::Part::DocumentType:
            parts << QByteArray("doctype");
            break;
        case XmlScanner::Part::Declaration:
            parts << QByteArray("declaration");
            break;
        case XmlScanner::Part::CData:
            parts << "cdata:" + scanner.text().toByteArray();
            break;
        case XmlScanner::Part::EndTag:
            parts << "end:" + scanner.name().toByteArray();
            break;
        case XmlScanner::Part::EmptyElementTag:
            parts << "empty:" + scanner.name().toByteArray();
            break;
        case XmlScanner::Part::StartTag:
            parts << "start:" + scanner.name().toByteArray();
            break;
        case XmlScanner::Part::Text:
            parts << "text:" + scanner.text().toByteArray();
            break;
        // The loop condition ends before this case is reached; it only completes the list of
        // parts.
        case XmlScanner::Part::EndOfInput:
            break;
        }
    }
    return parts;
}

// The texts alone, for the conversion cases.
QByteArrayList textsOf(QByteArrayView input)
{
    QByteArrayList texts;
    XmlScanner scanner(input);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        // CDATA is a part of its own and is left out here, as are tags and comments.
        if (part == XmlScanner::Part::Text)
            texts << scanner.text().toByteArray();
    }
    return texts;
}

} // namespace

class TestXmlScanner : public QObject
{
    Q_OBJECT

private slots:
    void parts_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("empty") << QByteArray() << QByteArrayList();
        QTest::newRow("element") << QByteArray("<a>x</a>") << QByteArrayList{"start:a", "text:x", "end:a"};
        QTest::newRow("white space between tags is no part")
            << QByteArray("<a>\r\n  <b/>\n\t</a>\n") << QByteArrayList{"start:a", "empty:b", "end:a"};
        // A ">" inside quotes does not end the tag, and a "/" makes an empty element only when it
        // stands outside quotes right before the ">".
        QTest::newRow("quoted > and / in attributes")
            << QByteArray("<a href=\"x>y\" c='/'>t</a><b c = \"/\"/>")
            << QByteArrayList{"start:a", "text:t", "end:a", "empty:b"};
        // A quote opens a value only after "=". Otherwise the apostrophe would swallow the ">" and
        // everything behind it.
        QTest::newRow("stray apostrophe opens no value")
            << QByteArray("<a don't>t</a>") << QByteArrayList{"start:a", "text:t", "end:a"};
        QTest::newRow("name ends at tab, CR, LF and slash")
            << QByteArray("<a\tx='1'><b\r\n/><c/></a\n>")
            << QByteArrayList{"start:a", "empty:b", "empty:c", "end:a"};
        // Names keep their bytes, here the two UTF-8 bytes of e acute, whereas texts are converted
        // to Windows-1252.
        QTest::newRow("names byte for byte")
            << QByteArray("<x:Status>s</x:Status><\xC3\xA9>")
            << QByteArrayList{"start:x:Status", "text:s", "end:x:Status", "start:\xC3\xA9"};
        QTest::newRow("prolog with encoding")
            << QByteArray("<?xml version=\"1.0\" encoding='iso-8859-1' ?><a/>")
            << QByteArrayList{"prolog:iso-8859-1", "empty:a"};
        QTest::newRow("prolog without encoding")
            << QByteArray("<?xml\tversion=\"1.0\"?><a/>") << QByteArrayList{"prolog:", "empty:a"};
        // Only "xml" followed by white space makes a prolog; a longer name, or a "?" straight
        // after it, gives an ordinary processing instruction.
        QTest::newRow("processing instructions")
            << QByteArray("<?xml-stylesheet href='a'?><?xml?><a/>") << QByteArrayList{"pi", "pi", "empty:a"};
        QTest::newRow("comment hides markup") << QByteArray("<a><!-- <b>no</b> -->x</a>")
                                              << QByteArrayList{"start:a", "comment", "text:x", "end:a"};
        // Each piece is trimmed by itself, so the blank before "In" is lost and joining the pieces
        // would give "LoggedIn".
        QTest::newRow("text split by a comment")
            << QByteArray("<a>Logged<!--c--> In</a>")
            << QByteArrayList{"start:a", "text:Logged", "comment", "text:In", "end:a"};
        // CDATA is neither trimmed nor normalised, and its references stay as written.
        QTest::newRow("cdata is raw") << QByteArray("<a><![CDATA[ <b>&amp; ]]></a>")
                                      << QByteArrayList{"start:a", "cdata: <b>&amp; ", "end:a"};
        // The subset has "]" and ">" inside a comment, a quoted value and a processing
        // instruction, and none of these may end the doctype. The declared entity is not applied:
        // its reference gives just the name "e", and no file is opened.
        QTest::newRow("doctype with internal subset")
            << QByteArray("<!DOCTYPE r [\n<!ENTITY e SYSTEM \"file:///etc/passwd\">\n<!-- ] > -->\n"
                          "<!ATTLIST r b CDATA \"]>\"><?p ]>?>\n]><r>&e;</r>")
            << QByteArrayList{"doctype", "start:r", "text:e", "end:r"};
        QTest::newRow("doctype of an html page")
            << QByteArray("<!doctype html><p>x") << QByteArrayList{"doctype", "start:p", "text:x"};
        QTest::newRow("other declaration")
            << QByteArray("<!ELEMENT a ANY><a>") << QByteArrayList{"declaration", "start:a"};
        // A "<" opens a tag only if no white space follows. The tab behind the second one becomes
        // a single blank, like other white space in texts.
        QTest::newRow("less-than with a blank stays text")
            << QByteArray("<a>1 < 2 <\t3</a>") << QByteArrayList{"start:a", "text:1 < 2 < 3", "end:a"};
        QTest::newRow("less-than at the end stays text")
            << QByteArray("<a>x <") << QByteArrayList{"start:a", "text:x <"};
        QTest::newRow("tag without a name")
            << QByteArray("<a><>x</>") << QByteArrayList{"start:a", "start:", "text:x", "end:"};
        // The long first text is followed by shorter ones, so bytes left over from it would show
        // up in "<" or "z".
        QTest::newRow("buffer reused for shorter texts")
            << QByteArray("<a> &amp;long  text </a><b>\t&lt;</b><c>  z </c>")
            << QByteArrayList{"start:a", "text:&long text", "end:a",  "start:b", "text:<",
                              "end:b",   "start:c",         "text:z", "end:c"};
        QTest::newRow("byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF<a>x</a>") << QByteArrayList{"start:a", "text:x", "end:a"};
        // QByteArrayLiteral keeps what follows the zero byte. A QByteArray built from the plain
        // literal would end there by itself, and the scanner's own stop would go untested.
        QTest::newRow("zero byte ends the input")
            << QByteArrayLiteral("<a>x\0<b>y</b>") << QByteArrayList{"start:a", "text:x"};
        QTest::newRow("zero byte first") << QByteArrayLiteral("\0<a>x</a>") << QByteArrayList();
        QTest::newRow("unterminated comment")
            << QByteArray("<a>x<!-- y <b>z") << QByteArrayList{"start:a", "text:x", "comment"};
        // The quote is never closed, so the value takes the rest of the input, and the tag is
        // still delivered with its name.
        QTest::newRow("unterminated tag")
            << QByteArray("<a>x<b c=\"1>2 <d>") << QByteArrayList{"start:a", "text:x", "start:b"};
        QTest::newRow("unterminated end tag")
            << QByteArray("<a>x</a") << QByteArrayList{"start:a", "text:x", "end:a"};
        // Without its terminator the section runs to the end of the input and takes the end tag
        // along as text.
        QTest::newRow("unterminated cdata")
            << QByteArray("<a><![CDATA[abc</a>") << QByteArrayList{"start:a", "cdata:abc</a>"};
        QTest::newRow("unterminated prolog")
            << QByteArray("<?xml version='1.0' encoding='latin1'") << QByteArrayList{"prolog:latin1"};
        QTest::newRow("unterminated doctype subset")
            << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\"><r>t</r>") << QByteArrayList{"doctype"};
        QTest::newRow("markup starters at the very end")
            << QByteArray("<a>x<!") << QByteArrayList{"start:a", "text:x", "declaration"};
    }
    void parts()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(scanAll(input), expected);
    }

    void texts_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("plain") << QByteArray("<a>Logged In</a>") << QByteArrayList{"Logged In"};
        QTest::newRow("normalised") << QByteArray("<a> \r\n Logged \r\n   In\t \r\n</a>")
                                    << QByteArrayList{"Logged In"};
        QTest::newRow("only white space") << QByteArray("<a> \t\r\n </a>") << QByteArrayList();
        QTest::newRow("predefined entities")
            << QByteArray("<a>&amp; &lt; &gt; &apos;&quot;</a>") << QByteArrayList{"& < > '\""};
        // Decimal 128 is the code point U+0080, not the Windows-1252 byte 0x80, so it has no
        // counterpart and gives the replacement 0xBF.
        QTest::newRow("decimal references")
            << QByteArray("<a>&#65;&#233;&#128;</a>") << QByteArrayList{"A\xE9\xBF"};
        QTest::newRow("hex references")
            << QByteArray("<a>&#x41;&#xe9;&#x20AC;&#x20ac;</a>") << QByteArrayList{"A\xE9\x80\x80"};
        // Omega, a surrogate, 1114112 (one past the last code point, 0x10FFFF) and a number too
        // long for an integer each give exactly one 0xBF.
        QTest::newRow("reference without Windows-1252 character")
            << QByteArray("<a>&#x3A9;&#xD800;&#1114112;&#99999999999999999999;</a>")
            << QByteArrayList{"\xBF\xBF\xBF\xBF"};
        // The expected text is split in two because a "b" right after \xBF would be read as
        // another hex digit.
        QTest::newRow("reference to zero") << QByteArray("<a>a&#0;b</a>")
                                           << QByteArrayList{"a\xBF"
                                                             "b"};
        // A reference whose number can't be read counts as white space, so "a&#12z;b" gives "a b".
        // The hex marker must be a small x.
        QTest::newRow("unreadable numbers")
            << QByteArray("<a>a&#12z;b&#;c&#x;d&#xG1;e&#X41;f</a>") << QByteArrayList{"a b c d e f"};
        QTest::newRow("unreadable number at an end is trimmed")
            << QByteArray("<a>&#q;a&#q;</a>") << QByteArrayList{"a"};
        // References are resolved before white space is normalised: line feed, tab and carriage
        // return in a row leave one blank, and blanks at the ends go.
        QTest::newRow("white space references are normalised")
            << QByteArray("<a>&#32;a&#10;&#9;&#x0D;b&#32;</a>") << QByteArrayList{"a b"};
        // An unknown name stands for itself, without "&" and ";", and is converted like the text
        // around it.
        QTest::newRow("other names give the name")
            << QByteArray("<a>&nbsp;x&e;&caf\xC3\xA9;</a>") << QByteArrayList{"nbspxecaf\xE9"};
        // A reference needs at least one character and a ";" with no blank before it; otherwise
        // the "&" stays as it is.
        QTest::newRow("ampersand starting no reference")
            << QByteArray("<a>a & b&c &; &amp d&e f; g&</a>") << QByteArrayList{"a & b&c &; &amp d&e f; g&"};
        QTest::newRow("ampersand before a reference")
            << QByteArray("<a>&&amp;&&#65;</a>") << QByteArrayList{"&&&A"};
        QTest::newRow("utf-8 two bytes") << QByteArray("<a>caf\xC3\xA9</a>") << QByteArrayList{"caf\xE9"};
        QTest::newRow("utf-8 three bytes in Windows-1252")
            << QByteArray("<a>\xE2\x82\xAC\xE2\x80\x99</a>") << QByteArrayList{"\x80\x92"};
        QTest::newRow("utf-8 outside Windows-1252")
            << QByteArray("<a>x\xE2\x84\xA6y</a>") << QByteArrayList{"x\xBFy"};
        QTest::newRow("utf-8 four bytes")
            << QByteArray("<a>x\xF0\x9F\x98\x80y</a>") << QByteArrayList{"x\xBFy"};
        // A broken sequence gives one 0xBF for the bytes read so far, and the byte that broke it,
        // here a bracket, is kept as text.
        QTest::newRow("utf-8 lead byte without continuation")
            << QByteArray("<a>\xC3(\xE2\x82)</a>") << QByteArrayList{"\xBF(\xBF)"};
        // None of these four bytes can begin a sequence, so each is replaced by itself.
        QTest::newRow("utf-8 stray continuation and invalid leads")
            << QByteArray("<a>\xA9\xC0\xAF\xFF</a>") << QByteArrayList{"\xBF\xBF\xBF\xBF"};
        // Here the lead byte is followed by well-formed continuation bytes, so the three are taken
        // together and replaced once.
        QTest::newRow("utf-8 overlong three bytes")
            << QByteArray("<a>\xE0\x80\xAF</a>") << QByteArrayList{"\xBF"};
        QTest::newRow("utf-8 cut by the end") << QByteArray("<a>a\xE2\x82") << QByteArrayList{"a\xBF"};
        QTest::newRow("utf-8 cut by a tag") << QByteArray("<a>a\xC3</a>") << QByteArrayList{"a\xBF"};
        // The mark is skipped only at the very start of the input. Here it is U+FEFF, which has no
        // Windows-1252 character.
        QTest::newRow("byte-order mark elsewhere is a character")
            << QByteArray("<a>\xEF\xBB\xBFx</a>") << QByteArrayList{"\xBFx"};
        QTest::newRow("declared utf-8 in small letters")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>")
            << QByteArrayList{"\xE9"};
        // With this encoding the bytes pass unchanged, so C3 A9 stays two bytes. Numeric
        // references are still code points, and Omega is still replaced.
        QTest::newRow("declared ISO-8859-1 taken as bytes")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9 \xE9 &#x3A9;</a>")
            << QByteArrayList{"\xC3\xA9 \xE9 \xBF"};
        // UTF-8 holds until a prolog says otherwise, so the same two bytes come out as one
        // character before it and as two after it.
        QTest::newRow("declared encoding applies after its prolog")
            << QByteArray("<a>\xC3\xA9</a><?xml version='1.0' encoding='windows-1252'?><b>\xC3\xA9</b>")
            << QByteArrayList{"\xE9", "\xC3\xA9"};
        // The declaration wins over the byte-order mark: read as UTF-8, the lone E9 would have
        // become 0xBF.
        QTest::newRow("byte-order mark then ISO-8859-1")
            << QByteArray("\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>")
            << QByteArrayList{"\xE9"};
        QTest::newRow("references in an unterminated tag's text")
            << QByteArray("<a>x&amp;y<b") << QByteArrayList{"x&y"};
    }
    void texts()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, expected);
        QCOMPARE(textsOf(input), expected);
    }

    // Every prefix of a reply must scan without reading past its end (the sanitizers watch this).
    void everyPrefixScans()
    {
        const QByteArray reply = QByteArrayLiteral(
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE r [<!ENTITY e \"v\">]>"
            "<r a='>'><!-- c --><![CDATA[d]]><?p q?><s>&amp;&#233;&#x41;&e;\xC3\xA9\xE2\x82\xAC</s><t/></r>");
        // The end is included, so the empty input and the whole reply are scanned too.
        for (qsizetype n = 0; n <= reply.size(); ++n) {
            // A copy of exactly n bytes, so reading one byte further is an error the sanitizer reports.
            const auto exact = std::make_unique<char[]>(static_cast<std::size_t>(n));
            std::memcpy(exact.get(), reply.constData(), static_cast<std::size_t>(n));
            // The view goes over the bare copy. A QByteArray would add a zero byte behind the
            // data, and a read past the end would go unnoticed.
            const QByteArrayList parts = scanAll(QByteArrayView(exact.get(), n));
            // The mark takes three bytes; from the fourth on there is at least a "<", which must
            // give some part.
            QVERIFY2(n < 4 || !parts.isEmpty(), QByteArray::number(n).constData());
        }
        QCOMPARE(scanAll(reply).last(), QByteArray("end:r"));
    }
};

QTEST_GUILESS_MAIN(TestXmlScanner)
#include "tst_xmlscanner.moc"
