// ReplacePlaceholder and htmlEscape over arbitrary pages, placeholders and values.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/Text8.h"
#include "portal/ReplacePlaceholder.h"
#include "tests/fuzz/NaiveReplace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

using namespace varnel;
using varnel::fuzz::matchesAt;
using varnel::fuzz::naiveReplace;

namespace {

void checkReplace(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value)
{
    const QByteArray result = ReplacePlaceholder(page, placeholder, value);
    FUZZ_CHECK(result == naiveReplace(page, placeholder, value));

    QByteArray inPlace = page.toByteArray();
    replacePlaceholderIn(inPlace, placeholder, value);
    FUZZ_CHECK(inPlace == result);

    // With nothing put in, an occurrence can only remain where two pieces of the page were joined
    // ("%ma%mac%c%" loses "%mac%" and becomes "%mac%"), never inside a piece that was kept.
    QList<qsizetype> cuts;
    const QByteArray removed = naiveReplace(page, placeholder, {}, &cuts);
    FUZZ_CHECK(ReplacePlaceholder(page, placeholder, {}) == removed);
    if (!placeholder.isEmpty()) {
        for (qsizetype at = 0; at + placeholder.size() <= removed.size(); ++at) {
            if (!matchesAt(removed, at, placeholder))
                continue;
            bool straddles = false;
            for (const qsizetype cut : cuts)
                straddles = straddles || (cut > at && cut < at + placeholder.size());
            FUZZ_CHECK(straddles);
        }
    }

    // Letter case of the placeholder does not matter.
    FUZZ_CHECK(ReplacePlaceholder(page, asciiUpper(placeholder), value) == result);
}

void checkEscape(QByteArrayView value)
{
    const QByteArray escaped = htmlEscape(value);
    FUZZ_CHECK(escaped.size() >= value.size());
    for (const char c : {'<', '>', '"', '\''})
        FUZZ_CHECK(!escaped.contains(c));
    // Every "&" opens one of the five references, and reading them back gives the value.
    QByteArray unescaped;
    for (qsizetype i = 0; i < escaped.size();) {
        if (escaped[i] != '&') {
            unescaped += escaped[i++];
            continue;
        }
        const QByteArrayView rest = QByteArrayView(escaped).sliced(i);
        bool known = false;
        for (const auto& [entity, c] :
             {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'},
              std::pair{"&#34;", '"'}, std::pair{"&#39;", '\''}}) {
            if (rest.startsWith(QByteArrayView(entity))) {
                unescaped += c;
                i += qsizetype(std::char_traits<char>::length(entity));
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    FUZZ_CHECK(unescaped == value);
}

} // namespace

// Input: placeholder, line end, value, line end, page; a short input is a page for "%mac%" and "x".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArrayView placeholder = "%mac%";
    QByteArrayView value = "x";
    QByteArrayView page = input;
    const qsizetype first = input.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : input.indexOf('\n', first + 1);
    if (second >= 0) {
        placeholder = input.first(first);
        value = input.sliced(first + 1, second - first - 1);
        page = input.sliced(second + 1);
    }
    checkReplace(page, placeholder, value);
    checkEscape(page);
    checkEscape(value);
    return 0;
}
