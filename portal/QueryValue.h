#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <span>

namespace varnel {

// The decoded value of the first pair called name in a raw query text; empty text when there is none.
// Mirrors the router-facing reader exactly, odd cases included: a pair's name runs up to the next "="
// (an "&" does not end it), names are not decoded and are matched ignoring ASCII case, "+" reads as a
// blank, and "%" consumes the two characters after it (fewer at the end), except that an escape never
// takes an "&": the "%" then stays as it is and the "&" ends the value.
QByteArray GetQueryValue(QByteArrayView query, QByteArrayView name);
// The values of several names, each as GetQueryValue reads it, in one pass over the query; values holds
// one element per name, for at most 64 names. A value that needs no decoding is a view of query, the
// others are decoded into decoded (overwritten). The views hold while query and decoded do not change.
void GetQueryValueViews(QByteArrayView query, std::span<const QByteArrayView> names,
                        std::span<QByteArrayView> values, QByteArray& decoded);

// The query text for the request log: every "userpass" value is replaced by the password mask.
QByteArray maskUserPass(QByteArrayView params);
// The same, appended to out.
void appendMaskedUserPass(QByteArray& out, QByteArrayView params);

} // namespace varnel
