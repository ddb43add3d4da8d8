// The lenient XML scanner over any bytes a router (or something posing as one) may answer.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/XmlScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <cstring>

using namespace varnel;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool within(QByteArrayView part, QByteArrayView whole)
{
    return part.isEmpty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct Seen
{
    XmlScanner::Part part;
    QByteArray name;
    QByteArray text;
    friend bool operator==(const Seen&, const Seen&) = default;
};

QList<Seen> scanAll(QByteArrayView input)
{
    // A part consumes at least one byte, so a scan that runs longer than the input never ends.
    const qsizetype bound = input.size() + 1;
    QList<Seen> parts;
    XmlScanner scanner(input);
    qsizetype textBytes = 0;
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        FUZZ_CHECK(parts.size() < bound);
        FUZZ_CHECK(scanner.part() == part);
        const QByteArrayView name = scanner.name();
        const QByteArrayView text = scanner.text();
        FUZZ_CHECK(within(name, input));
        const bool isTag = part == XmlScanner::Part::StartTag || part == XmlScanner::Part::EndTag ||
                           part == XmlScanner::Part::EmptyElementTag;
        FUZZ_CHECK(isTag || name.isEmpty());
        for (const char c : name)
            FUZZ_CHECK(!isBlank(c) && c != '>' && c != '/' && c != '\0');
        if (part == XmlScanner::Part::Text) {
            // Normalised: never empty, no blank at either end, no run of blanks, only " " inside.
            FUZZ_CHECK(!text.isEmpty());
            FUZZ_CHECK(!isBlank(text.front()) && !isBlank(text.back()));
            FUZZ_CHECK(!text.contains("  ") && !text.contains('\t') && !text.contains('\r') &&
                       !text.contains('\n'));
            FUZZ_CHECK(!text.contains('\0'));
        } else if (part == XmlScanner::Part::CData || part == XmlScanner::Part::Prolog) {
            FUZZ_CHECK(within(text, input));
        } else {
            FUZZ_CHECK(text.isEmpty());
        }
        textBytes += text.size();
        FUZZ_CHECK(textBytes <= input.size());
        parts.append({part, name.toByteArray(), text.toByteArray()});
    }
    FUZZ_CHECK(scanner.next() == XmlScanner::Part::EndOfInput);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<Seen> parts = scanAll(input);

    // The input ends at its first zero byte: whatever follows changes nothing.
    if (const void* zero = std::memchr(data, 0, size))
        FUZZ_CHECK(scanAll(input.first(static_cast<const char*>(zero) - input.data())) == parts);
    return 0;
}
