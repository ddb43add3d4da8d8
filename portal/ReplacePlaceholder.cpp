/*
 * Fills placeholders in page text, matching them without regard to case. There are two ways:
 * replacing one placeholder directly, or claiming the positions of a whole set once and then
 * filling that same page repeatedly by copying fixed parts and values in turn. Both rest on one
 * finder and its case tables, and neither searches inserted values for the placeholder being
 * filled. Values go in as given, so text meant for HTML has to pass through the escaping function
 * first.
 */
#include "portal/ReplacePlaceholder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace varnel {

namespace {

// Upper case of each Windows-1252 byte as the system's per-unit upper-casing gives it, kept where the
// upper-case character exists in the code page. Other characters (µ, ß, ƒ ...) only match themselves,
// and no non-ASCII character folds onto an ASCII one, so ASCII placeholders match by ASCII folding alone.
constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 0x20);
    // The accented letters sit 0x20 above their upper case, as in ASCII. 0xF7 is left out because
    // it is the division sign, and 0xD7 the multiplication sign, not a letter pair.
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7)
            table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 0x20);
    }
    table[0x9A] = 0x8A; // š -> Š
    table[0x9C] = 0x8C; // œ -> Œ
    table[0x9E] = 0x8E; // ž -> Ž
    table[0xFF] = 0x9F; // ÿ -> Ÿ
    return table;
}

constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

unsigned char fold(char c)
{
    return kFold[static_cast<unsigned char>(c)];
}

// For each byte, the other byte folding to the same upper case (the byte itself when there is none).
constexpr std::array<unsigned char, 256> makeOtherCaseTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    // Every case class has at most two members: a folded byte and its upper case.
    for (int i = 0; i < 256; ++i) {
        // Only bytes that fold to something else write here, and they link both directions: 'a'
        // gets 'A' and 'A' gets 'a', while '%' keeps itself.
        const unsigned char upper = kFold[static_cast<std::size_t>(i)];
        if (upper != i) {
            table[static_cast<std::size_t>(i)] = upper;
            table[upper] = static_cast<unsigned char>(i);
        }
    }
    return table;
}

constexpr std::array<unsigned char, 256> kOtherCase = makeOtherCaseTable();

char otherCase(char c)
{
    return static_cast<char>(kOtherCase[static_cast<unsigned char>(c)]);
}

// Finds placeholder in page from pos, ignoring case, without building upper-case copies.
class Finder
{
public:
    // The placeholder must not be empty, as its first byte is read here, and its bytes must
    // outlive the finder, which keeps only a view. m_first has to be declared before m_firstOther,
    // which is computed from it.
    explicit Finder(QByteArrayView placeholder)
        : m_placeholder(placeholder), m_first(placeholder.front()), m_firstOther(otherCase(m_first))
    {
    }

    qsizetype find(QByteArrayView page, qsizetype pos) const
    {
        const qsizetype length = m_placeholder.size();
        // The last position where a whole placeholder still fits. It is negative when the page is
        // shorter, so the loop does not run; it also keeps restMatches inside the page.
        const qsizetype last = page.size() - length;
        while (pos <= last) {
            const qsizetype candidate = nextFirst(page, pos, last);
            if (candidate < 0)
                return -1;
            if (restMatches(page.data() + candidate))
                return candidate;
            pos = candidate + 1;
        }
        return -1;
    }

private:
    qsizetype nextFirst(QByteArrayView page, qsizetype pos, qsizetype last) const
    {
        const char* begin = page.data();
        // A first byte without another case, such as '%', can be found with one memchr; a letter
        // needs both forms compared at each position.
        if (m_first == m_firstOther) {
            const void* hit = std::memchr(begin + pos, m_first, static_cast<std::size_t>(last - pos + 1));
            return hit ? static_cast<const char*>(hit) - begin : -1;
        }
        for (; pos <= last; ++pos) {
            if (begin[pos] == m_first || begin[pos] == m_firstOther)
                return pos;
        }
        return -1;
    }

    bool restMatches(const char* at) const
    {
        // Starts at 1 because nextFirst has already matched the first byte in either case.
        for (qsizetype i = 1; i < m_placeholder.size(); ++i) {
            if (fold(at[i]) != fold(m_placeholder[i]))
                return false;
        }
        return true;
    }

    QByteArrayView m_placeholder;
    char m_first;
    char m_firstOther;
};

// Appends page with every occurrence replaced; false (nothing appended) when there is none.
bool replaceInto(QByteArray& result, QByteArrayView page, QByteArrayView placeholder, QByteArrayView value)
{
    if (placeholder.isEmpty() || page.size() < placeholder.size())
        return false;
    const Finder finder(placeholder);
    qsizetype hit = finder.find(page, 0);
    if (hit < 0)
        return false;
    qsizetype size = page.size();
    // Only a longer value makes the page grow, so only then are the hits counted. A 100-byte page
    // with two hits of a 5-byte placeholder and a 9-byte value needs 108 bytes; otherwise the
    // page's own size is enough.
    if (value.size() > placeholder.size()) {
        for (qsizetype at = hit; at >= 0; at = finder.find(page, at + placeholder.size()))
            size += value.size() - placeholder.size();
    }
    result.reserve(size);
    qsizetype pos = 0;
    while (hit >= 0) {
        result.append(page.sliced(pos, hit - pos));
        result.append(value);
        // The search goes on behind the hit in the original page, so a value that contains the
        // placeholder is not replaced again and the loop ends.
        pos = hit + placeholder.size();
        hit = finder.find(page, pos);
    }
    result.append(page.sliced(pos));
    return true;
}

} // namespace

