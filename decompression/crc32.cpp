#include "crc32.h"

#include <bit>
#include <cstring>

namespace {

// Table k gives the register change of a byte followed by k zero bytes, so
// eight bytes fold in with eight independent look-ups.
struct CrcTables {
  std::uint32_t t[8][256];

  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFFu] ^ (t[k - 1][n] >> 8);
  }
};

const CrcTables& Tables() {
  // Filled on first use, not at start-up.
  static const CrcTables tables;
  return tables;
}

}  // namespace

const std::uint32_t* CrcTable() { return Tables().t[0]; }

std::uint32_t CrcUpdate(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
  const auto& t = Tables().t;
  while (n >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, bytes, 4);
    std::memcpy(&hi, bytes + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    bytes += 8;
    n -= 8;
  }
  while (n-- > 0) crc = t[0][(crc ^ *bytes++) & 0xFFu] ^ (crc >> 8);
  return crc;
}
