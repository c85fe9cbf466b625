// Collation tables for dictionaries a tool writes: 256 weights, one per byte
// value, entry 0 (the NUL) weighing 0.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/byte_string.h"

class CodePage;

using CollationTable = std::array<std::uint8_t, 256>;

// A table under which a letter and its other case weigh the same, and
// otherwise characters order by their Unicode value: bytes that stand for
// one character of the code page order by that character lower-cased, the
// others (lead bytes of a multi-byte code page, undefined bytes) after
// them, by byte value.
CollationTable MakeCaseFoldTable(const CodePage& codePage);

// The file's comparison of two NUL-terminated byte strings, which the
// builder sorts by and the reader's search compares by, so that both agree
// on the order: by the weights of `table` (the file's collation table), or
// as unsigned bytes (CompareByteStrings) when `table` is null. A byte of
// weight 0 ends a string as its NUL does; the NUL weighs 0 in every table
// (the reader refuses a file whose table does not), so the walk never
// passes the end of either string. The result is the difference of the
// weights where the walk stopped; only its sign carries meaning without a
// table. The N form compares at most `n` bytes. Inline, since the search
// calls it for every headword it passes.
inline int CompareUnderCollation(const std::uint8_t* table, const char* a, const char* b) {
  if (table == nullptr) return CompareByteStrings(a, b);
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const int wa = table[*x];
    const int wb = table[*y];
    if (wa == 0 || wa != wb) return wa - wb;
  }
}

inline int CompareUnderCollationN(const std::uint8_t* table, const char* a, const char* b, std::size_t n) {
  if (n == 0) return 0;
  if (table == nullptr) return CompareByteStringsN(a, b, n);
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    const int wa = table[*x];
    const int wb = table[*y];
    if (--n == 0 || wa == 0 || wa != wb) return wa - wb;
  }
}

// The byte values that can be the second byte of a double-byte character
// of the code page (windows-932, 936, 949, 950): the bytes b for which some
// byte that does not stand alone, followed by b, makes one character. None
// in a single-byte code page.
std::bitset<256> TrailBytes(const CodePage& codePage);

// A table weighs bytes, not characters. In a double-byte code page the
// second byte of a character may be any of the trail bytes, ASCII letters
// among them, so a table that gives two of them one weight makes different
// characters equal (in windows-932 "ヂ" is 83 61 and "ア" 83 41). The first
// such pair of trail bytes, or none when the table keeps them apart.
std::optional<std::pair<int, int>> FoldedTrailBytes(const std::uint8_t* table, const CodePage& codePage);
