// Collation tables for dictionaries a tool writes: 256 weights, one per byte
// value, entry 0 (the NUL) weighing 0.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <utility>

class CodePage;

using CollationTable = std::array<std::uint8_t, 256>;

// A table under which a letter and its other case weigh the same, and
// otherwise characters order by their Unicode value: bytes that stand for
// one character of the code page order by that character lower-cased, the
// others (lead bytes of a multi-byte code page, undefined bytes) after
// them, by byte value.
CollationTable MakeCaseFoldTable(const CodePage& codePage);

// Compares two NUL-terminated byte strings under a table, as the reader does.
int CompareUnderTable(const CollationTable& table, const char* a, const char* b);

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
