// Comparing NUL-terminated byte strings: bytes as unsigned values, no folding
// of letter case, so bytes above 127 sort after ASCII whatever the code page.
// Only the sign of the result carries meaning.
#pragma once

#include <cstddef>

int CompareByteStrings(const char* a, const char* b);
int CompareByteStringsN(const char* a, const char* b, std::size_t n);
