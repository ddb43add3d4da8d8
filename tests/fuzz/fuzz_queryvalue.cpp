// GetQueryValue and maskUserPass over raw query texts as browsers (or attackers) send them.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/Text8.h"
#include "portal/QueryValue.h"
#include "router/PercentEncode.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <utility>

using namespace varnel;

namespace {

struct Range
{
    qsizetype begin;
    qsizetype end;
};

// Where the first pair called name has its value in query, as the reader scans it: the range of raw
// bytes the decoded value is made of, up to the next "&" (no escape takes one).
std::optional<Range> valueRange(QByteArrayView query, QByteArrayView name)
{
    qsizetype pos = 0;
    while (pos < query.size()) {
        const qsizetype equals = query.indexOf('=', pos);
        if (equals < 0)
            return std::nullopt;
        if (asciiEqualsNoCase(query.sliced(pos, equals - pos), name)) {
            const qsizetype ampersand = query.indexOf('&', equals + 1);
            return Range{equals + 1, ampersand < 0 ? query.size() : ampersand};
        }
        const qsizetype ampersand = query.indexOf('&', equals + 1);
        if (ampersand < 0)
            return std::nullopt;
        pos = ampersand + 1;
    }
    return std::nullopt;
}

void checkGetQueryValue(QByteArrayView query, QByteArrayView name)
{
    const QByteArray value = GetQueryValue(query, name);
    FUZZ_CHECK(value.size() <= query.size());
    const auto range = valueRange(query, name);
    if (!range) {
        FUZZ_CHECK(value.isEmpty());
    } else {
        // Every decoded byte stands for one to three raw bytes of the value.
        const qsizetype raw = range->end - range->begin;
        FUZZ_CHECK(value.size() <= raw && 3 * value.size() >= raw);
        QByteArrayView rawValue = query.sliced(range->begin, raw);
        if (!rawValue.contains('%') && !rawValue.contains('+'))
            FUZZ_CHECK(value == rawValue);
        // Nothing past the "&" that ends the value reaches it (so no later pair, a password say).
        if (range->end < query.size()) {
            QByteArray blotted = query.toByteArray();
            for (qsizetype i = range->end + 1; i < blotted.size(); ++i)
                blotted[i] = 'x';
            FUZZ_CHECK(GetQueryValue(blotted, name) == value);
        }
    }
    // Names are matched ignoring ASCII case only.
    FUZZ_CHECK(GetQueryValue(query, asciiUpper(name)) == value);

    // Whatever a value holds, its percent-encoded form reads back as itself, before any other pair.
    if (!name.isEmpty() && !name.contains('=')) {
        const QByteArray encoded =
            name.toByteArray() + '=' + PercentEncode(query) + '&' + query.toByteArray();
        FUZZ_CHECK(GetQueryValue(encoded, name) == query);
    }
}

void checkMaskUserPass(QByteArrayView query)
{
    static constexpr QByteArrayView kMask = "********";
    const QByteArray masked = maskUserPass(query);
    // The mask follows the pairs: every "&" stays.
    FUZZ_CHECK(masked.count('&') == query.count('&'));

    // Piece by piece, escapes or not: a userpass piece keeps its name and "=" and shows the mask, any
    // other piece stays.
    {
        const QList<QByteArray> before = query.toByteArray().split('&');
        const QList<QByteArray> after = masked.split('&');
        FUZZ_CHECK(before.size() == after.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qsizetype equals = before[i].indexOf('=');
            if (equals >= 0 && asciiEqualsNoCase(before[i].first(equals), "userpass"))
                FUZZ_CHECK(after[i] == before[i].first(equals + 1).append(kMask));
            else
                FUZZ_CHECK(after[i] == before[i]);
        }
    }

    // The log line must not depend on the password the login route reads: blotting out every raw byte of
    // that value leaves the masked text as it was.
    if (const auto range = valueRange(query, "userpass")) {
        QByteArray blotted = query.toByteArray();
        for (qsizetype i = range->begin; i < range->end; ++i)
            blotted[i] = 'x';
        FUZZ_CHECK(maskUserPass(blotted) == masked);
    }
    FUZZ_CHECK(maskUserPass(masked) == masked);
}

} // namespace

// Input: the name asked for, a line end, then the query.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArrayView name = newline < 0 ? QByteArrayView("userpass") : input.first(newline);
    const QByteArrayView query = newline < 0 ? input : input.sliced(newline + 1);

    checkGetQueryValue(query, name);
    checkMaskUserPass(query);
    return 0;
}
