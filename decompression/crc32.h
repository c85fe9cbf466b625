// CRC-32 of the IEEE 802.3 family, reflected, polynomial 0xEDB88320: the check
// an ARJ entry stores for its uncompressed bytes.
//
// The register starts at 0xFFFFFFFF for each entry; the entry is good when the
// register with every bit inverted equals the stored value, that is when the
// standard CRC-32 of the bytes matches (check value of "123456789": CBF43926).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;
inline constexpr std::uint32_t kCrcInitial = 0xFFFFFFFFu;

// The byte-at-a-time table, computed once per process on first use.
const std::uint32_t* CrcTable();

// Feeds one byte to a CRC register.
inline std::uint32_t CrcUpdateByte(const std::uint32_t* table, std::uint32_t crc, std::uint8_t b) {
  return table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
}

// Feeds n bytes to a CRC register: folded 256 or 64 bytes a step by
// carry-less multiplication where the processor has it, the rest eight at a
// time (slicing-by-8); the same register value as n calls of CrcUpdateByte.
std::uint32_t CrcUpdate(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n);

// The standard CRC-32 of a block.
inline std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t n) {
  return ~CrcUpdate(kCrcInitial, bytes, n);
}