QByteArray ReplacePlaceholder(QByteArrayView page, QByteArrayView placeholder, QByteArrayView value)
{
    QByteArray result;
    if (!replaceInto(result, page, placeholder, value))
        return page.toByteArray();
    return result;
}

void replacePlaceholderIn(QByteArray& page, QByteArrayView placeholder, QByteArrayView value)
{
    // Built in a separate buffer, since page is still being read, and moved over it only after a
    // hit; without one, page keeps its buffer.
    QByteArray result;
    if (replaceInto(result, page, placeholder, value))
        page = std::move(result);
}

// Earlier placeholders take precedence: a later one is searched only in the gaps between existing
// claims, so claims never overlap. In "%a%b%", with "%a%" listed before "%b%", the first claims 0
// to 3 and the remaining "b%" holds no match. The result is ordered by start, as FillClaimsInto
// requires.
std::vector<PlaceholderClaim> ClaimPlaceholders(QByteArrayView page,
                                                std::span<const QByteArrayView> placeholders)
{
    std::vector<PlaceholderClaim> claims;
    std::vector<PlaceholderClaim> found;
    for (std::size_t k = 0; k < placeholders.size(); ++k) {
        const QByteArrayView placeholder = placeholders[k];
        if (placeholder.isEmpty())
            continue;
        const Finder finder(placeholder);
        found.clear();
        const auto scanGap = [&](qsizetype from, qsizetype to) {
            // Cut only at its end, so that hits remain offsets into the whole page and none
            // reaches into the next claim.
            const QByteArrayView gap = page.first(to);
            for (qsizetype at = finder.find(gap, from); at >= 0;
                 at = finder.find(gap, at + placeholder.size()))
                found.push_back({at, at + placeholder.size(), k});
        };
        qsizetype gapStart = 0;
        for (const PlaceholderClaim& claim : claims) {
            scanGap(gapStart, claim.start);
            gapStart = claim.end;
        }
        scanGap(gapStart, page.size());
        if (found.empty())
            continue;
        // Both parts are already sorted by start, so a merge is enough. The returned iterator is
        // used because the insertion may have moved the vector's storage.
        const auto middle = claims.insert(claims.end(), found.begin(), found.end());
        std::inplace_merge(
            claims.begin(), middle, claims.end(),
            [](const PlaceholderClaim& a, const PlaceholderClaim& b) { return a.start < b.start; });
    }
    return claims;
}

QByteArray FillClaims(QByteArrayView page, std::span<const PlaceholderClaim> claims,
                      std::span<const QByteArrayView> values)
{
    QByteArray result;
    FillClaimsInto(result, page, claims, values);
    return result;
}

// The claims must come from this same page, in order, and values needs an element for every fill
// index they hold. Neither page nor values may view result, whose buffer is overwritten.
void FillClaimsInto(QByteArray& result, QByteArrayView page, std::span<const PlaceholderClaim> claims,
                    std::span<const QByteArrayView> values)
{
    // The exact final size: "Hi %u%!" has 7 bytes, and putting "Robert" in place of the 3-byte
    // placeholder gives 7 + 6 - 3 = 10.
    qsizetype size = page.size();
    for (const PlaceholderClaim& claim : claims)
        size += values[claim.fill].size() - (claim.end - claim.start);
    // Written through one pointer into a buffer of the final size: a page has dozens of pieces.
    if (result.isDetached() && result.capacity() >= size)
        result.resize(size);
    else
        result = QByteArray(size, Qt::Uninitialized); // nothing of the old text is copied
    char* out = result.data();
    const auto put = [&out](QByteArrayView piece) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!piece.isEmpty())
            out = static_cast<char*>(std::memcpy(out, piece.data(), size_t(piece.size()))) + piece.size();
    };
    qsizetype pos = 0;
    for (const PlaceholderClaim& claim : claims) {
        put(page.sliced(pos, claim.start - pos));
        put(values[claim.fill]);
        pos = claim.end;
    }
    put(page.sliced(pos));
    Q_ASSERT(out == result.constData() + result.size());
}

// Copies plain runs whole and puts an entity between them: a<b becomes "a", "&lt;" and "b". One
// pass handles all the characters, so the '&' of an inserted entity is not escaped again.
QByteArray htmlEscape(QByteArrayView value)
{
    QByteArray result;
    result.reserve(value.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char* entity = nullptr;
        switch (value[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&#34;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        default:
            // Continues the for loop, not just the switch, so a plain byte stays in the current
            // run.
            continue;
        }
        result.append(value.sliced(plainFrom, i - plainFrom));
        result.append(entity);
        plainFrom = i + 1;
    }
    result.append(value.sliced(plainFrom));
    return result;
}

} // namespace varnel
