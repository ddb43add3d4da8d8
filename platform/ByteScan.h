#pragma once

#include <QByteArrayView>

#include <bit>
#include <cstdint>
#include <cstring>

// Finding bytes in the short texts of a request (a name, a header line, a query value) without a call
// per search: eight bytes at a time in place, memchr for what runs long.
namespace varnel {

namespace byte_scan {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The high bit of each byte of word that equals c. A borrow may also mark bytes after the first one
// that equals c, never one before it: only the lowest mark is to be read.
constexpr std::uint64_t marks(std::uint64_t word, char c)
{
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHigh;
}

inline std::uint64_t load(const char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word); // the first byte lowest, as on little-endian machines
    return word;
}

} // namespace byte_scan

// Where the first of the bytes cs stands in [from, end), or end.
template <typename... Chars> inline const char* findAnyOf(const char* from, const char* end, Chars... cs)
{
    using namespace byte_scan;
    for (; end - from >= 8; from += 8) {
        const std::uint64_t hits = (marks(load(from), cs) | ...);
        if (hits != 0)
            return from + std::countr_zero(hits) / 8;
    }
    for (; from < end; ++from) {
        if (((*from == cs) || ...))
            return from;
    }
    return end;
}

// Whether text holds any of the bytes cs.
template <typename... Chars> inline bool containsAnyOf(QByteArrayView text, Chars... cs)
{
    const char* const end = text.data() + text.size();
    return findAnyOf(text.data(), end, cs...) != end;
}

// Where c first stands in [from, end), or end: the first bytes in place, memchr for the rest, as a
// request line may be tens of kilobytes long.
inline const char* findByte(const char* from, const char* end, char c)
{
    constexpr std::ptrdiff_t kInPlace = 32;
    const char* const near = end - from > kInPlace ? from + kInPlace : end;
    const char* const found = findAnyOf(from, near, c);
    if (found != near || near == end)
        return found;
    const void* far = std::memchr(near, c, std::size_t(end - near));
    return far ? static_cast<const char*>(far) : end;
}

// The index of the first c in text at or after from, or text.size().
inline qsizetype indexOfByteOrEnd(QByteArrayView text, qsizetype from, char c)
{
    const char* const end = text.data() + text.size();
    return from >= text.size() ? text.size() : findByte(text.data() + from, end, c) - text.data();
}

} // namespace varnel
