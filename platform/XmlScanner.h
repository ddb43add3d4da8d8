#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// A lenient pull scanner for small XML replies: no tree, no validation, no entity expansion and nothing
// named in the input is ever opened. It never fails and never reads past the input, which it takes up to
// its end or its first zero byte. Views it returns stay valid until the next call of next() and only as
// long as the scanned bytes live.
class XmlScanner
{
public:
    enum class Part
    {
        EndOfInput,
        Prolog,                // "<?xml" + white space ... "?>"; text() is the declared encoding
        ProcessingInstruction, // "<?" ... "?>"
        Comment,               // "<!--" ... "-->"
        DocumentType,          // "<!DOCTYPE" ... ">", an internal subset in [ ] included
        Declaration,           // any other "<!" ... ">"
        CData,                 // "<![CDATA[" ... "]]>"; text() is the raw content
        EndTag,                // "</" name ... ">"
        EmptyElementTag,       // "<" name ... "/>"
        StartTag,              // "<" name ... ">"
        Text,                  // text() is converted to Windows-1252 and normalised, never empty
    };

    explicit XmlScanner(QByteArrayView input);

    // Moves to the next part and returns its kind; EndOfInput once everything has been read.
    Part next();

    Part part() const { return m_part; }
    // The tag name of a start, end or empty-element tag, byte for byte.
    QByteArrayView name() const { return m_name; }
    QByteArrayView text() const { return m_text; }
    // Whether texts are decoded from UTF-8 (the default) or taken byte for byte (another declared encoding).
    bool decodesUtf8() const { return m_utf8; }

private:
    bool startsWith(qsizetype at, QByteArrayView prefix) const;
    qsizetype findFrom(qsizetype from, QByteArrayView needle) const;
    qsizetype findTextEnd(qsizetype from) const;
    qsizetype skipQuoted(qsizetype from) const;
    qsizetype skipDocumentType(qsizetype from) const;
    Part scanQuestionMark(qsizetype at);
    Part scanExclamationMark(qsizetype at);
    void scanProlog(qsizetype contentBegin, qsizetype contentEnd);
    void scanTag(qsizetype from, bool endTag);
    bool takeText(qsizetype begin, qsizetype end);

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_utf8 = true;
    Part m_part = Part::EndOfInput;
    QByteArrayView m_name;
    QByteArrayView m_text;
    QByteArray m_buffer; // reused for texts that need conversion, so parts allocate nothing
};

} // namespace varnel
