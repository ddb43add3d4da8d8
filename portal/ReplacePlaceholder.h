#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// Replaces every occurrence of placeholder in page by value, left to right without overlap, ignoring letter
// case as Windows-1252 upper-casing does; the inserted value is never searched again within the call.
QByteArray ReplacePlaceholder(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value);

// In-place form for the page fillers: leaves page untouched (and unshared) when the placeholder is absent.
void replacePlaceholderIn(QByteArray& page, QByteArrayView placeholder, QByteArrayView value);

// & < > " ' written as &amp; &lt; &gt; &#34; &#39;; every other byte stays.
QByteArray htmlEscape(QByteArrayView value);

} // namespace varnel
