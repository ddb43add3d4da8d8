#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <span>

namespace varnel {

// Replaces every occurrence of placeholder in page by value, left to right without overlap, ignoring letter
// case as Windows-1252 upper-casing does; the inserted value is never searched again within the call.
QByteArray ReplacePlaceholder(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value);

// In-place form for the page fillers: leaves page untouched (and unshared) when the placeholder is absent.
void replacePlaceholderIn(QByteArray& page, QByteArrayView placeholder, QByteArrayView value);

struct PlaceholderFill
{
    QByteArrayView placeholder;
    QByteArrayView value;
};

// Fills a page in one pass over its template text. Each placeholder in turn claims its occurrences in
// the template, left to right without overlap and ignoring case as ReplacePlaceholder does, but only
// where no earlier placeholder claimed a byte; every claimed occurrence then becomes its value. Text
// inserted from a value is never searched, so the page is at most the template plus one value per
// occurrence.
QByteArray FillPlaceholders(QByteArrayView page, std::span<const PlaceholderFill> fills);

// & < > " ' written as &amp; &lt; &gt; &#34; &#39;; every other byte stays.
QByteArray htmlEscape(QByteArrayView value);

} // namespace varnel
