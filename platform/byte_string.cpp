#include "platform/byte_string.h"

#include <cstring>

// strcmp and strncmp compare as unsigned char, which is the order wanted.
int CompareByteStrings(const char* a, const char* b) { return std::strcmp(a, b); }

int CompareByteStringsN(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); }
