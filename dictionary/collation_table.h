// Collation tables for dictionaries a tool writes: 256 weights, one per byte
// value, entry 0 (the NUL) weighing 0.
#pragma once

#include <array>
#include <cstdint>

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
