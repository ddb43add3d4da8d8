#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <span>
#include <vector>

namespace varnel {

// Replaces every occurrence of placeholder in page by value, left to right without overlap, ignoring letter
// case as Windows-1252 upper-casing does; the inserted value is never searched again within the call.
QByteArray ReplacePlaceholder(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value);

// In-place form for the page fillers: leaves page untouched (and unshared) when the placeholder is absent.
void replacePlaceholderIn(QByteArray& page, QByteArrayView placeholder, QByteArrayView value);

// Where placeholders claim a page, found once for a template that is filled many times. Each placeholder
// in turn claims its occurrences in the page, left to right without overlap and ignoring case as
// ReplacePlaceholder does, but only where no earlier placeholder claimed a byte. The claims come sorted by
// start, never overlapping; fill indexes the placeholders.
struct PlaceholderClaim
{
    qsizetype start;
    qsizetype end;
    std::size_t fill;
};
std::vector<PlaceholderClaim> ClaimPlaceholders(QByteArrayView page,
                                                std::span<const QByteArrayView> placeholders);

// Fills a page in one pass over its text: every claim becomes values[claim.fill]. Text inserted from a
// value is never searched, so the page is at most the template plus one value per occurrence.
QByteArray FillClaims(QByteArrayView page, std::span<const PlaceholderClaim> claims,
                      std::span<const QByteArrayView> values);
// The same into filled, whose buffer is reused when it is its own and large enough; no value may be a
// view into it.
void FillClaimsInto(QByteArray& filled, QByteArrayView page, std::span<const PlaceholderClaim> claims,
                    std::span<const QByteArrayView> values);

// & < > " ' written as &amp; &lt; &gt; &#34; &#39;; every other byte stays.
QByteArray htmlEscape(QByteArrayView value);

} // namespace varnel
